#include "surfacefit/SampleCache.h"

#include <algorithm>
#include <cmath>

#include "surfacefit/BSSF_Data.h"
#include "surfaces/Curvature.h"

namespace knotfit {
namespace {

// Walks the samples of the cache in slot order: visit(slot, record, isNormal).
template <class Visit>
void ForEachSlot(const BSSF_Data& data, Visit visit) {
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) visit(slot++, record);
  });
}

}  // namespace

SampleCache::SampleCache(const BSSF_Data& data) {
  const std::size_t size = data.NrSlots();
  for (const auto& group : data.PointGroups) {
    if (!group.IsIgnored()) nrPoints_ += group.Records.size();
  }
  const std::size_t nrNormals = size - nrPoints_;
  const SurfaceDomain domain = data.Domain();
  for (const Direction d : kDirections) {
    const BSplineBase& base = data.Along(d).Base;
    orders_[d] = std::max(base.GetDegree(), 0) + 1;
    const auto knots = base.GetKnotVector().Values();
    knots_[d].assign(knots.begin(), knots.end());
    values_[d].assign(size * orders_[d], 0.0);
    slopes_[d].assign(nrNormals * orders_[d], 0.0);
  }
  inDomain_.assign(size, 1);
  first_.assign(size, {0, 0});
  const bool evaluable = data.Along(kU).Base.CanEvaluate() && data.Along(kV).Base.CanEvaluate();
  if (!evaluable) {
    inDomain_.assign(size, 0);
    return;
  }
  ForEachSlot(data, [&](std::size_t slot, const auto& record) {
    const bool normal = slot >= nrPoints_;
    for (const Direction d : kDirections) {
      double t = record.Parameter[d];
      // A closed parameter is wrapped into its period, since the basis knows only that one.
      if (!domain.MapInto(d, t) || std::isnan(t)) inDomain_[slot] = 0;
      const BSplineBase& base = data.Along(d).Base;
      double* values = values_[d].data() + slot * orders_[d];
      BasisWindow window;
      if (normal) {
        double* rows[2] = {values, slopes_[d].data() + (slot - nrPoints_) * orders_[d]};
        window = base.EvalWindow(t, 1, rows);
      } else {
        window = base.EvalWindow(t, values);
      }
      first_[slot][d] = window.first;
      // Fewer values than the order on a knot: the window keeps its length, the rest are zero.
      std::fill(values + window.nrValues, values + orders_[d], 0.0);
      double* slopes = normal ? slopes_[d].data() + (slot - nrPoints_) * orders_[d] : nullptr;
      if (normal) {
        const int written = window.nrDerivatives >= 1 ? window.nrValues : 0;
        std::fill(slopes + written, slopes + orders_[d], 0.0);
      }
      // At the end of an open direction such a window would reach past the last control point,
      // where an infinite weight times a zero would land outside the system; it ends there
      // instead, with its zeros in front.
      const int beyond = window.first + orders_[d] - base.GetNrBaseFunctions();
      if (!base.GetClosed() && beyond > 0 && window.first >= beyond) {
        first_[slot][d] -= beyond;
        std::rotate(values, values + orders_[d] - beyond, values + orders_[d]);
        if (normal) std::rotate(slopes, slopes + orders_[d] - beyond, slopes + orders_[d]);
      }
    }
  });
  tangents_.assign(nrNormals, {});
}

void SampleCache::AimTangents(const BSSF_Data& data, const BSplineSurface<Point<3>>& surface) {
  tangents_.assign(Size() - nrPoints_, {});
  if (surface.IsEmpty()) return;
  const bool over = IsOver(surface);
  const SurfaceDomain domain = surface.GetDomain();
  const auto& net = surface.GetControlNet();
  ForEachSlot(data, [&](std::size_t slot, const auto& record) {
    if constexpr (kHasNormal<decltype(record)>) {
      std::array<Vector<3>, 2> derivatives;
      if (over) {
        derivatives = DerivativesOn(net, slot);
      } else {
        // A surface over other knots, such as one refined since, is evaluated where it is.
        SurfaceDerivatives rows;
        const ParameterPair uv = domain.Wrap({record.Parameter[kU], record.Parameter[kV]});
        surface.Eval(uv[kU], uv[kV], 1, rows);
        derivatives = {rows[0][kU], rows[0][kV]};
      }
      const Vector<3> normal = UnitNormal(record);
      auto& tangents = tangents_[slot - nrPoints_];
      const auto aim = [&](Tangent& tangent, Vector<3> derivative) {
        derivative.AddScaled(-normal.Dot(derivative), normal);
        const double length = derivative.Norm(2);
        // A tangent of no length (a pole, a collapsed edge) gives no direction to pull towards.
        if (!(length > 0.0) || !std::isfinite(length)) return;
        tangent.target = derivative;
        tangent.length = length;
      };
      aim(tangents[kU], derivatives[kU]);
      aim(tangents[kV], derivatives[kV]);
    }
  });
}

bool SampleCache::IsOver(const BSplineSurface<Point<3>>& surface) const {
  if (surface.IsEmpty()) return false;
  for (const Direction d : kDirections) {
    const auto knots = surface.GetKnotVector(d).Values();
    if (surface.GetDegree(d) + 1 != orders_[d] ||
        !std::equal(knots.begin(), knots.end(), knots_[d].begin(), knots_[d].end())) {
      return false;
    }
  }
  return true;
}

std::array<Vector<3>, 2> SampleCache::DerivativesOn(const ControlNet<Point<3>>& net,
                                                    std::size_t slot) const {
  const Window u = WindowOf(slot, kU);
  const Window v = WindowOf(slot, kV);
  const double* du = SlopesOf(slot, kU);
  const double* dv = SlopesOf(slot, kV);
  std::array<Vector<3>, 2> derivatives;
  for (int a = 0; a < orders_[kU]; ++a) {
    if (u.values[a] == 0.0 && du[a] == 0.0) continue;
    for (int b = 0; b < orders_[kV]; ++b) {
      const Point<3>& p = net(u.first + a, v.first + b);
      derivatives[kU].AddScaled(du[a] * v.values[b], p);
      derivatives[kV].AddScaled(u.values[a] * dv[b], p);
    }
  }
  return derivatives;
}

Vector<3> SampleCache::NormalOn(const ControlNet<Point<3>>& net, std::size_t slot) const {
  const auto [su, sv] = DerivativesOn(net, slot);
  return UnitCross(su, sv);
}

Point<3> SampleCache::PointOn(const ControlNet<Point<3>>& net, std::size_t slot) const {
  const Window u = WindowOf(slot, kU);
  const Window v = WindowOf(slot, kV);
  Point<3> point;
  for (int a = 0; a < orders_[kU]; ++a) {
    if (u.values[a] == 0.0) continue;
    for (int b = 0; b < orders_[kV]; ++b)
      point.AddScaled(u.values[a] * v.values[b], net(u.first + a, v.first + b));
  }
  return point;
}

}  // namespace knotfit
