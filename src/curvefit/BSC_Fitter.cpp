#include "curvefit/BSC_Fitter.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "basis/ParameterDomain.h"
#include "core/Notify.h"
#include "curves/CurveTools.h"
#include "fitting/BasisIntegrals.h"
#include "fitting/Reseating.h"
#include "fitting/StageTuning.h"

namespace knotfit {

using namespace stage_tuning;

namespace {

constexpr size_t kNoRecordOfGroup = static_cast<size_t>(-1);

// The distance of `p` from the line through `a` and `b`, by distances alone so that it holds in
// every dimension; from `a` where the two coincide.
template <class P>
double DistanceFromLine(const P& p, const P& a, const P& b) {
  constexpr int N = P::kDim;
  const double pa = Distance<N>(p, a);
  const double ab = Distance<N>(a, b);
  if (!(ab > 0.0)) return pa;
  const double along = (pa * pa + ab * ab - Distance<N>(p, b) * Distance<N>(p, b)) / (2.0 * ab);
  return std::sqrt(std::max(0.0, pa * pa - along * along));
}

}  // namespace

template <class P>
BSC_Fitter<P>::BSC_Fitter() : KnotInserter(std::make_unique<BSCF_KI_LargestSummedDev<P>>()) {}

template <class P>
BSC_Fitter<P>::~BSC_Fitter() {
  while (!Functionals.empty()) Functionals.pop_back();
}

template <class P>
void BSC_Fitter<P>::Clear() {
  Data::Clear();
  while (!Functionals.empty()) Functionals.pop_back();
  KnotInserter.reset();
}

template <class P>
typename BSC_Fitter<P>::Functional* BSC_Fitter<P>::SmoothnessTerm() const {
  for (const auto& functional : Functionals) {
    if (functional->kind == Functional::kSmoothnessTerm) return functional.get();
  }
  return nullptr;
}

template <class P>
double BSC_Fitter<P>::AllowedPercentage() const {
  const double percentage = this->OutlierPercentage;
  return std::isnan(percentage) ? 0.0 : std::clamp(percentage, 0.0, 100.0);
}

// The stages.

template <class P>
void BSC_Fitter<P>::ReportCounts() {
  const Progress& progress = this->Reporter;
  progress.ReportValue(kCurveNrPoints, this->GetNrPointConstraints());
  progress.ReportValue(kCurveNrTangents, this->GetNrTangentConstraints());
  progress.ReportValue(kCurveNrFrames, this->GetNrFrameConstraints());
}

template <class P>
bool BSC_Fitter<P>::Fit() {
  const Progress& progress = this->Reporter;
  if (progress.Callback) {
    ReportCounts();
    progress.Report(kCurveFitBegins);
  }
  const bool fitted = FitInsertKnots();
  if (fitted) {
    if (progress.Callback) progress.Report(kCurveStageBegins, "Smoothing");
    this->Stage = FitStage::kSmoothing;
    AdjustSmoothingWeightMax(kCurveTuning.smoothingStart, kSmoothingTarget);
  }
  if (progress.Callback) progress.Report(kCurveFitEnds);
  return fitted;
}

template <class P>
double BSC_Fitter<P>::DeviationMeasure() const {
  return Deviations.all.deviation.meanSquare + SecondDeviations.all.deviation.meanSquare;
}

template <class P>
void BSC_Fitter<P>::ReportDeviations(double percentage) const {
  const Progress& progress = this->Reporter;
  if (!progress.Callback) return;
  progress.ReportValue(kCurveMeanDistance, Deviations.all.distance.mean);
  progress.ReportValue(kCurveMaxDistance, Deviations.all.distance.largest);
  progress.ReportValue(kCurveOutOfTolerance, percentage);
  progress.ReportValue(kCurveIteration, this->IterationCount);
}

template <class P>
double BSC_Fitter<P>::MeasureIteration() {
  double percentage = MaxOutOfTolerancePercentage();
  UpdateDeviationStatistics();
  if (this->OptimizeParameters && ApplyParameterCorrections()) {
    // The records held back are judged where they stay; the groups anew where one of them then
    // changes sides of its tolerance.
    if (!MeasureHeldRecords()) {
      EvaluateDataFunctionals(false);
      percentage = MaxOutOfTolerancePercentage();
    }
    UpdateDeviationStatistics();
  }
  ReportDeviations(percentage);
  return percentage;
}

template <class P>
void BSC_Fitter<P>::BeginFittingStage() {
  PrepareStage();
  FindEnds();
  neighboursFound_ = false;
  IterationStarts();
  RegularisationWeight = 0.0;
  this->IterationCount = 0;
  if (this->Reporter.Callback) this->Reporter.Report(kCurveStageBegins, "Fitting");
  this->Stage = FitStage::kFitting;
}

template <class P>
bool BSC_Fitter<P>::FitInsertKnots() {
  BeginFittingStage();
  const Progress& progress = this->Reporter;
  for (;;) {
    double percentage = 0.0;
    double improvement = kFirstImprovement;
    bool converged = false;
    while (percentage < kInsertKnotsAbove && improvement >= kLeastImprovement && !converged) {
      ++this->IterationCount;
      if (progress.Callback && progress.Report(kCurveQueryContinue) == 0) return false;
      const double before = DeviationMeasure();
      if (!SimpleFit()) return false;
      percentage = MeasureIteration();
      if (Converged(percentage)) {
        converged = true;
      } else {
        improvement = this->IterationCount > 1 ? before / DeviationMeasure() : kFirstImprovement;
        if (this->NrCtrlPoints() > MaxNrCtrlPoints) return false;
      }
    }
    if (converged) return true;
    // Without an inserter nothing more can be tried.
    if (!KnotInserter) return false;
    const unsigned before = this->NrCtrlPoints();
    this->Update();
    const bool inserted = KnotInserter->RefineCurve(*this, KnotsPerPass);
    KnotsInserted();
    // A pass that leaves as many control points as before would repeat for ever.
    if (!inserted || this->NrCtrlPoints() <= before) return false;
  }
}

template <class P>
bool BSC_Fitter<P>::FitFixedKnots() {
  BeginFittingStage();
  double improvement = kFirstImprovement;
  bool converged = false;
  while (improvement >= kLeastImprovement && !converged) {
    const double before = DeviationMeasure();
    ++this->IterationCount;
    if (!SimpleFit()) return false;
    if (Converged(MeasureIteration())) {
      converged = true;
    } else {
      improvement = this->IterationCount > 1 ? before / DeviationMeasure() : kFirstImprovement;
    }
  }
  return converged;
}

// Measuring.

template <class P>
double BSC_Fitter<P>::MaxOutOfTolerancePercentage() const {
  return WorstOutOfTolerancePercentage(this->PointGroups(), this->TangentGroups(),
                                       this->FrameGroups());
}

template <class P>
void BSC_Fitter<P>::UpdateDeviationStatistics() {
  const ParameterDomain domain = this->Curve.GetDomain();
  Deviations = {};
  SecondDeviations = {};
  const auto readmit = [&](auto& record) {
    if (Readmit && record.Kind == RecordKind::kWatched &&
        (domain.closed || (domain.min < record.Parameter && record.Parameter < domain.max))) {
      record.Kind = RecordKind::kReadmitted;
    }
  };
  const auto counts = [this](int kind) {
    return IsCounted(kind) || (kind == RecordKind::kWatched && Readmit);
  };
  const auto positions = [&](auto& group) {
    for (auto& record : group.Records) {
      if (!counts(record.Kind)) continue;
      readmit(record);
      Deviations.Add(record.Kind, record.Distance, record.Deviation);
    }
  };
  for (auto& group : this->PointGroups.Edit()) {
    if (!group.IsIgnored()) positions(group);
  }
  for (auto& group : this->TangentGroups.Edit()) {
    if (group.IsIgnored()) continue;
    for (auto& record : group.Records) {
      if (!counts(record.Kind)) continue;
      readmit(record);
      Deviations.Add(record.Kind, record.Distance, record.Deviation);
      SecondDeviations.Add(record.Kind, record.Angle, record.AngularDeviation);
    }
  }
  for (auto& group : this->FrameGroups.Edit()) {
    if (!group.IsIgnored()) positions(group);
  }
  // The means of directions are taken over all records of their class.
  SecondDeviations.active.count = Deviations.active.count;
  SecondDeviations.readmitted.count = Deviations.readmitted.count;
  SecondDeviations.all.count = Deviations.all.count;
  Deviations.Finish();
  SecondDeviations.Finish();
}

template <class P>
void BSC_Fitter<P>::EvaluateDataFunctionals(bool correct) {
  for (const auto& functional : Functionals) {
    if (functional->kind != Functional::kSmoothnessTerm) functional->Evaluate(*this, correct);
  }
  if (this->Stage == FitStage::kFitting) FollowEnds();
}

template <class P>
void BSC_Fitter<P>::FindEnds() {
  endsAt_ = {-DBL_MAX, DBL_MAX};
  FollowEnds();
  // Where the judged records end, outliers of an earlier attempt among them, within the curve's
  // domain: the ends stay there, whichever record holds them.
  double least = DBL_MAX;
  double largest = -DBL_MAX;
  const auto visit = [&](const auto& record, size_t) {
    if (IsCounted(record.Kind)) {
      least = std::min(least, record.Parameter);
      largest = std::max(largest, record.Parameter);
    }
  };
  ForEachSlot(visit, this->PointGroups(), this->TangentGroups());
  const ParameterDomain domain = DomainOf(this->Basis);
  if (endSlots_.first != kNoEnd) endsAt_.first = std::max(least, domain.min);
  if (endSlots_.second != kNoEnd) endsAt_.second = std::min(largest, domain.max);
}

template <class P>
void BSC_Fitter<P>::FollowEnds() {
  std::vector<size_t>& ends = this->EndSlots;
  ends.clear();
  endSlots_ = {kNoEnd, kNoEnd};
  if (this->Basis.GetClosed()) return;
  ReadmitEndsInLine();
  // The first record at the least parameter, the last at the largest, of those in the equations:
  // an outlier is left out of them like any other.
  size_t first = kNoEnd;
  size_t last = kNoEnd;
  double least = DBL_MAX;
  double largest = -DBL_MAX;
  const auto visit = [&](const auto& record, size_t slot) {
    const double t = record.Parameter;
    if (IsActive(record.Kind)) {
      if (t < least) least = t, first = slot;
      if (t >= largest) largest = t, last = slot;
    }
  };
  ForEachSlot(visit, this->PointGroups(), this->TangentGroups());
  if (first != kNoEnd && !HoldsEnd(true)) {
    ends.push_back(first);
    endSlots_.first = first;
  }
  if (last != kNoEnd && last != first && !HoldsEnd(false)) {
    ends.push_back(last);
    endSlots_.second = last;
  }
}

template <class P>
void BSC_Fitter<P>::ReadmitEndsInLine() {
  // The judged records first at the least and last at the largest parameter, with their groups.
  struct End {
    double t;
    size_t index = kNoRecordOfGroup;
    decltype(&this->PointGroups.Edit().front()) group = nullptr;
  };
  End start{DBL_MAX};
  End end{-DBL_MAX};
  for (auto& group : this->PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    for (size_t i = 0; i < group.Records.size(); ++i) {
      const auto& record = group.Records[i];
      if (!IsCounted(record.Kind)) continue;
      if (record.Parameter < start.t) start = {record.Parameter, i, &group};
      if (record.Parameter >= end.t) end = {record.Parameter, i, &group};
    }
  }
  for (const End& at : {start, end}) {
    if (!at.group) continue;
    auto& records = at.group->Records;
    const size_t count = records.size();
    auto& record = records[at.index];
    if (record.Kind != RecordKind::kOutlier || count < 3) continue;
    // The next two records inward, in the group's order, from whichever end of it the record is.
    size_t next = 0;
    size_t after = 0;
    if (at.index == 0) {
      next = 1, after = 2;
    } else if (at.index + 1 == count) {
      next = count - 2, after = count - 3;
    } else {
      continue;
    }
    const double tolerance = at.group->Tolerance * this->DeviationScale;
    const double offLine = DistanceFromLine(record, records[next], records[after]);
    if (!(offLine > kEndAstray * tolerance)) record.Kind = RecordKind::kActive;
  }
}

template <class P>
bool BSC_Fitter<P>::KeepsFromConverging(size_t group) const {
  size_t index = 0;
  size_t slot = 0;
  for (const auto& candidate : this->PointGroups()) {
    if (candidate.IsIgnored()) {
      if (index++ == group) return false;
      continue;
    }
    const auto& records = candidate.Records;
    if (index++ < group) {
      slot += records.size();
      continue;
    }
    if (IsOverAllowance(candidate.OutOfTolerancePercentage())) return true;
    for (size_t i = 0; i < records.size(); ++i) {
      if (this->IsEndSlot(slot + i) && IsCounted(records[i].Kind) &&
          IsBeyondTolerance(DeviationWeight(records[i].Deviation))) {
        return true;
      }
    }
    return false;
  }
  return false;
}

template <class P>
double BSC_Fitter<P>::EndDeviation() const {
  double largest = 0.0;
  if (this->EndSlots.empty()) return largest;
  const auto visit = [&](const auto& record, size_t slot) {
    if (IsCounted(record.Kind) && this->IsEndSlot(slot)) {
      largest = std::max(largest, DeviationWeight(record.Deviation));
    }
  };
  ForEachSlot(visit, this->PointGroups(), this->TangentGroups());
  return largest;
}

namespace {

// How many records on each side of a point are searched for its far neighbour.
constexpr size_t kNeighbourReach = 32;
constexpr size_t kNoRecord = static_cast<size_t>(-1);

/// Whether the parameters of `records` rise: on an open curve from the first record to the last,
/// on a closed one once round the curve, wherever they pass its seam.
template <class Records>
bool RiseInOrder(const Records& records, const ParameterDomain& domain) {
  const size_t count = records.size();
  if (!domain.closed) {
    for (size_t i = 0; i + 1 < count; ++i) {
      if (records[i + 1].Parameter < records[i].Parameter) return false;
    }
    return true;
  }
  // Seated in one period, parameters once round fall only where they pass the seam.
  const double period = domain.Length();
  const auto seated = [&](double t) { return t - period * std::floor((t - domain.min) / period); };
  size_t falls = 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = seated(records[i].Parameter);
    if (seated(records[(i + 1) % count].Parameter) < t && ++falls > 1) return false;
  }
  return true;
}

/// Whether a stretch of a polygon surely joins points within `distance`: its length is below that
/// by what rounding may take off it. `total` and `steps` are the length and the steps of the whole
/// polygon that the stretch is a difference of; the sums round at each step, and each distance
/// within a few units of its last digit. A polygon that is not finite spares nothing.
inline bool SurelyWithin(double stretch, double distance, double total, size_t steps) {
  const double slack = 4.0 * DBL_EPSILON * static_cast<double>(steps + 1) * total;
  return std::isfinite(total) && stretch <= distance * (1.0 - 1e-9) - slack;
}

/// The step from record k of `records` to the next, where a closed group's records count on round
/// it again.
template <int N, class Records>
double StepAfter(const Records& records, size_t k) {
  const size_t count = records.size();
  return Distance<N>(records[k % count], records[(k + 1) % count]);
}

/// Whether some stretch of `steps` steps of the polygon through `records` is not surely shorter
/// than `distance`: where none is, no two points that many records apart or fewer lie farther
/// apart. One pass that keeps only the last stretch.
template <int N, class Records>
bool SomeStretchReaches(const Records& records, bool closed, size_t steps, double distance) {
  const size_t count = records.size();
  const size_t last = closed ? count - 1 + steps : count - 1;
  std::array<double, kNeighbourReach + 1> ring{};  // lengths from record 0 of the last records
  const size_t size = steps + 1;
  double length = 0.0;
  double longest = 0.0;
  for (size_t k = 1; k <= last; ++k) {
    length += StepAfter<N>(records, k - 1);
    ring[k % size] = length;
    if (k >= steps) longest = std::max(longest, length - ring[(k - steps) % size]);
  }
  return !SurelyWithin(longest, distance, length, last);
}

/// The length of the polygon through the points of a group, from its first record on. Two points
/// lie no farther apart than the polygon between them, so a stretch of it that is surely short
/// enough spares the distances of the records along it. A closed group's polygon goes round twice,
/// so that every stretch of up to one turn is the difference of two of its lengths.
template <int N>
class PolygonLength {
 public:
  template <class Records>
  PolygonLength(const Records& records, bool closed)
      : along_(closed ? 2 * records.size() : records.size(), 0.0) {
    for (size_t k = 1; k < along_.size(); ++k) {
      along_[k] = along_[k - 1] + StepAfter<N>(records, k - 1);
    }
  }

