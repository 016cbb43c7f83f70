#pragma once

#include <optional>
#include <span>

#include "geometry/Point.h"

namespace knotfit {

/// The centre of the circle that fits `points` best in the algebraic sense: among the circles
/// A·|p|² + B·p + D = 0 normalised by |B|² − 4·A·D = 1 (Pratt's normalisation), the one with the
/// smallest sum of squares of A·|p|² + B·p + D over the points.
///
/// Points on a circle give its centre to rounding, wherever the circle lies, however small it is
/// and however short the arc they cover. Nothing when there are no points, when a coordinate is not
/// finite, or when the points lie on one spot or on one line, to the rounding of their coordinates
/// or of coordinates of the size `magnitude` from which they were computed.
std::optional<Point<2>> FitCircleCentre(std::span<const Point<2>> points, double magnitude = 0.0);

}  // namespace knotfit
