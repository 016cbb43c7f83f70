#include "surfacefit/BSSF_FN_LsqDistance.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/Types.h"
#include "fitting/Reseating.h"
#include "geometry/Point.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BeyondEdge.h"
#include "surfacefit/OutlierRuns.h"

namespace knotfit {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr unsigned kProjectionIterations = 10;

// tan of the angular tolerance, the scale of a tangent residual; 0 when tangents are not fitted.
double TangentScale(double angularTolerance) {
  if (!(angularTolerance > 0.0 && angularTolerance < BSSF_FN_LsqDistance::kRightAngle)) return 0.0;
  return std::tan(angularTolerance * kPi / 180.0);
}

}  // namespace

double BSSF_FN_LsqDistance::TangentWeight(double tolerance, double angularTolerance,
                                          double length) {
  const double angular = length * TangentScale(angularTolerance);
  if (!(angular > 0.0)) return 0.0;
  const double weight = tolerance / angular / angular;
  return std::isfinite(weight) ? weight : 0.0;
}

namespace {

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
  // Per direction, the weight of the tangent row; zero when the direction has none.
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
      for (const Direction d : kDirections) {
        const SampleCache::Tangent& tangent = cache.TangentOf(slot, d);
        const double weight = tangents
                                  ? BSSF_FN_LsqDistance::TangentWeight(
                                        group.Tolerance, group.AngularTolerance, tangent.length)
                                  : 0.0;
        if (weight > 0.0) {
          pull.tangentWeight[d] = weight;
          pull.target[d] = &tangent.target;
        }
      }
    }
    visit(pull);
  });
}

// The two windows of one sample: the control point rows and columns they reach, the values and,
// for tangent rows, the slopes.
class TensorWindow {
 public:
  TensorWindow(const SampleCache& cache, int nU, int nV)
      : cache_(cache), nU_(nU), nV_(nV), order_{cache.Order(kU), cache.Order(kV)} {
    for (const Direction d : kDirections) {
      lines_[d].resize(order_[d]);
      zeros_[d].assign(order_[d], 0.0);
    }
  }

  void Load(const Pull& pull) {
    tangents_ = pull.tangentWeight[kU] != 0.0 || pull.tangentWeight[kV] != 0.0;
    for (const Direction d : kDirections) {
      const SampleCache::Window window = cache_.WindowOf(pull.slot, d);
      values_[d] = window.values;
      slopes_[d] = tangents_ ? cache_.SlopesOf(pull.slot, d) : zeros_[d].data();
      const int count = d == kU ? nU_ : nV_;
      const int stride = d == kU ? nV_ : 1;
      for (int a = 0; a < order_[d]; ++a) lines_[d][a] = FloorMod(window.first + a, count) * stride;
    }
    // Whether the columns of one row of the window are neighbours in the numbering.
    runs_ = lines_[kV].back() - lines_[kV].front() == order_[kV] - 1;
  }

  int Order(Direction d) const { return order_[d]; }
  bool HasTangents() const { return tangents_; }
  /// The control point of (a, b).
  int Point(int a, int b) const { return lines_[kU][a] + lines_[kV][b]; }
  double Value(Direction d, int a) const { return values_[d][a]; }
  double Slope(Direction d, int a) const { return slopes_[d][a]; }

  /// Adds to the couplings of `row`, for every (c, e) of the window, the product with weights
  /// `position`, `alongU` and `alongV` of the value, the u slope and the v slope there.
  void AddToRow(SystemTerm& term, int row, double position, double alongU, double alongV) const {
    const std::span<double> couplings = term.Couplings(row);
    const int width = static_cast<int>(couplings.size());
    const double* nu = values_[kU];
    const double* nv = values_[kV];
    const double* du = slopes_[kU];
    const double* dv = slopes_[kV];
    for (int c = 0; c < order_[kU]; ++c) {
      const double p = position * nu[c] + alongU * du[c];
      const double q = alongV * nu[c];
      if (p == 0.0 && q == 0.0) continue;
      const int first = term.Slot(row, Point(c, 0));
      if (runs_ && first + order_[kV] <= width) {
        double* slots = couplings.data() + first;
        for (int e = 0; e < order_[kV]; ++e) slots[e] += p * nv[e] + q * dv[e];
        continue;
      }
      for (int e = 0; e < order_[kV]; ++e) {
        const double w = p * nv[e] + q * dv[e];
        if (w != 0.0) couplings[term.Slot(row, Point(c, e))] += w;
      }
    }
  }

 private:
  const SampleCache& cache_;
  const int nU_;
  const int nV_;
  const std::array<int, 2> order_;
  std::array<std::vector<int>, 2> lines_;  // the offsets of the rows in u and columns in v
  std::array<std::vector<double>, 2> zeros_;
  std::array<const double*, 2> values_{};
  std::array<const double*, 2> slopes_{};
  bool tangents_ = false;
  bool runs_ = false;
};

