#pragma once

#include "geometry/AffinSpace.h"
#include "geometry/Point.h"
#include "geometry/Vector.h"

namespace knotfit {

/// The role of a record in a fit: the values of its `Kind`.
struct RecordKind {
  enum : int {
    kWatched = 1,     ///< Measured, but neither fitted nor judged.
    kActive = 2,      ///< Fitted. Every new record is of this kind.
    kExcluded = 3,    ///< Passed over.
    kReadmitted = 4,  ///< Fitted; was watched before.
    kImposed = 5,     ///< Fitted; has no class of its own in the statistics.
    kOutlier = 6,     ///< Measured and judged, but left out of the next solve.
  };
};

/// A measured point with its place on a curve (a double) or a surface (a Point<2>), and its state
/// in a fit. A fit may hold millions, so records carry no virtual table.
template <int N, class ParameterType = double>
struct ParamPoint : Point<N> {
  static constexpr int kNoId = -1;

  ParamPoint() = default;
  ParamPoint(const Point<N>& point, const ParameterType& parameter)
      : Point<N>(point), Parameter(parameter) {}

  ParameterType Parameter{};
  int Kind = RecordKind::kActive;
  int Id = kNoId;          ///< By which a mesh refers to the record.
  double Distance = 0.0;   ///< From the spline, as last evaluated.
  double Deviation = 0.0;  ///< `Distance` in units of the tolerance.
};

/// A measured point together with the direction of the curve there.
template <int N>
struct ParamTangent : ParamPoint<N> {
  Vector<N> Direction;
  double Angle = 0.0;             ///< To the curve's tangent, in degrees, as last evaluated.
  double AngularDeviation = 0.0;  ///< `Angle` in units of the angular tolerance.
};

/// A measured point together with a flat along whose directions its deviation is measured.
template <int N>
struct ParamFrame : ParamPoint<N> {
  AffinSpace<N> Frame;
};

}  // namespace knotfit
