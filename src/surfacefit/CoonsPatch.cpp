#include "surfacefit/CoonsPatch.h"

#include <algorithm>
#include <cmath>

#include "core/Scale.h"
#include "surfacefit/Parametrization.h"

namespace knotfit {
namespace {

// Newton steps on the distance after the inversion, which stops once the offset along the surface
// is near 1e-5: from there the steps converge quadratically, so a few reach the rounding.
constexpr int kPolishSteps = 4;

// Tangents of a magnitude beyond these bounds would leave the determinant of a step, a product of
// four of them, to overflow or underflow (as where lengths are vast or tiny); the step is measured
// in a unit of length that brings them near 1 then.
constexpr double kLargestPlainTangent = 0x1p100;
constexpr double kSmallestPlainTangent = 0x1p-100;

// The unit of length in which the steps from `rows` are measured: a power of two, which changes
// no step but by rounding, and 1 for tangents of ordinary size.
double LengthUnitFor(const SurfaceDerivatives& rows) {
  return UnitBeyond(std::max(rows[0][0].Norm(0), rows[0][1].Norm(0)), kSmallestPlainTangent,
                    kLargestPlainTangent);
}

// Moves `uv` by Newton steps on the squared distance from `point` to the patch, as long as each
// step keeps to the domain and brings the patch no farther from the point.
void Polish(const PointSurface& patch, const Point<3>& point, Point<2>& uv) {
  const SurfaceDomain domain = patch.GetDomain();
  SurfaceDerivatives rows;
  Vector<3> offset = patch.Eval(uv, 2, rows) - point;
  // Offsets and distances, too, are measured in the unit: their squares would underflow as well.
  const double unit = LengthUnitFor(rows);
  offset = offset * unit;
  double distance = offset.NormPow(2);
  for (int step = 0; step < kPolishSteps && distance > 0.0; ++step) {
    const Vector<3> su = rows[0][0] * unit;
    const Vector<3> sv = rows[0][1] * unit;
    const double gu = su.Dot(offset);
    const double gv = sv.Dot(offset);
    const double huu = su.Dot(su) + offset.Dot(rows[1][0] * unit);
    const double huv = su.Dot(sv) + offset.Dot(rows[1][1] * unit);
    const double hvv = sv.Dot(sv) + offset.Dot(rows[1][2] * unit);
    const double determinant = huu * hvv - huv * huv;
    // Only where the distance is at a minimum's side does the step lead to one.
    if (!(huu > 0.0 && determinant > 0.0)) return;
    const ParameterPair to = domain.Clamp({uv[kU] - (hvv * gu - huv * gv) / determinant,
                                           uv[kV] - (huu * gv - huv * gu) / determinant});
    if (!(std::isfinite(to[kU]) && std::isfinite(to[kV]))) return;
    if (to[kU] == uv[kU] && to[kV] == uv[kV]) return;
    const Vector<3> moved = (patch.Eval(to[kU], to[kV], 2, rows) - point) * unit;
    const double movedDistance = moved.NormPow(2);
    if (!(movedDistance <= distance)) return;
    uv = {to[kU], to[kV]};
    offset = moved;
    distance = movedDistance;
  }
}

}  // namespace

std::optional<PointSurface> CoonsPatch(const BoundaryCurve& vMin, const BoundaryCurve& uMax,
                                       const BoundaryCurve& vMax, const BoundaryCurve& uMin) {
  const auto shareBasis = [](const BoundaryCurve& a, const BoundaryCurve& b) {
    return a.GetDegree() == b.GetDegree() && a.GetKnotVector() == b.GetKnotVector();
  };
  if (!shareBasis(vMin, vMax) || !shareBasis(uMax, uMin)) return std::nullopt;
  const ParameterDomain u = vMin.GetDomain();
  const ParameterDomain v = uMin.GetDomain();
  if (!(u.Length() > 0.0) || !(v.Length() > 0.0)) return std::nullopt;

  const Point<3> p00 = vMin.Eval(u.min);
  const Point<3> p10 = vMin.Eval(u.max);
  const Point<3> p01 = vMax.Eval(u.min);
  const Point<3> p11 = vMax.Eval(u.max);
  const KnotVector xi = vMin.GetBase().GetKnotAverages();
  const KnotVector eta = uMax.GetBase().GetKnotAverages();
  const int countU = vMin.GetControlVector().Period();
  const int countV = uMax.GetControlVector().Period();
  if (countU < 1 || countV < 1) return std::nullopt;

  ControlNet<Point<3>> net(countU, countV);
  for (int i = 0; i < countU; ++i) {
    const double s = (xi[i] - u.min) / u.Length();
    const Point<3> alongU0 = vMin.GetControlVector()[i].Value();
    const Point<3> alongU1 = vMax.GetControlVector()[i].Value();
    for (int j = 0; j < countV; ++j) {
      const double t = (eta[j] - v.min) / v.Length();
      const Point<3> alongV0 = uMin.GetControlVector()[j].Value();
      const Point<3> alongV1 = uMax.GetControlVector()[j].Value();
      Point<3>& cell = net(i, j);
      for (int c = 0; c < 3; ++c) {
        const double corners = (1.0 - s) * (1.0 - t) * p00[c] + (1.0 - s) * t * p01[c] +
                               s * (1.0 - t) * p10[c] + s * t * p11[c];
        cell[c] = (1.0 - t) * alongU0[c] + t * alongU1[c] + (1.0 - s) * alongV0[c] +
                  s * alongV1[c] - corners;
      }
    }
  }
  return PointSurface(vMin.GetDegree(), uMax.GetDegree(), vMin.GetKnotVector(),
                      uMax.GetKnotVector(), std::move(net));
}

bool ParamByCoonsPatch(BSSF_Data& data, const SurfaceBoundaries& boundaries) {
  if (!boundaries.HasAllBoundaries()) return false;
  const std::optional<PointSurface> patch =
      CoonsPatch(*boundaries.Boundary(kEdgeVMin), *boundaries.Boundary(kEdgeUMax),
                 *boundaries.Boundary(kEdgeVMax), *boundaries.Boundary(kEdgeUMin));
  if (!patch) return false;
  // The projection and its polish measure over parameters in a unit of a power of two near each
  // domain's length: over a vast or tiny range the tangents' products would overflow or underflow,
  // and the feet would stay where the search began. The power of two maps them back exactly, and
  // domains of ordinary length keep a unit of 1.
  const SurfaceDomain domain = patch->GetDomain();
  double unit[2] = {1.0, 1.0};
  for (const Direction d : kDirections) {
    const double lifted = ParameterUnit(domain.along[d].Length());
    // A subnormal length has no unit whose inverse is a double; it keeps its own.
    if (std::isfinite(lifted) && std::isfinite(1.0 / lifted)) unit[d] = lifted;
  }
  const PointSurface inUnit(patch->GetDegreeU(), patch->GetDegreeV(),
                            patch->GetKnotVector(kU) / (1.0 / unit[kU]),
                            patch->GetKnotVector(kV) / (1.0 / unit[kV]), patch->GetControlNet());
  if (!ParamBySurface(data, inUnit)) return false;
  data.ForEachRecord([&](SurfacePoint& record) {
    Polish(inUnit, record, record.Parameter);
    for (const Direction d : kDirections) record.Parameter[d] /= unit[d];
  });
  return true;
}

}  // namespace knotfit
