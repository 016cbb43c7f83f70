#include "curvefit/BSCF_FN_LsqDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <span>
#include <type_traits>

#include "curvefit/BSCF_BendOfPoints.h"
#include "fitting/OutlierSelection.h"
#include "fitting/Reseating.h"

namespace knotfit {
namespace {

constexpr double kPi = 3.141592653589793;

// Judges a point group whose records `order` puts in the order of their parameters, once Find()
// has taken them where `found`, among the records that stray from their neighbours there: but
// for those that `agrees(index)` with the group beside them, those far off on a bend of their
// points, which the curve must follow, and those that a curve through `footOf(record)` runs out
// past between their neighbours (BSCF_BendOfPoints), where the curve must come back. Only a record
// beyond tolerance asks for its neighbours, and only then is the order taken and sorted: dense
// points within tolerance pay nothing for it.
template <class Group, class Agrees, class FootOf>
void JudgeInOrder(DeviationTally& tally, Group& group, ParameterOrder& order, bool found,
                  Agrees agrees, FootOf footOf) {
  const auto neighbours = [&](size_t index) {
    if (!found) {
      order.Find(group.Records);
      found = true;
    }
    return order(index);
  };
  const auto fallsShort = [&](size_t index) {
    const double deviation = std::abs(group.Records[index].Deviation);
    return agrees(index) || BSCF_BendOfPoints::Holds(group.Records, neighbours, index, deviation) ||
           BSCF_BendOfPoints::Overshoots(group.Records, neighbours, index, deviation,
                                         footOf(group.Records[index]));
  };
  tally.JudgePoints(group, neighbours, fallsShort);
}
constexpr const char* kDumpFile = "/tmp/sysl.txt";

// Calls point(group, record, t, slot) and tangent(group, record, t, slot) for every record that
// enters the system, in order: of kind 2, 4 or 5, in a group not ignored, at a t that the basis
// covers. The slot is the record's place among all records of the groups not ignored, the point
// groups first, as in ParamCorrections.
template <class P, class PointVisit, class TangentVisit>
void ForEachUsedRecord(const BSCF_Data<P>& data, PointVisit point, TangentVisit tangent) {
  size_t slot = 0;
  const ParameterDomain domain = DomainOf(data.Basis);
  const auto walk = [&domain, &slot](const auto& groups, auto visit) {
    for (const auto& group : groups) {
      if (group.IsIgnored()) continue;
      for (const auto& record : group.Records) {
        double t = record.Parameter;
        if (IsActive(record.Kind) && BSCF_Data<P>::TakesPart(domain, t)) {
          visit(group, record, t, slot);
        }
        ++slot;
      }
    }
  };
  walk(data.PointGroups(), point);
  walk(data.TangentGroups(), tangent);
}

// Calls visit(row, k) for the k-th of `size` functions from `first` on, and the control point
// `row` in [0, count) that it belongs to, taken round the ends. Most windows lie inside, and
// skip the reduction.
template <class Visit>
void ForEachRow(int first, int size, int count, Visit visit) {
  if (first >= 0 && first + size <= count) {
    for (int k = 0; k < size; ++k) visit(first + k, k);
  } else {
    for (int k = 0; k < size; ++k) visit(FloorMod(first + k, count), k);
  }
}

}  // namespace

template <class P>
void BSCF_FN_LsqDistance<P>::CountRecords(const BSCF_Data<P>& data,
                                          std::vector<unsigned>& positions,
                                          std::vector<unsigned>& directions) {
  const int count = static_cast<int>(data.NrCtrlPoints());
  positions.assign(count, 0);
  directions.assign(count, 0);
  size_t points = 0;
  size_t tangents = 0;
  ForEachGroup([&](const auto& group) { points += group.Records.size(); }, data.PointGroups());
  ForEachGroup([&](const auto& group) { tangents += group.Records.size(); }, data.TangentGroups());
  nrPointSamples_ = points;
  width_ = static_cast<size_t>(data.Degree()) + 1;
  spanEnd_ = static_cast<int>(data.Degree()) + (data.Basis.GetClosed() ? 0 : 1);
  // A record that does not take part keeps an empty window.
  samples_.assign(points + tangents, {0, 0});
  const size_t room = (points + 2 * tangents) * width_;
  if (room > valuesRoom_) {
    values_ = std::make_unique_for_overwrite<double[]>(room);
    valuesRoom_ = room;
  }
  // Counted over the windows as the evaluations give them, so that every weight has a divisor.
  ForEachUsedRecord(
      data,
      [&](const auto&, const auto&, double t, size_t slot) {
        const BasisWindow window = data.Basis.EvalWindow(t, values_.get() + OffsetOf(slot));
        samples_[slot] = {window.first, window.nrValues};
        ForEachRow(window.first, window.nrValues, count, [&](int row, int) { ++positions[row]; });
      },
      [&](const auto&, const auto&, double t, size_t slot) {
        double* const values = values_.get() + OffsetOf(slot);
        double* rows[2] = {values, values + width_};
        const BasisWindow window = data.Basis.EvalWindow(t, 1, rows);
        samples_[slot] = {window.first, window.nrValues};
        ForEachRow(window.first, window.nrValues, count, [&](int row, int k) {
          if (values[k] != 0.0) ++positions[row];
          ++directions[row];
        });
      });
}

template <class P>
bool BSCF_FN_LsqDistance<P>::SetupSystem(BSCF_Data<P>& data) {
  const int known = static_cast<int>(data.Dim());
  // A fixed dimension is a constant, so that the loops over coordinates unroll.
  const int dimension = N > 0 ? N : known;
  const int count = static_cast<int>(data.NrCtrlPoints());
  const int width = static_cast<int>(data.Degree()) + 1;
  const bool valid = data.Flags & DataFlag::CurveValid;
  std::vector<unsigned> positions;
  std::vector<unsigned> directions;
  CountRecords(data, positions, directions);

  const P& shift = data.Shift();
  const bool shifted =
      std::any_of(shift.begin(), shift.end(), [](double x) { return !(x == 0.0); });
  const double min = data.Basis.GetMin();
  const double length = data.Basis.GetMax() - min;
  SystemTerm& term = data.System.Data();
  // A fixed dimension keeps the coordinates on the stack, where no write to the system can alias
  // them, so that they stay in registers across the rows of a record.
  using Coordinates =
      std::conditional_t<(N > 0), std::array<double, std::max(N, 1)>, std::vector<double>>;
  Coordinates target{};
  Coordinates projected{};
  if constexpr (N == 0) {
    target.resize(dimension);
    projected.resize(dimension);
  }
  // The shift grows with the record's own parameter, not with the one wrapped into the period: a
  // record of the next period lies one shift further on.
  const auto setTarget = [&](const auto& record) {
    const double t = record.Parameter;
    for (int c = 0; c < dimension; ++c) {
      target[c] = shifted ? record[c] - shift[c] * ((t - min) / length) : record[c];
    }
  };

  // The weights of the rows of one record, of its positions and of its derivatives.
  std::vector<double> weights(width);
  std::vector<double> slopeWeights(width);
  const auto addPoint = [&](const auto& group, const auto& record, double, size_t slot) {
    const double* values = ValuesOf(slot);
    const Sample& sample = samples_[slot];
    setTarget(record);
    for (int k = 0; k < sample.nrValues; ++k) {
      const int row = FloorMod(sample.first + k, count);
      const double w = values[k] / (positions[row] * group.Tolerance);
      weights[k] = w;
      const auto rhs = term.Rhs(row);
      for (int c = 0; c < dimension; ++c) rhs[c] += w * target[c];
    }
    term.AddProducts(sample.first, sample.nrValues, weights.data(), values);
  };
  const auto addTangent = [&](const auto& group, const auto& record, double t, size_t slot) {
    const double* values = ValuesOf(slot);
    const Sample& sample = samples_[slot];
    const double* slopes = values + width;
    setTarget(record);
    // The direction is prescribed and the present speed kept: the derivative is drawn towards its
    // component along the record's direction.
    double divisor = 0.0;
    if (valid) {
      const auto evaluation = data.Curve.Evaluate(t, 1);
      double along = 0.0;
      if (data.Curve.GetEvalOrder() >= 1) {
        for (int c = 0; c < dimension; ++c)
          along += record.Direction[c] * evaluation.derivatives[0][c];
      }
      double squared = 0.0;
      for (int c = 0; c < dimension; ++c) {
        projected[c] = along * record.Direction[c];
        squared += projected[c] * projected[c];
      }
      divisor = std::sqrt(squared) * std::tan(group.AngleTolerance * kPi / 180.0);
    }
    for (int k = 0; k < sample.nrValues; ++k) {
      const int row = FloorMod(sample.first + k, count);
      double a = values[k] / group.Tolerance;
      if (a != 0.0) a /= positions[row];
      // Without a usable projected derivative the record draws on the position alone.
      double b = std::isfinite(divisor) && divisor != 0.0 ? slopes[k] / divisor : 0.0;
      if (b != 0.0) b /= directions[row];
      weights[k] = a;
      slopeWeights[k] = b;
      const auto rhs = term.Rhs(row);
      for (int c = 0; c < dimension; ++c) {
        rhs[c] += a * target[c];
        if (valid) rhs[c] += b * projected[c];
      }
    }
    term.AddProducts(sample.first, sample.nrValues, weights.data(), values);
    term.AddProducts(sample.first, sample.nrValues, slopeWeights.data(), slopes);
  };
  ForEachUsedRecord(data, addPoint, addTangent);

  if (data.Debug && data.CtrlPointLayout.IsRegular() && data.GetNrFrameConstraints() == 0) {
    std::ofstream dump(kDumpFile);
    dump << "least squares part:\nband_sys\n:";
    data.System.Output(dump, 0.0, "\nrhs:\n");
  }
  return true;
}

template <class P>
double BSCF_FN_LsqDistance<P>::Evaluate(BSCF_Data<P>& data, bool correct) {
  auto& curve = data.Curve;
  curve.SetSide(Side::kAutomatic);  // also forgets the cached evaluation
  if (correct) {
    data.ParamCorrections.clear();
    data.ParamCorrections.reserve(data.GetNrPointConstraints() + data.GetNrTangentConstraints() +
                                  data.GetNrFrameConstraints());
  }
  tally_.Reset(data.Stage, data.OutlierPercentage);

  // Where the record lies on the curve, and its distance from there.
  const ParameterDomain domain = curve.GetDomain();
  const bool periodic = curve.IsPeriodic();
  const auto project = [&](const P& point, double& t, int mode) {
    const double distance = curve.InvertPoint(t, point, mode, domain);
    // The projection judges squares, which vanish or lose their digits at tiny scales.
    if (!std::isfinite(distance) || IsFaithfulSquare(distance * distance)) return distance;
    return Distance(point, curve.Evaluate(t, 0).value);
  };
  const auto locate = [&](const auto& group, const auto& record, double& t) {
    if (correct) {
      // The window of the solve's set-up tells the projection where its start lies, so that the
      // first evaluation need not search for its span.
      const size_t slot = data.ParamCorrections.size() - 1;
      if (slot < samples_.size() && samples_[slot].nrValues > 0) {
        curve.ExpectSpan(samples_[slot].first + spanEnd_);
      }
      const bool keep = group.KeepsParameters() || data.IsEndSlot(slot);
      return project(record, t, keep ? kKeepParameter : kImproveParameter);
    }
    const double wrapped = domain.Wrap(t);
    const double turns = periodic ? std::round((t - wrapped) / domain.Length()) : 0.0;
    t = wrapped;
    const P& point = curve.Evaluate(t, 0).value;
    if (turns == 0.0 || std::isnan(turns)) {
      return Distance(static_cast<const P&>(record), point);
    }
    // A record of another turn of a closed curve that drifts lies one period shift further on for
    // each turn.
    P moved = point;
    moved.AddScaled(turns, curve.GetControlVector().PeriodShift());
    return Distance(static_cast<const P&>(record), moved);
  };
  // A record caught on a wrong foot starts again from the curve's nearest sample.
  const auto projectFrom = [&](const auto& record, double& t) {
    return project(record, t, kImproveParameter);
  };
  // The smoothing stage only settles a weight on the parameters that the fitting stage found.
  const bool reseating = correct && data.Stage == FitStage::kFitting;
  const auto measure = [&](auto& group, double tolerance, auto measureOne) {
    const size_t first = data.ParamCorrections.size();
    ToleranceCount measured;
    for (auto& record : group.Records) {
      if (correct) data.ParamCorrections.push_back(record.Parameter);
      if (!IsMeasured(record.Kind)) continue;
      double t = record.Parameter;
      record.Distance = locate(group, record, t);
      if (correct) data.ParamCorrections.back() = t;
      measureOne(record, t);
      CountMeasured(measured, record);
    }
    if (!reseating || group.KeepsParameters()) return;
    const std::span<double> corrected(data.ParamCorrections.data() + first, group.Records.size());
    // A record that marks an end stays there.
    const auto* const records = group.Records.data();
    const auto seat = [&](const auto& record, double& t) {
      return !data.IsEndSlot(first + static_cast<size_t>(&record - records)) &&
             curve.FindStartParameter(t, record, true);
    };
    ReseatCaughtRecords(group, corrected, measured, tolerance, seat, projectFrom, measureOne);
  };

  // The curve at a record's parameter, where the record was before this measure corrected it; asked
  // only of records that would take the allowance.
  const auto footOf = [&](const auto& record) {
    const double t = domain.Wrap(record.Parameter);
    P foot = curve.Evaluate(t, 0).value;
    const double turns = periodic ? std::round((record.Parameter - t) / domain.Length()) : 0.0;
    if (turns != 0.0 && std::isfinite(turns)) {
      foot.AddScaled(turns, curve.GetControlVector().PeriodShift());
    }
    return foot;
  };
  // Where there are several point groups, every one is measured before any is judged, as the end
  // records of one group are judged beside the records of the groups next to it; a group alone is
  // judged while its records are at hand.
  points_.clear();
  for (auto& group : data.PointGroups.Edit()) {
    if (!group.IsIgnored()) points_.push_back(&group);
  }
  for (Group* group : points_) {
    const double tolerance = group->Tolerance * data.DeviationScale;
    measure(*group, tolerance,
            [&](auto& record, double) { record.Deviation = record.Distance / tolerance; });
    if (points_.size() == 1) JudgeAlone(*group, footOf);
  }
  if (points_.size() > 1) JudgePointGroups(footOf);
  for (auto& group : data.TangentGroups.Edit()) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.DeviationScale;
    const double angleTolerance = group.AngleTolerance * data.DeviationScale;
    measure(group, tolerance, [&](auto& record, double t) {
      const auto tangent = curve.UnitTangent(t);
      const double cosine = std::abs(tangent.Dot(record.Direction) + 0.0);
      record.Angle = std::acos(std::min(cosine, 1.0)) * 180.0 / kPi;
      record.Deviation = record.Distance / tolerance;
      record.AngularDeviation = record.Angle / angleTolerance;
    });
    tally_.JudgeDirections(group, [](const auto& record) { return record.AngularDeviation; });
  }
  data.MaxDeviation = tally_.Largest();
  data.SquaredDeviations = tally_.SumOfSquares();
  this->value = data.SquaredDeviations;
  return this->value;
}

