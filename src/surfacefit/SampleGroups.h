#pragma once

#include <type_traits>
#include <vector>

#include "fitting/RecordGroup.h"
#include "surfaces/ParamNormal.h"

namespace knotfit {

/// Values of `GroupFlags` that keep one parameter of a group's records while they are projected.
/// Each needs both of its bits.
enum SurfaceGroupFlag : unsigned {
  kGroupKeepsU = 0b0101,
  kGroupKeepsV = 0b1001,
};

/// Measured points that share a distance tolerance.
using SurfacePointGroup = RecordGroup<SurfacePoint>;

/// Measured points with normals that share a distance and an angular tolerance.
struct SurfaceNormalGroup : RecordGroup<ParamNormal> {
  double AngularTolerance = 0.0;  ///< In degrees.
};

/// Lets code that is generic over the two kinds of record tell them apart.
template <class Record>
inline constexpr bool kHasNormal = std::is_same_v<std::remove_cvref_t<Record>, ParamNormal>;

/// The direction of a sample's normal; zero if it has none.
Vector<3> UnitNormal(const ParamNormal& sample);

}  // namespace knotfit