  /// Whether the records `from` and `to` >= `from` surely lie within `distance`; a closed
  /// group's records count on into its second turn.
  bool Within(size_t from, size_t to, double distance) const {
    return SurelyWithin(along_[to] - along_[from], distance, along_.back(), along_.size() - 1);
  }

 private:
  std::vector<double> along_;
};

}  // namespace

template <class P>
template <class Group>
double BSC_Fitter<P>::Scatter(const Group& group) const {
  const auto& records = group.Records;
  if (records.size() < 3) return 0.0;
  std::vector<double> scatter;
  scatter.reserve(records.size() - 2);
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    scatter.push_back(Distance<N>(records[i], AffinComb<N>(records[i - 1], 0.5, records[i + 1])));
  }
  const auto median = scatter.begin() + static_cast<std::ptrdiff_t>(scatter.size() / 2);
  std::nth_element(scatter.begin(), median, scatter.end());
  return std::isfinite(*median) ? *median : 0.0;
}

template <class P>
template <class Group>
typename BSC_Fitter<P>::Neighbours BSC_Fitter<P>::NeighboursIn(const Group& group) const {
  const auto& records = group.Records;
  const size_t count = records.size();
  const bool closed = this->Basis.GetClosed();
  Neighbours neighbours;
  if (group.KeepsParameters() || count < 2 || !RiseInOrder(records, DomainOf(this->Basis))) {
    return neighbours;
  }
  const size_t reach = std::min(kNeighbourReach, count - 1);
  // Where no stretch of the polygon over the search's reach passes the least far distance, no point
  // has a far neighbour: dense points cost this one pass, and no scatter.
  const double tolerance = group.Tolerance * this->DeviationScale;
  const double least = kFarNeighbour * tolerance;
  if (!SomeStretchReaches<N>(records, closed, reach, least)) return neighbours;
  // Points within the noise of each other may change places, also where it passes the tolerance,
  // which the scatter of a point from the middle of its neighbours tells.
  const double far = std::max(least, kFarScatter * Scatter(group));
  if (!(far > 0.0)) return neighbours;
  const PolygonLength<N> polygon(records, closed);
  const auto isFar = [&](size_t i, size_t j) {
    return IsMeasured(records[j].Kind) && Distance<N>(records[i], records[j]) > far;
  };
  neighbours.previous.assign(count, kNoRecord);
  neighbours.following.assign(count, kNoRecord);
  // The records from i on before `ahead`, and from `behind` on up to i, lie surely within `far` of
  // it; both only move on with i. A closed group's records count on into the polygon's second
  // turn, where those before the copy of i there lie.
  size_t ahead = 0;
  size_t behind = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsMeasured(records[i].Kind)) continue;
    const size_t last = closed ? i + reach : std::min(i + reach, count - 1);
    ahead = std::max(ahead, i + 1);
    while (ahead <= last && polygon.Within(i, ahead, far)) ++ahead;
    for (size_t j = ahead; j <= last; ++j) {
      if (isFar(i, j % count)) {
        neighbours.following[i] = j % count;
        break;
      }
    }
    const size_t copy = closed ? i + count : i;
    const size_t first = closed || i >= reach ? copy - reach : 0;
    behind = std::max(behind, first);
    while (behind < copy && !polygon.Within(behind, copy, far)) ++behind;
    for (size_t j = behind; j-- > first;) {
      if (isFar(i, j % count)) {
        neighbours.previous[i] = j % count;
        break;
      }
    }
  }
  return neighbours;
}

