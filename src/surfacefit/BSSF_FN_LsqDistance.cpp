#include "surfacefit/BSSF_FN_LsqDistance.h"

#include <cmath>
#include <vector>

#include "core/Types.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr unsigned kProjectionIterations = 10;
// From a right angle on, a tangent plane no longer bounds the direction of the surface.
constexpr double kRightAngle = 90.0;

// tan of the angular tolerance, the scale of a tangent residual; 0 when tangents are not fitted.
double TangentScale(double angularTolerance) {
  if (!(angularTolerance > 0.0 && angularTolerance < kRightAngle)) return 0.0;
  return std::tan(angularTolerance * kPi / 180.0);
}

// Which parameters a projection may move for a group of these flags.
int InversionMode(unsigned flags) {
  int mode = kMoveBoth;
  if ((flags & kGroupKeepsU) == kGroupKeepsU) mode -= kMoveU;
  if ((flags & kGroupKeepsV) == kGroupKeepsV) mode -= kMoveV;
  return mode;
}

// One sample as the set-up sees it: where it pulls, how strongly, and its tangent rows.
struct Pull {
  std::size_t slot;
  const Point<3>* point;
  double tolerance;
  // Per direction, the target tangent divided by its length times the tangent scale; zero weight
  // when the direction has no tangent row.
  double tangentWeight[2];
  const Vector<3>* target[2];
};

// Calls visit(pull) for every sample that enters the system: active, in a group not ignored, and
// with a parameter in the domain.
template <class Visit>
void ForEachPull(const BSSF_Data& data, const SampleCache& cache, bool tangents, Visit visit) {
  data.ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t slot) {
    if (!cache.IsInDomain(slot)) return;
    Pull pull{slot, &record, group.Tolerance, {0.0, 0.0}, {nullptr, nullptr}};
    if constexpr (kHasNormal<decltype(record)>) {
      const double scale = tangents ? TangentScale(group.AngularTolerance) : 0.0;
      for (const Direction d : kDirections) {
        const SampleCache::Tangent& tangent = cache.TangentOf(slot, d);
        if (scale > 0.0 && tangent.length > 0.0) {
          pull.tangentWeight[d] = 1.0 / (tangent.length * scale);
          pull.target[d] = &tangent.target;
        }
      }
    }
    visit(pull);
  });
}

// The products of the two windows of a sample, and of their slopes, by position a * orderV + b.
class TensorWindow {
 public:
  TensorWindow(const SampleCache& cache, int nU, int nV)
      : cache_(cache), nU_(nU), nV_(nV), orderU_(cache.Order(kU)), orderV_(cache.Order(kV)) {
    const std::size_t size = static_cast<std::size_t>(orderU_) * orderV_;
    index_.resize(size);
    value_.resize(size);
    slopeU_.resize(size);
    slopeV_.resize(size);
  }

  void Load(const Pull& pull) {
    const auto u = cache_.WindowOf(pull.slot, kU);
    const auto v = cache_.WindowOf(pull.slot, kV);
    const bool tangents = pull.tangentWeight[kU] != 0.0 || pull.tangentWeight[kV] != 0.0;
    const double* du = tangents ? cache_.SlopesOf(pull.slot, kU) : nullptr;
    const double* dv = tangents ? cache_.SlopesOf(pull.slot, kV) : nullptr;
    std::size_t k = 0;
    for (int a = 0; a < orderU_; ++a) {
      const int row = FloorMod(u.first + a, nU_) * nV_;
      for (int b = 0; b < orderV_; ++b, ++k) {
        index_[k] = row + FloorMod(v.first + b, nV_);
        value_[k] = u.values[a] * v.values[b];
        slopeU_[k] = tangents ? du[a] * v.values[b] : 0.0;
        slopeV_[k] = tangents ? u.values[a] * dv[b] : 0.0;
      }
    }
  }

  std::size_t Size() const { return index_.size(); }
  int Index(std::size_t k) const { return index_[k]; }
  double Value(std::size_t k) const { return value_[k]; }
  double Slope(Direction d, std::size_t k) const { return d == kU ? slopeU_[k] : slopeV_[k]; }

 private:
  const SampleCache& cache_;
  const int nU_;
  const int nV_;
  const int orderU_;
  const int orderV_;
  std::vector<int> index_;
  std::vector<double> value_;
  std::vector<double> slopeU_;
  std::vector<double> slopeV_;
};

}  // namespace

