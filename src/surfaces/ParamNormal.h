#pragma once

#include "curves/ParamPoint.h"
#include "geometry/Point.h"
#include "geometry/Vector.h"

namespace knotfit {

/// A measured point at a parameter pair (u, v).
using SurfacePoint = ParamPoint<3, Point<2>>;

/// A measured point together with the surface normal measured there.
struct ParamNormal : SurfacePoint {
  Vector<3> Normal;               ///< As given; not of unit length.
  double Angle = 0.0;             ///< To the surface's normal, in degrees, as last evaluated.
  double AngularDeviation = 0.0;  ///< `Angle` in units of the angular tolerance.
};

}  // namespace knotfit