template <class P>
void BSC_Fitter<P>::FindNeighbours() {
  neighbours_.clear();
  ForEachGroup([&](const auto& group) { neighbours_.push_back(NeighboursIn(group)); },
               this->PointGroups(), this->TangentGroups());
  neighboursFound_ = true;
}

template <class P>
bool BSC_Fitter<P>::HoldsEnd(bool start) {
  this->Update();  // for the layout of the flats that the solve restored
  const ControlPointLayout& layout = this->CtrlPointLayout;
  const int count = static_cast<int>(this->NrCtrlPoints());
  return count > 0 && layout.Count() == count && layout.IsFixed(start ? 0 : count - 1);
}

template <class P>
template <class Group>
bool BSC_Fitter<P>::KeepInOrder(const Group& group, size_t first, const Neighbours& neighbours) {
  const auto& records = group.Records;
  const size_t count = records.size();
  const std::vector<size_t>& previous = neighbours.previous;
  const std::vector<size_t>& following = neighbours.following;
  if (count < 2 || previous.size() != count || following.size() != count) return false;
  double* const corrections = &this->ParamCorrections[first];
  const ParameterDomain domain = DomainOf(this->Basis);
  const double period = domain.Length();
  // On a closed curve a record's successor may lie one period on.
  const auto before = [&](double a, double b) {
    return domain.closed ? std::remainder(b - a, period) > 0.0 : a < b;
  };
  // An end point astray gives its end to the next record, which moves there (KeepEnds): the outlier
  // at the end, out of the equations, has no order to keep against it.
  const auto astray = [&](size_t k, double t) {
    return records[k].Kind == RecordKind::kOutlier && (t <= endsAt_.first || t >= endsAt_.second);
  };
  // Whether record i lies after record j (`after`) or before it, by `parameter`: neither where
  // they tie or one is NaN.
  const auto follows = [&](size_t i, size_t j, bool after, const auto& parameter) {
    return after ? before(parameter(j), parameter(i)) : before(parameter(i), parameter(j));
  };
  const auto present = [&](size_t i) { return records[i].Parameter; };
  const auto corrected = [&](size_t i) { return corrections[i]; };
  // Only a group in order has an order to keep: as every parametrization starts it, and as every
  // correction since has kept it.
  const auto misplaced = [&](size_t i, size_t j, bool after) {
    return j != kNoRecord && !astray(i, records[i].Parameter) &&
           !astray(j, records[j].Parameter) && follows(i, j, after, present);
  };
  for (size_t i = 0; i < count; ++i) {
    if (misplaced(i, previous[i], false) || misplaced(i, following[i], true)) return false;
  }
  // Records in order stay so. Records that tie, as the two ends of a closed group do where its
  // first point is not given again at its end, may part but not change places. A NaN is taken over
  // as it comes.
  const auto disordered = [&](size_t i, size_t j, bool after) {
    if (j == kNoRecord) return false;
    if (astray(i, records[i].Parameter) || astray(j, records[j].Parameter) ||
        astray(i, corrections[i]) || astray(j, corrections[j])) {
      return false;
    }
    for (const double t :
         {records[i].Parameter, records[j].Parameter, corrections[i], corrections[j]}) {
      if (std::isnan(t)) return false;
    }
    return follows(i, j, after, present) ? !follows(i, j, after, corrected)
                                         : follows(i, j, !after, corrected);
  };
  // Of two records out of order the one whose correction moves it farther keeps its parameter,
  // until all are in order. Each round holds back one more at least, and those held back are in
  // order, so the rounds end.
  bool held = false;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < count; ++i) {
      for (const bool after : {true, false}) {
        const size_t j = after ? previous[i] : following[i];
        if (!disordered(i, j, after)) continue;
        const double movedI = std::abs(corrections[i] - records[i].Parameter);
        const double movedJ = std::abs(corrections[j] - records[j].Parameter);
        const size_t back = movedI >= movedJ ? i : j;
        corrections[back] = records[back].Parameter;
        heldSlots_.push_back(first + back);
        changed = held = true;
      }
    }
  }
  return held;
}

