#pragma once

#include <type_traits>
#include <vector>

#include "fitting/Group.h"
#include "surfaces/ParamNormal.h"

namespace knotfit {

/// Measured points that share a distance tolerance.
struct SurfacePointGroup : Group {
  std::vector<SurfacePoint> Points;

  auto& Records() { return Points; }
  const auto& Records() const { return Points; }
};

/// Measured points with normals that share a distance and an angular tolerance.
struct SurfaceNormalGroup : Group {
  std::vector<ParamNormal> Normals;
  double AngularTolerance = 0.0;  ///< In degrees.

  auto& Records() { return Normals; }
  const auto& Records() const { return Normals; }
};

/// Lets code that is generic over the two kinds of record tell them apart.
template <class Record>
inline constexpr bool kHasNormal = std::is_same_v<std::remove_cvref_t<Record>, ParamNormal>;

/// The direction of a sample's normal; zero if it has none.
Vector<3> UnitNormal(const ParamNormal& sample);

}  // namespace knotfit
