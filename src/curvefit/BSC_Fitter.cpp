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
#include "curvefit/BSCF_BetweenPoints.h"
#include "curvefit/BSCF_KnotRemoval.h"
#include "curves/CurveTools.h"
#include "fitting/BasisIntegrals.h"
#include "fitting/CorrectionPolicy.h"
#include "fitting/RecordGroup.h"
#include "fitting/Reseating.h"
#include "fitting/StageTuning.h"

namespace knotfit {

using namespace stage_tuning;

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
  return AllowedPercentageOf(this->OutlierPercentage);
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
  if (!fitted) KeepSolvedCurve();
  if (fitted) {
    if (progress.Callback) progress.Report(kCurveStageBegins, "Smoothing");
    this->Stage = FitStage::kSmoothing;
    AdjustSmoothingWeightMax(kCurveTuning.smoothingStart, kSmoothingTarget);
  }
  if (progress.Callback) progress.Report(kCurveFitEnds);
  return fitted;
}

template <class P>
void BSC_Fitter<P>::KeepSolvedCurve() {
  const PointCurve& curve = this->Curve;
  if (curve.IsEmpty() || curve.GetKnotVector() == this->GetKnotVector()) return;
  this->SetKnotVector(curve.GetKnotVector());
  // Knots come out only where the flats leave every control point free.
  if (!this->CtrlPointFlats().empty()) {
    this->CtrlPointFlats = ControlVector<Flat>(static_cast<int>(this->NrCtrlPoints()));
  }
}