template <class P>
bool BSC_Fitter<P>::KeepEnds() {
  if (this->EndSlots.empty()) return false;
  // The records that hold the ends go to where the curve ends, and stay: one that took over an end
  // from an outlier comes from inside. A foot of another record at an end of the curve, or beyond
  // it, is that of a point that the curve does not reach: its record stays where it was and pulls
  // the curve on.
  const double start = endsAt_.first;
  const double end = endsAt_.second;
  std::vector<double>& corrections = this->ParamCorrections;
  bool held = false;
  const auto visit = [&](const auto& record, size_t slot) {
    const double t = corrections[slot];
    // An end that the stage found at no record has no place to go to.
    const auto endAt = [&](double at) { return std::abs(at) == DBL_MAX ? record.Parameter : at; };
    // An outlier that gave its end away stays beyond the record that took it over.
    const bool past = record.Kind == RecordKind::kOutlier &&
                      (record.Parameter <= start || record.Parameter >= end);
    const double kept = slot == endSlots_.first          ? endAt(start)
                        : slot == endSlots_.second       ? endAt(end)
                        : past || t <= start || t >= end ? record.Parameter
                                                         : t;
    if (!(t == kept)) {
      corrections[slot] = kept;
      heldSlots_.push_back(slot);
      held = true;
    }
  };
  ForEachSlot(visit, this->PointGroups(), this->TangentGroups());
  return held;
}

