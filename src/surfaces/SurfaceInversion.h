#pragma once

#include "surfaces/ParamSurface.h"

// The damped Newton iterations behind ParamSurface::InvertPoint and InvertPointAlong, which say
// what they promise. Both move `uv` and return the signed distance.

namespace knotfit {

double ProjectOntoSurface(const ParamSurface<Point<3>>& surface, ParameterPair& uv,
                          const Point<3>& point, int method, unsigned maxIterations);

double ProjectOntoSection(const ParamSurface<Point<3>>& surface, ParameterPair& uv,
                          const Point<3>& point, const Vector<3>& planeNormal,
                          unsigned maxIterations);

}  // namespace knotfit