// The products of the point samples that share a window, summed before they reach the system:
// the sums stay in a small block while the couplings of a net are far apart in memory, and the
// system is visited once per window instead of once per sample.
class WindowSums {
 public:
  // Worth it when many samples share each window; bounded in memory by the samples.
  static constexpr std::size_t kBytesPerSample = 32;

  static bool Pays(int nrCtrlPoints, int size, std::size_t nrSamples) {
    const std::size_t block = static_cast<std::size_t>(size) * (size + 3) * sizeof(double);
    return static_cast<std::size_t>(nrCtrlPoints) * block <= nrSamples * kBytesPerSample;
  }

  WindowSums(int nrCtrlPoints, int size) : size_(size), blockOf_(nrCtrlPoints, -1), values_(size) {}

  /// Adds B B^T / t and B p / t of one sample, with B the products of its window's values.
  void Add(const TensorWindow& window, const Point<3>& point, double tolerance) {
    const int corner = window.Point(0, 0);
    if (blockOf_[corner] < 0) {
      blockOf_[corner] = static_cast<int>(corners_.size());
      corners_.push_back(corner);
      sums_.resize(sums_.size() + BlockSize(), 0.0);
    }
    double* gram = &sums_[static_cast<std::size_t>(blockOf_[corner]) * BlockSize()];
    double* rhs = gram + size_ * size_;
    const int orderV = window.Order(kV);
    for (int a = 0; a < window.Order(kU); ++a) {
      for (int b = 0; b < orderV; ++b)
        values_[a * orderV + b] = window.Value(kU, a) * window.Value(kV, b);
    }
    for (int i = 0; i < size_; ++i) {
      const double w = values_[i] / tolerance;
      if (w == 0.0) continue;
      double* row = gram + i * size_;
      for (int j = 0; j < size_; ++j) row[j] += w * values_[j];
      for (int c = 0; c < 3; ++c) rhs[i * 3 + c] += w * point[c];
    }
  }

  /// Adds every sum to the system, each row divided by the count of its control point.
  void Scatter(SystemTerm& term, int nU, int nV, int orderU, int orderV,
               const std::vector<unsigned>& counts) const {
    std::vector<int> points(size_);
    for (std::size_t block = 0; block < corners_.size(); ++block) {
      const int corner = corners_[block];
      for (int a = 0; a < orderU; ++a) {
        for (int b = 0; b < orderV; ++b) {
          points[a * orderV + b] =
              FloorMod(corner / nV + a, nU) * nV + FloorMod(corner % nV + b, nV);
        }
      }
      const double* gram = &sums_[block * BlockSize()];
      const double* rhs = gram + size_ * size_;
      for (int i = 0; i < size_; ++i) {
        const int row = points[i];
        if (counts[row] == 0) continue;  // no sample reached it from here with any weight
        const double divisor = counts[row];
        const auto target = term.Rhs(row);
        for (int c = 0; c < 3; ++c) target[c] += rhs[i * 3 + c] / divisor;
        const std::span<double> couplings = term.Couplings(row);
        for (int j = 0; j < size_; ++j) {
          const double w = gram[i * size_ + j];
          if (w != 0.0) couplings[term.Slot(row, points[j])] += w / divisor;
        }
      }
    }
  }

 private:
  std::size_t BlockSize() const { return static_cast<std::size_t>(size_) * (size_ + 3); }

  const int size_;
  std::vector<int> blockOf_;  // by the control point at the window's first corner
  std::vector<int> corners_;
  std::vector<double> sums_;
  std::vector<double> values_;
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
  const int orderU = window.Order(kU);
  const int orderV = window.Order(kV);
  const int nrCtrlPoints = nU * nV;
  const bool pooled = WindowSums::Pays(nrCtrlPoints, orderU * orderV, data.NrPointConstraints);
  std::optional<WindowSums> sums;
  if (pooled) sums.emplace(nrCtrlPoints, orderU * orderV);

  // Each equation is divided by the number of samples that reach its control point with a weight
  // that is not zero, counted over the very windows that are assembled.
  std::vector<unsigned> positions(static_cast<std::size_t>(nrCtrlPoints), 0);
  std::vector<unsigned> directions(positions.size(), 0);
  ForEachPull(data, cache, tangents, [&](const Pull& pull) {
    window.Load(pull);
    const bool slopeU = pull.tangentWeight[kU] != 0.0;
    const bool slopeV = pull.tangentWeight[kV] != 0.0;
    for (int a = 0; a < orderU; ++a) {
      for (int b = 0; b < orderV; ++b) {
        const double nu = window.Value(kU, a);
        const double nv = window.Value(kV, b);
        if (nu != 0.0 && nv != 0.0) ++positions[window.Point(a, b)];
        if ((slopeU && window.Slope(kU, a) != 0.0 && nv != 0.0) ||
            (slopeV && nu != 0.0 && window.Slope(kV, b) != 0.0)) {
          ++directions[window.Point(a, b)];
        }
      }
    }
    if (pooled && !cache.IsNormalSample(pull.slot)) sums->Add(window, *pull.point, pull.tolerance);
  });