template <class P>
bool BSC_Fitter<P>::MeasureHeldRecords() {
  // Tangent records have directions to judge, and a closed curve turns and shifts from period to
  // period: there the data terms measure.
  size_t points = 0;
  ForEachGroup([&](const auto& group) { points += group.Records.size(); }, this->PointGroups());
  if (this->Basis.GetClosed() || !(this->Flags & DataFlag::CurveValid)) return false;
  std::sort(heldSlots_.begin(), heldSlots_.end());
  if (!heldSlots_.empty() && heldSlots_.back() >= points) return false;
  auto held = heldSlots_.begin();
  size_t first = 0;
  for (auto& group : this->PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * this->DeviationScale;
    for (; held != heldSlots_.end() && *held < first + group.Records.size(); ++held) {
      auto& record = group.Records[*held - first];
      double t = record.Parameter;
      if (!this->TakesPart(t)) return false;
      const double distance = Distance<N>(record, this->Curve.Evaluate(t, 0).value);
      const double deviation = distance / tolerance;
      if (IsCounted(record.Kind) &&
          IsBeyondTolerance(deviation) != IsBeyondTolerance(record.Deviation)) {
        return false;
      }
      record.Distance = distance;
      record.Deviation = deviation;
    }
    first += group.Records.size();
  }
  return true;
}