template <class P>
double BSC_Fitter<P>::DeviationMeasure() const {
  return Deviations.FittedMeanSquare() + SecondDeviations.FittedMeanSquare();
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
    // The records whose corrections were refused are judged where they stay; the groups anew where
    // one of them then changes sides of its tolerance.
    if (!(this->Flags & DataFlag::CurveValid) || !corrections_.MeasureRefused(*this)) {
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
  this->Removals = KnotRemovals(this->GetKnotVector().Values());
  corrections_.BeginStage(*this);
  IterationStarts();
  RegularisationWeight = 0.0;
  this->IterationCount = 0;
  if (this->Reporter.Callback) this->Reporter.Report(kCurveStageBegins, "Fitting");
  this->Stage = FitStage::kFitting;
}

namespace {

/// Tells when passes of knot insertion stop bringing a fit near its tolerances any nearer: when,
/// since the last pass that gained, `kStallPasses` passes have gone by and the control points have
/// grown by `kStallGrowth`, or `kLongStall` passes have gone by whatever they grew. A pass gains
/// where the share of records beyond tolerance came lower than it had been, or the mean squared
/// deviation or the worst stray between points came below `kPassGain` times the least it had
/// before. A fit that gains nothing from half as many control points again, as where one point
/// stays just beyond tolerance or the curve strays where no knot can go, gains nothing from more:
/// it ends there rather than at its maximum of control points.
class PassProgress {
 public:
  static constexpr int kStallPasses = 6;
  static constexpr double kStallGrowth = 1.5;
  static constexpr double kPassGain = 0.97;
  /// A large fit grows by a few control points a pass, and half as many again takes it a hundred
  /// passes and more: a spiked outline near its tolerances, the same five records beyond them
  /// throughout, ran on from 340 to 509 control points. Of 362 fits of many shapes, none that
  /// converged went more than `kStallPasses` passes without a gain before it did.
  static constexpr int kLongStall = 2 * kStallPasses;
  /// Below this share of records beyond tolerance, in percent, a fit is near its tolerances.
  static constexpr double kNearPercentage = kInsertKnotsAbove;

  /// Takes the figures of a pass's last iteration, on `count` control points; false once the fit
  /// has stalled.
  bool Gains(unsigned count, double percentage, double deviation, double stray) {
    bool gained = percentage < percentage_;
    if (gained) percentage_ = percentage;
    for (auto [least, now] : {std::pair{&deviation_, deviation}, std::pair{&stray_, stray}}) {
      if (now < kPassGain * *least) gained = true;
      // Written so that a NaN leaves the least as it was.
      if (now < *least) *least = now;
    }
    // Far from its tolerances a fit takes many knots before its figures move, as where a shape
    // has many features, each of which takes a few; only near them does a pass count as stalled.
    if (gained || !(percentage < kNearPercentage)) {
      stalled_ = 0;
      gainedAt_ = count;
      return true;
    }
    ++stalled_;
    return stalled_ < kLongStall && (stalled_ < kStallPasses || count < kStallGrowth * gainedAt_);
  }

 private:
  double percentage_ = DBL_MAX;
  double deviation_ = DBL_MAX;
  double stray_ = DBL_MAX;
  int stalled_ = 0;
  unsigned gainedAt_ = 0;  ///< The control points of the last pass that gained.
};

}  // namespace

template <class P>
bool BSC_Fitter<P>::FitInsertKnots() {
  BeginFittingStage();
  const Progress& progress = this->Reporter;
  PassProgress passes;
  for (;;) {
    double percentage = 0.0;
    double improvement = kFirstImprovement;
    bool converged = false;
    bool takenOut = false;
    while ((takenOut || (percentage < kInsertKnotsAbove && improvement >= kLeastImprovement)) &&
           !converged) {
      ++this->IterationCount;
      if (progress.Callback && progress.Report(kCurveQueryContinue) == 0) return false;
      const double before = DeviationMeasure();
      if (!SimpleFit()) return false;
      percentage = MeasureIteration();
      // The corrections may have moved the records away from what a knot of this stage made: such
      // knots come out, and the curve is solved again on the knots that are left before it is
      // judged. Each comes out once, so this ends.
      takenOut = this->OptimizeParameters && TakeOutUnheldKnots(*this);
      if (takenOut) continue;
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
    const double stray = BSCF_BetweenPoints<P>::WorstStray(*this);
    if (!passes.Gains(this->NrCtrlPoints(), percentage, DeviationMeasure(), stray)) return false;
    const auto findStrays = [&](std::vector<std::pair<double, double>>& strays,
                                std::vector<std::pair<double, double>>& offShape) {
      BSCF_BetweenPoints<P>::Strays(*this, strays);
      BSCF_BetweenPoints<P>::OffShape(*this, offShape);
    };
    if (corrections_.SpaceGapsBeforeKnots(*this, percentage, stray, findStrays)) continue;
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
bool BSC_Fitter<P>::Converged(double percentage) const {
  // The curve between the points is judged last, as it costs the most.
  return !IsOverAllowance(percentage) && !IsBeyondTolerance(EndDeviation()) &&
         !IsBeyondTolerance(BSCF_BetweenPoints<P>::WorstStray(*this));
}

template <class P>
double BSC_Fitter<P>::MaxOutOfTolerancePercentage() const {
  return WorstOutOfTolerancePercentage(this->PointGroups(), this->TangentGroups(),
                                       this->FrameGroups());
}

template <class P>
void BSC_Fitter<P>::UpdateDeviationStatistics() {
  const ParameterDomain domain = this->Curve.GetDomain();
  // Summed in locals, which the compiler keeps apart from the records it writes.
  DeviationStatistics positions;
  DeviationStatistics directions;
  const auto readmit = [&](auto& record) {
    if (Readmit && record.Kind == RecordKind::kWatched &&
        (domain.closed || (domain.min < record.Parameter && record.Parameter < domain.max))) {
      record.Kind = RecordKind::kReadmitted;
    }
  };
  const auto counts = [this](int kind) {
    return IsCounted(kind) || (kind == RecordKind::kWatched && Readmit);
  };
  const auto pointsOf = [&](auto& group) {
    for (auto& record : group.Records) {
      if (!counts(record.Kind)) continue;
      readmit(record);
      positions.Add(record.Kind, record.Distance, record.Deviation);
    }
  };
  for (auto& group : this->PointGroups.Edit()) {
    if (!group.IsIgnored()) pointsOf(group);
  }
  for (auto& group : this->TangentGroups.Edit()) {
    if (group.IsIgnored()) continue;
    for (auto& record : group.Records) {
      if (!counts(record.Kind)) continue;
      readmit(record);
      positions.Add(record.Kind, record.Distance, record.Deviation);
      directions.Add(record.Kind, record.Angle, record.AngularDeviation);
    }
  }
  for (auto& group : this->FrameGroups.Edit()) {
    if (!group.IsIgnored()) pointsOf(group);
  }
  // The means of directions are taken over all records of their class.
  directions.active.count = positions.active.count;
  directions.readmitted.count = positions.readmitted.count;
  directions.all.count = positions.all.count;
  positions.Finish();
  directions.Finish();
  Deviations = positions;
  SecondDeviations = directions;
}

template <class P>
void BSC_Fitter<P>::EvaluateDataFunctionals(bool correct) {
  for (const auto& functional : Functionals) {
    if (functional->kind != Functional::kSmoothnessTerm) functional->Evaluate(*this, correct);
  }
  if (this->Stage == FitStage::kFitting) corrections_.FollowEnds(*this);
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
    return IsBeyondTolerance(BSCF_BetweenPoints<P>::WorstStray(*this));
  }
  return false;
}
template <class P>
double BSC_Fitter<P>::EndDeviation() const {
  return corrections_.EndDeviation(*this);
}

template <class P>
bool BSC_Fitter<P>::ApplyParameterCorrections() {
  return corrections_.Apply(*this);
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
  const bool sameKnots = valid.GetKnotVector() == base.GetKnotVector();
  const KnotVector averages = sameKnots ? KnotVector() : base.GetKnotAverages();
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    // Written so that NaN counts as supported.
    if (layout.IsFixed(i) || !(mass[i] <= this->SupportThreshold * support[i] * reach[i])) {
      continue;
    }
    // After knots came out the last solve lies on more knots than the present ones: the point is
    // fixed where that curve runs at the knot average of its basis function.
    P position = sameKnots ? valid.GetControlVector().Stored(i)
                           : valid.Evaluate(valid.GetDomain().Wrap(averages[i]), 0).value;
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