  SystemTerm& term = data.System.Data();
  if (pooled) sums->Scatter(term, nU, nV, orderU, orderV, positions);
  ForEachPull(data, cache, tangents, [&](const Pull& pull) {
    if (pooled && !cache.IsNormalSample(pull.slot)) return;
    window.Load(pull);
    const Point<3>& p = *pull.point;
    for (int a = 0; a < orderU; ++a) {
      for (int b = 0; b < orderV; ++b) {
        const int row = window.Point(a, b);
        double wp = window.Value(kU, a) * window.Value(kV, b) / pull.tolerance;
        if (wp != 0.0) wp /= positions[row];
        double wt[2] = {0.0, 0.0};
        if (window.HasTangents()) {
          wt[kU] = window.Slope(kU, a) * window.Value(kV, b) * pull.tangentWeight[kU];
          wt[kV] = window.Value(kU, a) * window.Slope(kV, b) * pull.tangentWeight[kV];
          for (double& w : wt) {
            if (w != 0.0) w /= directions[row];
          }
        }
        if (wp == 0.0 && wt[kU] == 0.0 && wt[kV] == 0.0) continue;
        const auto rhs = term.Rhs(row);
        for (int c = 0; c < 3; ++c) rhs[c] += wp * p[c];
        for (const Direction d : kDirections) {
          if (wt[d] == 0.0) continue;
          for (int c = 0; c < 3; ++c) rhs[c] += wt[d] * (*pull.target[d])[c];
        }
        window.AddToRow(term, row, wp, wt[kU], wt[kV]);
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
  const auto isOver = [&](Direction d) {
    return surface.GetBase(d).GetDegree() == data.Along(d).Degree() &&
           surface.GetKnotVector(d) == data.Along(d).Knots();
  };
  if (!empty && !correct && isOver(kU) && isOver(kV)) {
    const SampleCache& samples = data.Samples();
    if (samples.IsOver(surface)) cache = &samples;
  }
  const ControlNet<Point<3>>& net = surface.GetControlNet();
  if (correct) {
    data.ParameterCorrections.clear();
    data.ParameterCorrections.reserve(data.NrSlots());
  }
  tally_.Reset(data.Stage, data.OutlierPercentage, data.KeepsOutliers);

  // Projects a record from `uv` onto the surface, wraps `uv` into closed periods and returns the
  // distance.
  const auto project = [&](const SurfacePoint& record, Point<2>& uv, int mode) {
    double distance = surface.InvertPoint(uv, record, mode, kProjectionIterations);
    // The projection may leave a closed period; the corrected parameter is stored inside it.
    uv = Point<2>{domain.along[kU].Wrap(uv[kU]), domain.along[kV].Wrap(uv[kV])};
    // The projection's distance is a root of squares, which vanish in tiny coordinates: there
    // the distance to its foot point is taken again without squaring, keeping the side.
    if (std::isfinite(distance) && !IsFaithfulSquare(distance * distance)) {
      distance =
          std::copysign(Distance(static_cast<const Point<3>&>(record), surface.Eval(uv)), distance);
    }
    return distance;
  };
  // Measures a record at its parameter or, with correction, at its projection; returns where.
  std::size_t slot = 0;
  const auto locate = [&](const auto& group, auto& record) {
    Point<2> uv = record.Parameter;
    if (empty) {
      record.Distance = kInfinity;
    } else if (correct) {
      record.Distance = project(record, uv, InversionMode(group.GroupFlags));
      data.ParameterCorrections.back() = uv;
    } else if (cache) {
      record.Distance = Distance(static_cast<const Point<3>&>(record), cache->PointOn(net, slot));
    } else {
      // Beyond an open domain the surface is measured at its edge, where a projection would stop.
      uv = Point<2>{domain.along[kU].Wrap(uv[kU]), domain.along[kV].Wrap(uv[kV])};
      record.Distance = Distance(static_cast<const Point<3>&>(record), surface.Eval(uv));
    }
    return uv;
  };
  // A record caught on a wrong foot starts again from the surface's nearest sample, however near
  // its foot lies: a sample farther than the foot may lie on the part that the record belongs to,
  // and the foot found from there decides (ReseatCaughtRecords). On a fold the foot of a record
  // on the wrong arm was nearer than any sample of its own, and it stayed there, 18 tolerances
  // off.
  const auto findStart = [&](const auto& record, Point<2>& uv) {
    return surface.FindStartParameter(uv, record, false);
  };
  const auto projectFrom = [&](const auto& record, Point<2>& uv) {
    return project(record, uv, kMoveBoth);
  };
  // The smoothing stage only settles a weight on the parameters that the fitting stage found.
  const bool reseating = correct && data.Stage == FitStage::kFitting;
  const auto measure = [&](auto& group, double tolerance, auto measureOne) {
    const std::size_t first = data.ParameterCorrections.size();
    ToleranceCount measured;
    for (auto& record : group.Records) {
      if (correct) data.ParameterCorrections.push_back(record.Parameter);
      if (IsMeasured(record.Kind)) {
        measureOne(record, locate(group, record));
        CountMeasured(measured, record);
      }
      ++slot;
    }
    if (!reseating || empty || InversionMode(group.GroupFlags) != kMoveBoth) return;
    const std::span<Point<2>> corrected(data.ParameterCorrections.data() + first,
                                        group.Records.size());
    ReseatCaughtRecords(group, corrected, measured, tolerance, findStart, projectFrom, measureOne);
  };

  // Only the fitting stage chooses outliers.
  const bool judgesEdges = !empty && data.Stage == FitStage::kFitting && !data.KeepsOutliers;
  // A record far off on a line of its neighbours is judged among the records of every group, as
  // the fit found it (FarRecordsShowAShape): where the rows carry a normal at every other record,
  // the line of a crease runs through both groups.
  const bool judgesLines = judgesEdges && data.JudgesRuns;
  std::vector<SurfacePoint> all;
  std::vector<double> tolerances;
  if (judgesLines) all = RecordsOfAllGroups(data, &tolerances);
  lineNeighbours_.Reset();
  const auto onALine = [&](std::size_t slotOfRecord, double deviation) {
    return judgesLines && std::abs(deviation) > kStrayTolerances &&
           FollowsALineOfItsNeighbours(lineNeighbours_, all, slotOfRecord, tolerances[slotOfRecord],
                                       false);
  };
  // Whether record `index` of `group`, whose first record has the slot `first`, shows where the
  // fit has yet to reach: the surface ends short of it (FallsShortOf), or it lies far off on a
  // line of its neighbours. A record with a normal as much as one without: the corner record of a
  // scan whose last rows carry normals took the allowance once the first crude solves had left
  // the surface ending short of it, and the fit succeeded with that clean record 11 tolerances off.
  const auto showsWhereToReach = [&](const auto& group, std::size_t first, double tolerance,
                                     std::size_t index) {
    if (!judgesEdges) return false;
    const auto& record = group.Records[index];
    // Where the record was measured: at its projection when correcting.
    const Point<2> at = correct ? data.ParameterCorrections[first + index] : record.Parameter;
    const auto around = [&](size_t i) { return neighbours_.Around(group.Records, i); };
    if (FallsShortOf(surface, domain, at, record, tolerance) &&
        LiesAmongItsRows(group.Records, index, around)) {
      return true;
    }
    return onALine(first + index, record.Deviation);
  };
  for (auto& group : data.PointGroups) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.SystemScale;
    const std::size_t first = slot;
    measure(group, tolerance, [&](SurfacePoint& record, const Point<2>&) {
      record.Deviation = record.Distance / tolerance;
    });
    neighbours_.Reset();
    const auto around = [&](size_t index) { return neighbours_.Around(group.Records, index); };
    const auto fallsShort = [&](size_t index) {
      return showsWhereToReach(group, first, tolerance, index);
    };
    if (data.JudgesRuns) {
      const auto sideOf = [&](size_t index) {
        const Point<2>& at =
            correct ? data.ParameterCorrections[first + index] : group.Records[index].Parameter;
        return SideOf(surface, at, group.Records[index]);
      };
      tally_.JudgePoints(
          group,
          [&](size_t index) { return RunNeighbours(neighbours_, group.Records, index, sideOf); },
          fallsShort);
    } else {
      tally_.JudgePoints(group, around, fallsShort);
    }
  }
  for (auto& group : data.NormalGroups) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.SystemScale;
    const double angularTolerance = group.AngularTolerance * data.SystemScale;
    const std::size_t first = slot;
    measure(group, tolerance, [&](ParamNormal& record, const Point<2>& uv) {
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
    neighbours_.Reset();
    tally_.JudgeDirections(
        group, [](const ParamNormal& record) { return record.AngularDeviation; },
        [&](size_t index) { return neighbours_.Around(group.Records, index); },
        [&](size_t index) { return showsWhereToReach(group, first, tolerance, index); });
  }
  data.MaxDeviation = tally_.Largest();
  data.DataError = tally_.SumOfSquares();
  Value = data.DataError;
  return Value;
}

}  // namespace knotfit