bool BSSF_FN_LsqDistance::SetupSystem(BSSF_Data& data) {
  data.Update();
  const bool tangents = data.SurfaceValid;
  // Aimed afresh at every set-up, since the fitted surface may have moved since the last.
  if (tangents) data.DropTangents();
  const SampleCache& cache = data.Samples();
  const int nU = data.NrCtrlPoints(kU);
  const int nV = data.NrCtrlPoints(kV);
  if (nU <= 0 || nV <= 0) return true;
  TensorWindow window(cache, nU, nV);

  // Each equation is divided by the number of samples that reach its control point with a weight
  // that is not zero, counted over the very windows that are assembled.
  std::vector<unsigned> positions(static_cast<std::size_t>(nU) * nV, 0);
  std::vector<unsigned> directions(positions.size(), 0);
  ForEachPull(data, cache, tangents, [&](const Pull& pull) {
    window.Load(pull);
    for (std::size_t k = 0; k < window.Size(); ++k) {
      if (window.Value(k) != 0.0) ++positions[window.Index(k)];
      const bool slope = (pull.tangentWeight[kU] != 0.0 && window.Slope(kU, k) != 0.0) ||
                         (pull.tangentWeight[kV] != 0.0 && window.Slope(kV, k) != 0.0);
      if (slope) ++directions[window.Index(k)];
    }
  });

  SystemTerm& term = data.System.Data();
  ForEachPull(data, cache, tangents, [&](const Pull& pull) {
    window.Load(pull);
    const Point<3>& p = *pull.point;
    for (std::size_t k = 0; k < window.Size(); ++k) {
      const int row = window.Index(k);
      double wp = window.Value(k) / pull.tolerance;
      if (wp != 0.0) wp /= positions[row];
      double wt[2] = {0.0, 0.0};
      for (const Direction d : kDirections) {
        wt[d] = window.Slope(d, k) * pull.tangentWeight[d];
        if (wt[d] != 0.0) wt[d] /= directions[row];
      }
      if (wp == 0.0 && wt[kU] == 0.0 && wt[kV] == 0.0) continue;
      const auto rhs = term.Rhs(row);
      for (int c = 0; c < 3; ++c) rhs[c] += wp * p[c];
      for (const Direction d : kDirections) {
        if (wt[d] == 0.0) continue;
        for (int c = 0; c < 3; ++c) rhs[c] += wt[d] * (*pull.target[d])[c];
      }
      for (std::size_t m = 0; m < window.Size(); ++m) {
        const double w2 =
            wp * window.Value(m) + wt[kU] * window.Slope(kU, m) + wt[kV] * window.Slope(kV, m);
        if (w2 != 0.0) term.Add(row, window.Index(m), w2);
      }
    }
  });
  return true;
}

double BSSF_FN_LsqDistance::Evaluate(BSSF_Data& data, bool correct) {
  data.Update();
  PointSurface& surface = data.FittedSurface;
  surface.SetSideU(Side::kAutomatic);
  surface.SetSideV(Side::kAutomatic);
  const bool empty = surface.IsEmpty();
  const SurfaceDomain domain = empty ? data.Domain() : surface.GetDomain();
  // While the surface is over the data's knots, a point without projection is a sum over the
  // sample's windows.
  const SampleCache* cache = nullptr;
  if (!empty && !correct) {
    const SampleCache& samples = data.Samples();
    if (samples.IsOver(surface)) cache = &samples;
  }
  const ControlNet<Point<3>>& net = surface.GetControlNet();
  if (correct) {
    data.ParameterCorrections.clear();
    data.ParameterCorrections.reserve(data.NrSlots());
  }
  tally_.Reset(data.Stage, data.OutlierPercentage);

  // Measures a record at its parameter or, with correction, at its projection; returns where.
  std::size_t slot = 0;
  const auto locate = [&](const auto& group, auto& record) {
    Point<2> uv = record.Parameter;
    if (empty) {
      record.Distance = kInfinity;
    } else if (correct) {
      record.Distance =
          surface.InvertPoint(uv, record, InversionMode(group.GroupFlags), kProjectionIterations);
      // The projection may leave a closed period; the corrected parameter is stored inside it.
      uv = Point<2>{domain.along[kU].Wrap(uv[kU]), domain.along[kV].Wrap(uv[kV])};
      data.ParameterCorrections.back() = uv;
    } else if (cache) {
      record.Distance =
          std::sqrt(DistPow(static_cast<const Point<3>&>(record), cache->PointOn(net, slot), 2));
    } else {
      // Beyond an open domain the surface is measured at its edge, where a projection would stop.
      uv = Point<2>{domain.along[kU].Wrap(uv[kU]), domain.along[kV].Wrap(uv[kV])};
      record.Distance =
          std::sqrt(DistPow(static_cast<const Point<3>&>(record), surface.Eval(uv), 2));
    }
    return uv;
  };
  const auto measure = [&](auto& group, auto measureOne) {
    for (auto& record : group.Records) {
      if (correct) data.ParameterCorrections.push_back(record.Parameter);
      if (IsMeasured(record.Kind)) measureOne(record, locate(group, record));
      ++slot;
    }
  };

  for (auto& group : data.PointGroups) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.SystemScale;
    measure(group, [&](SurfacePoint& record, const Point<2>&) {
      record.Deviation = record.Distance / tolerance;
    });
    tally_.JudgePoints(group);
  }
  for (auto& group : data.NormalGroups) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.SystemScale;
    const double angularTolerance = group.AngularTolerance * data.SystemScale;
    measure(group, [&](ParamNormal& record, const Point<2>& uv) {
      Vector<3> normal;
      if (cache) {
        normal = cache->NormalOn(net, slot);
      } else if (!empty) {
        normal = surface.Normal(uv);
      }
      // The normals are of unit length or zero, yet their product may round to above 1.
      const double cosine = std::abs(normal.Dot(UnitNormal(record)));
      record.Angle = empty ? kInfinity : std::acos(std::min(cosine, 1.0)) * 180.0 / kPi;
      record.Deviation = record.Distance / tolerance;
      record.AngularDeviation = record.Angle / angularTolerance;
    });
    tally_.JudgeDirections(group,
                           [](const ParamNormal& record) { return record.AngularDeviation; });
  }
  data.MaxDeviation = tally_.Largest();
  data.DataError = tally_.SumOfSquares();
  Value = data.DataError;
  return Value;
}

}  // namespace knotfit