template <class P>
template <class FootOf>
void BSCF_FN_LsqDistance<P>::JudgePointGroups(FootOf footOf) {
  const size_t count = points_.size();
  orders_.resize(count);
  // Where each group begins and ends in parameter, by the order of its records.
  struct End {
    double t;
    size_t group;
  };
  std::vector<End> starts;
  std::vector<End> ends;
  for (size_t g = 0; g < count; ++g) {
    const auto& records = points_[g]->Records;
    orders_[g].Find(records);
    const auto [first, last] = orders_[g].Ends();
    if (first == ParameterOrder::kNone) continue;
    starts.push_back({records[first].Parameter, g});
    ends.push_back({records[last].Parameter, g});
  }
  const auto earlier = [](const End& a, const End& b) {
    return a.t < b.t || (a.t == b.t && a.group < b.group);
  };
  std::sort(starts.begin(), starts.end(), earlier);
  std::sort(ends.begin(), ends.end(), earlier);
  // The record of another group next to an end of group g in parameter: the first record of the
  // group that starts nearest at or after g's end, or the last of the one that ends nearest at or
  // before g's start; none where the groups are one.
  const auto nextAfter = [&](size_t g, double t) -> const PointRecord* {
    auto at = std::lower_bound(starts.begin(), starts.end(), End{t, 0}, earlier);
    for (; at != starts.end(); ++at) {
      if (at->group != g) return &points_[at->group]->Records[orders_[at->group].Ends().first];
    }
    return nullptr;
  };
  const auto nextBefore = [&](size_t g, double t) -> const PointRecord* {
    auto at = std::upper_bound(ends.begin(), ends.end(), End{t, count}, earlier);
    while (at != ends.begin()) {
      --at;
      if (at->group != g) return &points_[at->group]->Records[orders_[at->group].Ends().second];
    }
    return nullptr;
  };
  for (size_t g = 0; g < count; ++g) {
    auto& group = *points_[g];
    const size_t first = orders_[g].Ends().first;
    const size_t last = orders_[g].Ends().second;
    const PointRecord* before = count > 1 && first != ParameterOrder::kNone
                                    ? nextBefore(g, group.Records[first].Parameter)
                                    : nullptr;
    const PointRecord* after = count > 1 && last != ParameterOrder::kNone
                                   ? nextAfter(g, group.Records[last].Parameter)
                                   : nullptr;
    // An end record of a group that lies about as far off as the record of the group beside it is
    // no stray: the two show a shape that the fit does not follow yet.
    const auto agrees = [&](size_t index) {
      const PointRecord* beside = index == first ? before : index == last ? after : nullptr;
      if (!beside || !IsCounted(beside->Kind)) return false;
      const double deviation = std::abs(beside->Deviation);
      return IsBeyondTolerance(deviation) &&
             deviation >= OutlierSelection::kAgreement * std::abs(group.Records[index].Deviation);
    };
    JudgeInOrder(tally_, group, orders_[g], true, agrees, footOf);
  }
}

template <class P>
template <class FootOf>
void BSCF_FN_LsqDistance<P>::JudgeAlone(Group& group, FootOf footOf) {
  orders_.resize(1);
  JudgeInOrder(
      tally_, group, orders_.front(), false, [](size_t) { return false; }, footOf);
}

template class BSCF_FN_LsqDistance<Point<0>>;
template class BSCF_FN_LsqDistance<Point<2>>;
template class BSCF_FN_LsqDistance<Point<3>>;
template class BSCF_FN_LsqDistance<Point<6>>;

}  // namespace knotfit