template <class P>
bool BSC_Fitter<P>::ApplyParameterCorrections() {
  std::vector<double>& corrections = this->ParamCorrections;
  size_t expected = 0;
  ForEachGroup([&](const auto& group) { expected += group.Records.size(); }, this->PointGroups(),
               this->TangentGroups());
  if (expected != corrections.size()) return false;

  heldSlots_.clear();
  // The ends first, so that the order is kept among the corrections that stay.
  bool held = KeepEnds();
  size_t next = 0;
  if (!neighboursFound_) FindNeighbours();
  size_t index = 0;
  const auto order = [&](const auto& group) {
    if (index < neighbours_.size() && KeepInOrder(group, next, neighbours_[index])) held = true;
    ++index;
    next += group.Records.size();
  };
  ForEachGroup(order, this->PointGroups(), this->TangentGroups());

  const auto apply = [&](auto& record, size_t slot) { record.Parameter = corrections[slot]; };
  ForEachSlot(apply, this->PointGroups.Edit(), this->TangentGroups.Edit());
  return held;
}

template <class P>
void BSC_Fitter<P>::PrepareStage() {
  this->Update();
  if (!(this->Flags & DataFlag::ValidCurveSaved)) return;
  PointCurve& valid = this->ValidCurve;
  const KnotVector& knots = this->GetKnotVector();
  const bool keep = !valid.IsEmpty() && valid.GetClosed() == this->Closed() &&
                    valid.GetDegree() == static_cast<int>(this->Degree()) &&
                    valid.GetBase().GetNrBaseFunctions() <= static_cast<int>(this->NrCtrlPoints());
  if (keep) {
    KnotVector missing = knots;
    missing.Difference(valid.GetKnotVector());
    if (knots.size() == missing.size() + valid.GetKnotVector().size()) {
      for (const double t : missing.Values()) valid.InsertKnot(t, 1);
      // A knot outside the domain does not go in, and the curve then stays on other knots.
      if (valid.GetKnotVector() == knots) return;
    }
  }
  this->Flags &= ~DataFlag::ValidCurveSaved;
}

