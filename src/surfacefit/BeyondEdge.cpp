#include "surfacefit/BeyondEdge.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Scale.h"
#include "surfaces/SurfaceDerivatives.h"

namespace knotfit {

bool FallsShortOf(const PointSurface& surface, const SurfaceDomain& domain, Point<2> uv,
                  const Point<3>& point, double tolerance) {
  // Most records lie inside the domain, where nothing need be evaluated.
  std::array<int, 2> side{};
  for (const Direction d : kDirections) {
    const ParameterDomain& along = domain.along[d];
    if (along.closed) continue;
    uv[d] = along.Wrap(uv[d]);
    side[d] = uv[d] <= along.min ? -1 : uv[d] >= along.max ? 1 : 0;
  }
  if (side[kU] == 0 && side[kV] == 0) return false;
  SurfaceDerivatives rows;
  const Point<3> foot = surface.Eval(uv, 1, rows);
  // The tangents in a unit that brings the larger near 1, since the products of the step below
  // would overflow or underflow where the parameters span a tiny or a vast range. The step is
  // then in parameters of that unit too, which leaves its reach and its sign alone.
  const double largest = std::max(rows[0][0].Norm(0), rows[0][1].Norm(0));
  const double unit = largest > 0.0 && std::isfinite(largest) ? InUnitOf(1.0, largest) : 1.0;
  const Vector<3> su = rows[0][0] * unit;
  const Vector<3> sv = rows[0][1] * unit;
  // The step in parameter along the tangent plane that comes nearest the point.
  const Vector<3> offset = point - foot;
  const double uu = su.Dot(su);
  const double uvDot = su.Dot(sv);
  const double vv = sv.Dot(sv);
  const double determinant = uu * vv - uvDot * uvDot;
  if (!(determinant > 0.0)) return false;
  const double alongU = su.Dot(offset);
  const double alongV = sv.Dot(offset);
  const std::array<double, 2> step = {(vv * alongU - uvDot * alongV) / determinant,
                                      (uu * alongV - uvDot * alongU) / determinant};
  // Past the edge: outward in a direction whose edge the foot lies on.
  bool past = false;
  for (const Direction d : kDirections) past = past || side[d] * step[d] > 0.0;
  if (!past) return false;
  const Vector<3> reach = su * step[kU] + sv * step[kV];
  const double across = Distance(point, foot + reach);
  return reach.Norm(2) > kShortOfEdge * tolerance && across <= kOffContinuation * tolerance;
}

}  // namespace knotfit
