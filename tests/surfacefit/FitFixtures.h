#pragma once

#include <optional>
#include <vector>

#include "fitting/Progress.h"
#include "knotfit/FitCallback.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfaces/TestSurfaces.h"

namespace knotfit::test {

/// Bases of both kinds and two degrees for the nets of the fit tests; kLongOpen gives a banded
/// system.
inline const NaiveBasis kOpenCubic{3, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}};
inline const NaiveBasis kOpenQuadratic{2, {0, 0, 0, 0.5, 1, 1, 1}};
inline const NaiveBasis kClosedCubic{3, {0, 0.15, 0.3, 0.5, 0.65, 0.8, 1}, true};
inline const NaiveBasis kClosedQuadratic{2, {0, 0.25, 0.5, 0.75, 1}, true};
inline const NaiveBasis kLongOpen{
    3, {0, 0, 0, 0, 0.1, 0.2, 0.3, 0.35, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1, 1, 1}};

/// Records the codes a fit sends and answers `answer` to the per-iteration query.
struct CallbackLog {
  std::vector<int> codes;
  int answer = 1;

  static int Receive(void* user, int code, const void*) {
    auto& log = *static_cast<CallbackLog*>(user);
    log.codes.push_back(code);
    return code == kSurfaceQueryContinue ? log.answer : 1;
  }
  Progress Reporter() { return {Receive, this}; }
};

/// A record at (u, v).
inline SurfacePoint RecordAt(const Point<3>& point, double u, double v) {
  return SurfacePoint(point, Point<2>{u, v});
}

inline ParamNormal NormalRecordAt(const Point<3>& point, double u, double v,
                                  const Vector<3>& normal) {
  ParamNormal record;
  static_cast<SurfacePoint&>(record) = RecordAt(point, u, v);
  record.Normal = normal;
  return record;
}

inline BSSF_Data::PointGroup PointGroupOf(std::vector<SurfacePoint> records, double tolerance) {
  BSSF_Data::PointGroup group;
  group.Records = std::move(records);
  group.Tolerance = tolerance;
  return group;
}

/// Fit data over the surface's own knots.
inline void TakeKnots(BSSF_Data& data, const Surface3& surface) {
  for (const Direction d : kDirections) {
    data.SetDegree(d, surface.GetDegree(d));
    data.SetKnotVector(d, surface.GetKnotVector(d));
  }
}

/// Samples of the surface on a grid of `perFunction` parameters per basis function and direction,
/// the closed ones shifted by `periods` whole periods.
inline std::vector<SurfacePoint> GridSamples(const Surface3& surface, int perFunction,
                                             int periods = 0) {
  std::vector<SurfacePoint> records;
  const auto& net = surface.GetControlNet();
  const auto parameters = [&](Direction d) {
    const ParameterDomain domain = surface.GetDomain(d);
    return Between(domain.min, domain.max, perFunction * net.dim(d));
  };
  const auto shifted = [&](Direction d, double t) {
    const ParameterDomain domain = surface.GetDomain(d);
    return domain.closed ? t + periods * domain.Length() : t;
  };
  for (const double u : parameters(kU)) {
    for (const double v : parameters(kV)) {
      records.push_back(RecordAt(surface.Eval(u, v), shifted(kU, u), shifted(kV, v)));
    }
  }
  return records;
}

/// The net that the data term alone, plus `weight` times `smoothness`, solves for.
inline std::optional<ControlNet<Point<3>>> SolveNet(BSSF_Data& data,
                                                    BSSF_Functional* smoothness = nullptr,
                                                    double weight = 0.0) {
  if (!data.AllocateSystem()) return std::nullopt;
  BSSF_FN_LsqDistance distance;
  distance.SetupSystem(data);
  if (smoothness) smoothness->SetupSystem(data);
  if (!data.System.Factorize(weight)) return std::nullopt;
  const auto solution = data.System.Solve();
  if (!solution) return std::nullopt;
  ControlNet<Point<3>> net(data.NrCtrlPoints(kU), data.NrCtrlPoints(kV));
  for (int i = 0; i < net.dim(kU); ++i) {
    for (int j = 0; j < net.dim(kV); ++j) {
      const std::size_t k = static_cast<std::size_t>(i * net.dim(kV) + j) * 3;
      net(i, j) = Point<3>{(*solution)[k], (*solution)[k + 1], (*solution)[k + 2]};
    }
  }
  return net;
}

inline double LargestGap(const ControlNet<Point<3>>& a, const ControlNet<Point<3>>& b) {
  double gap = 0.0;
  for (int i = 0; i < a.dim(kU); ++i) {
    for (int j = 0; j < a.dim(kV); ++j) gap = std::max(gap, Gap(a(i, j), b(i, j)));
  }
  return gap;
}

}  // namespace knotfit::test