// The single fit.

template <class P>
bool BSC_Fitter<P>::FactorizeRegularised(Functional* smoothness) {
  // The weight of the last factorisation stays, for the solves that follow it.
  const auto factorize = [&](double weight) {
    systemWeight_ = weight;
    return FactorizeSystem(weight);
  };
  return stage_tuning::FactorizeRegularised(Regularise, smoothness ? &smoothness->weight : nullptr,
                                            RegularisationWeight, balance_, kCurveTuning,
                                            factorize);
}

template <class P>
void BSC_Fitter<P>::LowerRegularisation(Functional& smoothness) {
  if (this->IterationCount <= 1 || smoothness.weight == 0.0) {
    EvaluateDataFunctionals(false);
    return;
  }
  const double weight = smoothness.weight;
  const double before = this->SquaredDeviations;
  EvaluateDataFunctionals(false);
  double error = this->SquaredDeviations;
  int passes = 0;
  double& lambda = RegularisationWeight;
  while (before < error && passes < kCurveTuning.lowerRegularisationPasses) {
    lambda *= kRegularisationShrink;
    smoothness.weight = lambda;
    systemWeight_ = lambda;
    if (this->Debug) {
      const std::string kj = std::to_string(this->IterationCount) + "_" + std::to_string(passes);
      std::rename("/tmp/syss.txt", ("/tmp/syss_" + kj + ".txt").c_str());
      DumpSystem(("syst_" + kj).c_str(), "banded system matrix part\n", "\nright hand side\n");
    }
    ++passes;
    if (!FactorizeSystem(systemWeight_) || !SolveSystem()) break;
    EvaluateDataFunctionals(false);
    error = this->SquaredDeviations;
  }
  if (passes == 0 || !(error > before)) return;
  // Lowering did not help: solve with the whole smoothness weight instead.
  smoothness.weight = weight;
  systemWeight_ = std::abs(weight);
  if (FactorizeSystem(systemWeight_)) SolveSystem();
  EvaluateDataFunctionals(false);
}

template <class P>
void BSC_Fitter<P>::DumpSystem(const char* name, const char* title, const char* separator) const {
  std::ofstream dump("/tmp/" + std::string(name) + ".txt");
  dump << title;
  this->System.Output(dump, systemWeight_, separator);
}

template <class P>
bool BSC_Fitter<P>::SimpleFit() {
  if (this->Reporter.Callback) {
    ReportCounts();
    this->Reporter.ReportValue(kCurveNrCtrlPoints, this->NrCtrlPoints());
  }
  Functional* const smoothness = SmoothnessTerm();

  // Weak control points are fixed for this solve only, whatever its outcome.
  struct RestoreFlats {
    BSC_Fitter& fitter;
    ControlVector<Flat> saved;
    bool changed = false;
    ~RestoreFlats() {
      if (changed) fitter.CtrlPointFlats = std::move(saved);
    }
  } restore{*this, this->CtrlPointFlats()};
  if (this->SupportThreshold >= 0.0) restore.changed = FixWeakControlPoints();

  if (!AssembleSystem() || !FactorizeRegularised(smoothness) || !SolveSystem()) return false;
  if (this->Debug) {
    const std::string k = std::to_string(this->IterationCount);
    std::rename("/tmp/sysl.txt", ("/tmp/sysl_" + k + ".txt").c_str());
    std::rename("/tmp/syss.txt", ("/tmp/syss_" + k + ".txt").c_str());
    DumpSystem(("syst_" + k).c_str(), "total system:\nband_sys\n:", "\nrhs:\n");
  }
  if (smoothness) {
    LowerRegularisation(*smoothness);
    if (AdjustSmoothness) {
      const PointCurve before = this->Curve;
      if (!AdjustSmoothingWeight()) this->SetCurve(before);
    }
  }
  EvaluateDataFunctionals(true);
  this->ValidCurve = this->Curve;
  this->Flags |= DataFlag::ValidCurveSaved;
  return true;
}

// The linear system.

template <class P>
bool BSC_Fitter<P>::AssembleSystem() {
  if (!this->AllocateSystem()) return false;
  this->DeviationScale = 1.0;
  for (const auto& functional : Functionals) {
    if (functional->kind == Functional::kSmoothnessTerm) continue;
    functional->SetupSystem(*this);
    this->DeviationScale *= functional->scale;
  }
  if (Functional* smoothness = SmoothnessTerm()) smoothness->SetupSystem(*this);
  balance_ = {this->System.DataOverSmoothness()};
  return true;
}

template <class P>
bool BSC_Fitter<P>::FactorizeSystem(double weight) {
  systemWeight_ = weight;
  return this->System.Factorize(weight);
}

template <class P>
bool BSC_Fitter<P>::SolveSystem() {
  const auto solution = this->System.Solve();
  if (!solution) return false;
  const int dimension = static_cast<int>(this->Dim());
  const int count = static_cast<int>(this->NrCtrlPoints());
  ControlVector<P> points;
  points.Reserve(count);
  for (int i = 0; i < count; ++i) {
    points.Append(
        P(std::span<const double>(&(*solution)[static_cast<size_t>(i) * dimension], dimension)));
  }
  PointCurve curve(static_cast<int>(this->Degree()), this->GetKnotVector(), std::move(points));
  const P& shift = this->Shift();
  if (std::any_of(shift.begin(), shift.end(), [](double x) { return !(x == 0.0); })) {
    CurveTools::AddLinearDrift(curve, Vector<N>(shift));
  }
  this->Curve.swap(curve);
  this->Flags |= DataFlag::CurveValid;
  return true;
}

template <class P>
bool BSC_Fitter<P>::FixWeakControlPoints() {
  if (!(this->Flags & DataFlag::ValidCurveSaved)) return false;
  this->Update();
  const BSplineBase& base = this->Basis;
  const int count = static_cast<int>(this->NrCtrlPoints());
  const ControlPointLayout& layout = this->CtrlPointLayout;
  const PointCurve& valid = this->ValidCurve;
  if (!IsFittable(base) || layout.Count() != count || valid.GetControlVector().size() < count) {
    return false;
  }
  const std::vector<double> support = SupportMasses(base);
  std::vector<double> reach(count, 0.0);  // B: the tolerance weights of the records
  std::vector<double> mass(count, 0.0);   // C: the same times the squared basis values
  const int width = static_cast<int>(this->Degree()) + 1;
  std::vector<double> values(width);
  const double dimension = this->Dim();
  const auto add = [&](double t, double weight) {
    if (!this->TakesPart(t)) return;
    const BasisWindow window = base.EvalWindow(t, values.data());
    for (int k = 0; k < window.nrValues; ++k) {
      const int point = FloorMod(window.first + k, count);
      reach[point] += weight;
      mass[point] += values[k] * values[k] * weight;
    }
  };
  const auto records = [&](const auto& group) {
    for (const auto& record : group.Records) {
      if (IsActive(record.Kind)) add(record.Parameter, dimension / group.Tolerance);
    }
  };
  ForEachGroup(records, this->PointGroups(), this->TangentGroups());
  ForEachGroup(
      [&](const auto& group) {
        for (const auto& record : group.Records) {
          if (!IsActive(record.Kind)) continue;
          for (const double tolerance : group.Tolerance) add(record.Parameter, 1.0 / tolerance);
        }
      },
      this->FrameGroups());

  ControlVector<Flat> flats = this->CtrlPointFlats();
  if (flats.size() != count) flats = ControlVector<Flat>(count);
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    // Written so that NaN counts as supported.
    if (layout.IsFixed(i) || !(mass[i] <= this->SupportThreshold * support[i] * reach[i])) {
      continue;
    }
    P position = valid.GetControlVector().Stored(i);
    // A restricted control point is fixed inside its flat.
    layout.Project(i, std::span<double>(position.begin(), position.end()));
    flats.Set(i, Flat(position));
    changed = true;
  }
  if (changed) this->CtrlPointFlats = std::move(flats);
  return changed;
}

template class BSC_Fitter<Point<0>>;
template class BSC_Fitter<Point<2>>;
template class BSC_Fitter<Point<3>>;
template class BSC_Fitter<Point<6>>;

}  // namespace knotfit
