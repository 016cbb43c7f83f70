#include "surfacefit/BSS_Fitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "core/Notify.h"
#include "core/Types.h"
#include "fitting/BasisIntegrals.h"
#include "fitting/RecordGroup.h"
#include "fitting/StageTuning.h"
#include "geometry/Point.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/CoarseCorrections.h"
#include "surfacefit/EdgeStretch.h"
#include "surfacefit/EvenKnots.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/KnotRemoval.h"
#include "surfacefit/OutlierRuns.h"
#include "surfacefit/StraysBetween.h"

namespace knotfit {

using namespace stage_tuning;

namespace {

// What the smoothness weight field holds after a lowering, relative to the regularisation before.
constexpr double kLoweredMarker = -0.9;

// A control point may lie at most this many data radii from the data centre.
constexpr double kWildness = 2.0;

// The search for fewer control points along a direction on even knots takes at most this many
// trials, each of at most this many solves: the fitted parameters are those of a surface that met
// the tolerances already, and a net that meets them does so within a few solves. Three trials
// left a scan of rings at 12 control points round the tube, tried from 15, where 9 and 10 fit; a
// quarter torus under Area fitted 9 round its tube on the fifth solve of a trial.
constexpr int kEvenKnotTrials = 5;
constexpr int kEvenKnotSolves = 5;
// In percent: a trial whose first solve leaves more of a group than this beyond tolerance ends
// there. Its solves bring the share down slowly from so far (a part tube: 41.8, 32.9, 28.3 %),
// where the even knots that fitted came to at most 8.2 % at their first solve, on part tubes and
// cones, scans, sectors of a torus and scattered and uneven heights alike.
constexpr double kHopelessShare = 10.0;
// In tolerances: how far a net of even knots may leave a record that the fit's own left nearer,
// the bound that the fit keeps between its records. A record within it is no stretch of records
// that a leaner net leaves out; at two tolerances a scattered set under Curvature kept 10 x 10,
// since 10 x 9 left a record 2.15 tolerances off where the fit's farthest was 2.10.
constexpr double kOutlierReach = kStrayTolerances;
// A callback that notes whether a stage reported its deviations, and answers every query with go
// on, as a fit without a callback does.
int NotesDeviations(void* reported, int code, const void*) {
  if (code == kSurfaceMeanDistance) *static_cast<bool*>(reported) = true;
  return 1;
}

}  // namespace

BSS_Fitter::~BSS_Fitter() { ClearFunctionals(); }

void BSS_Fitter::Clear() {
  BSSF_Data::Clear();
  ClearFunctionals();
  KnotInserter.reset();
}

void BSS_Fitter::ClearFunctionals() {
  while (!Functionals.empty()) Functionals.pop_back();
}

BSSF_Functional* BSS_Fitter::SmoothnessTerm() const {
  for (const auto& functional : Functionals) {
    if (functional->Kind == BSSF_Functional::kSmoothnessTerm) return functional.get();
  }
  return nullptr;
}

double BSS_Fitter::AllowedPercentage() const { return AllowedPercentageOf(OutlierPercentage); }

// The stages.

void BSS_Fitter::ReportCounts() {
  if (!Reporter.Callback) return;
  Update();
  Reporter.ReportValue(kSurfaceNrPoints, NrPointConstraints);
  Reporter.ReportValue(kSurfaceNrNormals, NrNormalConstraints);
}

bool BSS_Fitter::Fit() {
  // The knots of the data's range, not those of the start, are what the stages refine.
  Update();
  if (Reporter.Callback) {
    ReportCounts();
    Reporter.Report(kSurfaceFitBegins);
  }
  bool fitted = FitInsertKnots();
  if (fitted) {
    // A fit with a smoothness term tries fewer, even knots once its fitting stage has met the
    // tolerances, as one without does, but keeps them only where the smoothing stage leaves them
    // fitted, between the records too (Smooth).
    std::optional<Settled> inserted;
    if (HasSmoothnessTerm()) {
      Settled settled = Settle();
      if (SeekEvenKnots()) inserted = std::move(settled);
    }
    if (stoppedInTrials_) {
      fitted = false;
    } else if (!inserted) {
      fitted = Smooth();
    } else {
      // The host sees one smoothing stage: the trial's stage runs unheard, and is told only if its
      // surface stands, with the same reports it would have sent.
      bool reported = false;
      const Progress host = std::exchange(Reporter, Progress{NotesDeviations, &reported});
      fitted = Smooth();
      Reporter = host;
      if (fitted) {
        Reporter.Report(kSurfaceStageBegins, "Smoothing");
        if (reported) ReportDeviations(MaxOutOfTolerancePercentage());
      } else {
        Restore(std::move(*inserted));
        fitted = Smooth();
      }
    }
  }
  if (Reporter.Callback) Reporter.Report(kSurfaceFitEnds);
  return fitted;
}

bool BSS_Fitter::Smooth() {
  if (Reporter.Callback) Reporter.Report(kSurfaceStageBegins, "Smoothing");
  ++Iteration;
  Stage = FitStage::kSmoothing;
  AdjustSmoothingWeightMax(kSurfaceTuning.smoothingStart, kSmoothingTarget);
  // Without a term the fitting stage has judged the surface between its records already.
  const bool fitted = !HasSmoothnessTerm() || StraysBetweenRecords(*this).empty();
  // A surface that leaves a record far off where its neighbours put it has not followed them,
  // whatever the allowance of outliers.
  return fitted && !FarRecordsShowAShape(*this, true);
}

double BSS_Fitter::DeviationMeasure() const {
  return DistanceStatistics.all.deviation.meanSquare + AngleStatistics.all.deviation.meanSquare;
}

void BSS_Fitter::ReportDeviations(double percentage) const {
  if (!Reporter.Callback) return;
  Reporter.ReportValue(kSurfaceMeanDistance, DistanceStatistics.all.distance.mean);
  Reporter.ReportValue(kSurfaceMaxDistance, DistanceStatistics.all.distance.largest);
  Reporter.ReportValue(kSurfaceOutOfTolerance, percentage);
  Reporter.ReportValue(kSurfaceIteration, Iteration);
}

double BSS_Fitter::MeasureIteration() {
  const double percentage = MaxOutOfTolerancePercentage();
  UpdateDeviationStatistics();
  ReportDeviations(percentage);
  undoneDeferral_ = coarse_.Defer(*this, percentage) == CoarseCorrections::kUndone;
  if (CheckParameterCorrections() && OptimizeParameters) ApplyParameterCorrections();
  return percentage;
}

void BSS_Fitter::BeginFittingStage(bool insertsKnots) {
  UpdateRefSurface();
  // Taken before the first correction of the stage moves a record, so that a stage that needs
  // none keeps no copy.
  StartParameters = {};
  TakeStageStart();
  stoppedInTrials_ = false;
  HeldEdges = EdgesHeld(*this);
  for (const Direction d : kDirections) {
    startCounts_[d] = NrCtrlPoints(d);
    startKnotsGiven_[d] = Along(d).KnotVectorGiven;
    Removals[d] = KnotRemovals(Along(d).Knots().Values());
    Inserted[d].clear();
  }
  EdgeRecords = RecordsOnEdges(*this);
  stretchedInPass_ = stretchedLast_ = false;
  JudgesRuns = false;
  coarse_.Begin(insertsKnots);
  IterationStarts();
  RegularisationWeight = 0.0;
  Iteration = 0;
  if (Reporter.Callback) Reporter.Report(kSurfaceStageBegins, "Fitting");
  Stage = FitStage::kFitting;
}

bool BSS_Fitter::HasTooManyCtrlPoints() const {
  return NrCtrlPoints(kU) > static_cast<long long>(MaxNrCtrlPoints[kU]) ||
         NrCtrlPoints(kV) > static_cast<long long>(MaxNrCtrlPoints[kV]);
}

bool BSS_Fitter::FitInsertKnots() {
  BeginFittingStage(KnotInserter != nullptr);
  for (;;) {
    double percentage = 0.0;
    double improvement = kFirstImprovement;
    bool converged = false;
    stretchedInPass_ = false;
    while (percentage < kInsertKnotsAbove && improvement >= kLeastImprovement && !converged) {
      ++Iteration;
      if (Reporter.Callback && Reporter.Report(kSurfaceQueryContinue) == 0) return false;
      const double before = DeviationMeasure();
      const bool afterStretch = stretchedLast_;
      std::optional<SolveStart> start;
      if (coarse_.Deferring()) start = TakeSolveStart();
      if (!Solve()) return false;
      // A coarse net far from its records may throw a corner that none of them holds beyond the
      // data; the knots inserted next tame it. Only a surface within tolerance must be tame.
      const bool wild = !CheckControlNetWildness();
      judgedWildness_ = {DataCentre, DataRadius};
      percentage = MeasureIteration();
      // The corrections may have moved the rows away from the spans of a knot of this stage: such
      // knots come out, and the surface is solved again on the knots that are left before it is
      // judged. Each comes out once, so this ends.
      if (!undoneDeferral_ && OptimizeParameters && TakeOutUnheldKnots(*this)) {
        percentage = 0.0;
        improvement = kFirstImprovement;
        continue;
      }
      if (undoneDeferral_) {
        // The records have taken the corrections of the surface before: the same knots are solved
        // again on them, from where this solve started, before anything is judged.
        if (start) RestoreSolveStart(*start);
        percentage = 0.0;
        improvement = kFirstImprovement;
      } else if (stretchedLast_) {
        // The records that the stretch has just moved lie off the feet that this measure judged:
        // the solve after it judges them.
        improvement = kFirstImprovement;
      } else if (Converged(percentage)) {
        if (wild) return false;
        converged = true;
      } else if (wild) {
        if (!KnotInserter || HasTooManyCtrlPoints()) return false;
        break;
      } else {
        improvement = Iteration > 1 ? before / DeviationMeasure() : kFirstImprovement;
        // The solve after a stretch meets records that moved: the next one judges.
        if (afterStretch) {
          improvement = kFirstImprovement;
          percentage = 0.0;
        }
        if (HasTooManyCtrlPoints()) return false;
      }
    }
    // Records that lie beyond tolerance count only against the allowance of outliers, yet a run of
    // them along a feature that crosses the rows, or a record on a line of its neighbours, far from
    // the surface, shows a shape that it must follow: from then on such records are judged as no
    // outliers, and the fit takes knots for them. An edge record at the end of a line is judged
    // once the fit ends: the smoothing stage often brings such a record in, where knots for it in
    // this stage cost a fifth more control points.
    if (converged && FarRecordsShowAShape(*this, false)) {
      if (!KnotInserter) return false;
      JudgesRuns = true;
      converged = false;
    }
    if (converged) {
      // A surface within tolerance at its points may still bulge between its rows: it counts as
      // fitted only once it keeps near them there too, and fails where no knot can hold it. A
      // smoothness term is judged on the surface that its stage leaves, which it smooths there,
      // and tries fewer knots before that stage (Fit).
      if (HasSmoothnessTerm()) return true;
      const std::vector<Stray> strays = StraysBetweenRecords(*this);
      if (strays.empty()) {
        SeekEvenKnots();
        return !stoppedInTrials_;
      }
      Update();
      const bool inserted = InsertKnotsInto(*this, KnotsForStrays(*this, strays, KnotsPerStep));
      KnotsInserted();
      if (!inserted || HasTooManyCtrlPoints()) return false;
      continue;
    }
    if (!KnotInserter) {
      // Nothing but further solves can be tried, and only while they still improve. A NaN
      // improvement counts as none.
      if (!(improvement >= kLeastImprovement)) return false;
      continue;
    }
    Update();
    const bool atFeet = coarse_.SwapFeet(*this);
    const bool inserted = KnotInserter->RefineSurface(*this, KnotsPerStep);
    if (atFeet) coarse_.SwapFeet(*this);
    KnotsInserted();
    if (!inserted) return false;
  }
}

BSS_Fitter::SolveStart BSS_Fitter::TakeSolveStart() const {
  const BSSF_Functional* term = SmoothnessTerm();
  return {ReferenceSurface, ReferenceSurfaceValid, RegularisationWeight, term ? term->Weight : 0.0,
          DataError};
}

void BSS_Fitter::RestoreSolveStart(const SolveStart& start) {
  ReferenceSurface = start.reference;
  ReferenceSurfaceValid = start.referenceValid;
  RegularisationWeight = start.regularisation;
  if (BSSF_Functional* term = SmoothnessTerm()) term->Weight = start.termWeight;
  DataError = start.dataError;
}

bool BSS_Fitter::FitFixedKnots() {
  BeginFittingStage(false);
  double improvement = kFirstImprovement;
  for (;;) {
    const double before = DeviationMeasure();
    const bool afterStretch = stretchedLast_;
    ++Iteration;
    if (!SimpleFit()) return false;
    const double percentage = MeasureIteration();
    // As in FitInsertKnots, the solve after a stretch judges the records that it moved, and its
    // deviations tell nothing of an improvement.
    if (stretchedLast_) continue;
    if (Converged(percentage)) return true;
    if (afterStretch) continue;
    improvement = Iteration > 1 ? before / DeviationMeasure() : kFirstImprovement;
    if (!(improvement >= kLeastImprovement)) return false;
  }
}

// Fewer, even knots.

BSS_Fitter::Settled BSS_Fitter::Settle() const {
  Settled settled{
      TakeSolveStart(),  PointGroups, NormalGroups,       FittedSurface,   ParameterCorrections,
      MaxDeviation,      SystemScale, DistanceStatistics, AngleStatistics, {},
      factorizedWeight_, balance_,    stretchedInPass_,   stretchedLast_};
  for (const auto& functional : Functionals) {
    settled.terms.push_back({functional->Weight, functional->Value});
  }
  return settled;
}

void BSS_Fitter::Restore(Settled&& settled) {
  PointGroups = std::move(settled.pointGroups);
  NormalGroups = std::move(settled.normalGroups);
  DropSampleCache();
  SetSurface(settled.fitted);
  RestoreSolveStart(settled.start);
  ParameterCorrections = std::move(settled.corrections);
  MaxDeviation = settled.maxDeviation;
  SystemScale = settled.systemScale;
  DistanceStatistics = settled.distances;
  AngleStatistics = settled.angles;
  for (std::size_t i = 0; i < Functionals.size() && i < settled.terms.size(); ++i) {
    Functionals[i]->Weight = settled.terms[i][0];
    Functionals[i]->Value = settled.terms[i][1];
  }
  factorizedWeight_ = settled.factorizedWeight;
  balance_ = settled.balance;
  stretchedInPass_ = settled.stretchedInPass;
  stretchedLast_ = settled.stretchedLast;
}

void BSS_Fitter::TakeStageStart() {
  stageStart_.clear();
  if (!KnotInserter) return;
  for (const Direction d : kDirections) stageDomains_[d] = Along(d).Domain();
  stageStart_.reserve(NrSlots());
  ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      std::array<float, 2> share = {0.0F, 0.0F};
      for (const Direction d : kDirections) {
        const ParameterDomain& domain = stageDomains_[d];
        const double length = domain.Length();
        if (length > 0.0) {
          share[d] = static_cast<float>((domain.Wrap(record.Parameter[d]) - domain.min) / length);
        }
      }
      stageStart_.push_back(share);
    }
  });
}

bool BSS_Fitter::SeekEvenKnots() {
  // Constraints are laid out on the knots as they are, and a fit without an inserter keeps its
  // caller's knots.
  if (!KnotInserter || ConstraintsInForce()) return false;
  bool fewer = false;
  const Reach reach = ReachOfFit();
  for (const Direction d : kDirections) {
    // Knots that the caller laid out, or that no insertion added to, are no halver's choice.
    // Knots that halving left even are tried too: a knot that a coarse solve put into the
    // direction that needed it least stays there, as into the height of a scan of rings, where
    // the one span of the height sums the deviation of every record.
    if (startKnotsGiven_[d] || NrCtrlPoints(d) <= startCounts_[d]) continue;
    const int start = NrCtrlPoints(d);
    const int degree = Along(d).Degree();
    int fits = start;
    int fails = degree;
    int step = 1;
    bool failed = false;
    bool passing = false;
    for (int trial = 0; trial < kEvenKnotTrials && fails + 1 < fits; ++trial) {
      const int count = failed ? fails + (fits - fails) / 2 : std::max(fits - step, fails + 1);
      Settled settled = Settle();
      double share = 0.0;
      EvenKnotsTrial outcome = FitsOnEvenKnots(d, count, reach, false, share);
      double nearest = share;
      // Where the fit's parameters lead the trial's solves astray, the parameters that the stage
      // began from may not: they owe nothing to the knots that the fit inserted.
      if (outcome == kEvenKnotsFail && !StartParameters.empty()) {
        Restore(std::move(settled));
        settled = Settle();
        outcome = FitsOnEvenKnots(d, count, reach, true, share);
        nearest = std::min(nearest, share);
      }
      if (outcome == kEvenKnotsFit) {
        fits = count;
        step *= 2;
        fewer = true;
        passing = false;
        continue;
      }
      Restore(std::move(settled));
      // A host that asks to stop is asked nothing more, and the fit ends stopped, as a stop in the
      // fitting stage ends it; the records and the net are those that fitted last.
      if (outcome == kEvenKnotsStopped) {
        stoppedInTrials_ = true;
        return fewer;
      }
      if (passing) break;
      fails = count;
      failed = true;
      // A direction whose first trial fails, yet comes near (below the share at which the fitting
      // stage inserts knots rather than solve again), tries one count fewer before it keeps its
      // knots: near the allowance the share beyond tolerance need not fall as control points are
      // added. A bulged elliptic tube with normals stayed at 1.02 % (0.5 allowed) with one control
      // point fewer round it, and fitted at once, at 0.19 %, with two fewer.
      if (count == start - 1 && count - 1 > degree && nearest < kInsertKnotsAbove) {
        fails = degree;
        failed = false;
        step = 2;
        passing = true;
      }
    }
  }
  return fewer;
}

BSS_Fitter::Reach BSS_Fitter::ReachOfFit() const {
  return {MaxOutOfTolerancePercentage(),
          std::max(DistanceStatistics.all.deviation.largest, kOutlierReach),
          std::max(AngleStatistics.all.deviation.largest, kOutlierReach)};
}

BSS_Fitter::EvenKnotsTrial BSS_Fitter::FitsOnEvenKnots(Direction direction, int count,
                                                       const Reach& reach, bool fromStart,
                                                       double& share) {
  const PointSurface fitted = FittedSurface;
  RestoreKnotVector(direction, EvenKnots(Along(direction), count));
  const double bar = share;
  if (fromStart && stageStart_.size() == NrSlots()) {
    std::size_t next = 0;
    ForEachGroup([&](auto& group) {
      if (group.IsIgnored()) return;
      for (auto& record : group.Records) {
        const std::array<float, 2>& share = stageStart_[next++];
        for (const Direction d : kDirections) {
          const ParameterDomain& domain = stageDomains_[d];
          record.Parameter[d] = domain.min + static_cast<double>(share[d]) * domain.Length();
        }
      }
    });
    DropSampleCache();
  }
  SurfaceValid = false;
  ReferenceSurfaceValid = false;
  bool held = false;
  // The edges were stretched, where they needed it, on the way to the knots that fitted.
  stretchedInPass_ = true;
  share = 0.0;
  for (int solve = 0; solve < kEvenKnotSolves; ++solve) {
    if (Reporter.Callback && Reporter.Report(kSurfaceQueryContinue) == 0) return kEvenKnotsStopped;
    const double before = DeviationMeasure();
    const double shareBefore = share;
    ++Iteration;
    if (!Solve()) return kEvenKnotsFail;
    // A trial's first solve holds no weak control point, as it has no surface on its knots to hold
    // them at: it is judged as wild only beyond the bound that judged the net of the fit too, which
    // covers the weak control points that the fit held. Where it is wild all the same, it is made
    // again holding them where the fitted surface has them, taken onto the trial's knots, as each
    // later solve holds them where the one before left them: a cap of a sphere on its best plane
    // solved 8.7 and 17.9 radii wild without. Only then: held so on every first solve, a rounded V
    // with an empty corner kept 8 x 5 where 8 x 4 fits.
    if (!WithinWildness(judgedWildness_) && !CheckControlNetWildness()) {
      if (solve > 0 || held) return kEvenKnotsFail;
      ReferenceSurface = OnOtherKnots(fitted, direction, Along(direction).Base);
      ReferenceSurfaceValid = !ReferenceSurface.IsEmpty();
      if (!ReferenceSurfaceValid) return kEvenKnotsFail;
      held = true;
      solve = -1;
      continue;
    }
    // Within the allowance, as the knots that fitted, but none farther off than the farthest
    // there or kOutlierReach: the allowance is for stray records, not for a leaner net to leave
    // a stretch of them out.
    share = MeasureIteration();
    if (Converged(share)) {
      const Reach reached = ReachOfFit();
      const bool fits = reached.distance <= reach.distance && reached.angle <= reach.angle &&
                        !FarRecordsShowAShape(*this, true) && StraysBetweenRecords(*this).empty();
      return fits ? kEvenKnotsFit : kEvenKnotsFail;
    }
    // From the stage's start the trial goes on only where its first solve left no more records
    // beyond tolerance than the trial from the fit's parameters did at its end: where the start
    // leads to the knots, it does so at once (part cones and tubes fitted in one or two solves),
    // and the solves of the trials are the most of a term fit's time.
    if (solve == 0 && (!(share <= kHopelessShare) || (fromStart && !(share <= bar)))) {
      return kEvenKnotsFail;
    }
    // A solve that hardly lowers the mean square may still bring records within tolerance: on a
    // quarter torus a trial of 11 control points round the tube took the share beyond it from
    // 0.655 to 0.509 % (0.5 allowed) while the mean square fell only 1.155 times, and fitted on
    // the next solve. The trial goes on while either falls clearly, within the same solves.
    if (solve > 0 && !(before / DeviationMeasure() >= kLeastImprovement) &&
        !(shareBefore / share >= kLeastImprovement)) {
      return kEvenKnotsFail;
    }
  }
  return kEvenKnotsFail;
}

// Measuring.

double BSS_Fitter::MaxOutOfTolerancePercentage() const {
  return WorstOutOfTolerancePercentage(PointGroups, NormalGroups);
}

void BSS_Fitter::UpdateDeviationStatistics() {
  DistanceStatistics = {};
  AngleStatistics = {};
  for (const auto& group : PointGroups) {
    if (group.IsIgnored()) continue;
    for (const auto& record : group.Records) {
      DistanceStatistics.Add(record.Kind, record.Distance, record.Deviation);
    }
  }
  for (const auto& group : NormalGroups) {
    if (group.IsIgnored()) continue;
    for (const auto& record : group.Records) {
      DistanceStatistics.Add(record.Kind, record.Distance, record.Deviation);
      AngleStatistics.Add(record.Kind, record.Angle, record.AngularDeviation);
    }
  }
  // The means of angles are taken over all samples of a class, points included.
  AngleStatistics.active.count = DistanceStatistics.active.count;
  AngleStatistics.readmitted.count = DistanceStatistics.readmitted.count;
  AngleStatistics.all.count = DistanceStatistics.all.count;
  DistanceStatistics.Finish();
  AngleStatistics.Finish();
}

void BSS_Fitter::EvaluateDataFunctionals(bool correct) {
  for (const auto& functional : Functionals) {
    if (functional->Kind != BSSF_Functional::kSmoothnessTerm) functional->Evaluate(*this, correct);
  }
}

void BSS_Fitter::ApplyParameterCorrections() {
  // The corrections belong to the records of the groups as they were measured; any other number
  // of them is stale.
  if (ParameterCorrections.empty() || ParameterCorrections.size() != NrSlots()) return;
  if (Stage == FitStage::kFitting && StartParameters.empty()) StartParameters = StartPlaces(*this);
  StretchOntoEdges(*this);
  // Far from the tolerances the corrections of edge records come and go with the crude surface:
  // stretched after them there, clean scans took two fifths more control points, or failed. Once a
  // pass at most, so that the stretch and the corrections that undo it cannot take turns forever.
  stretchedLast_ = Stage == FitStage::kFitting && !stretchedInPass_ &&
                   MaxOutOfTolerancePercentage() < kInsertKnotsAbove && StretchAlongEdges(*this);
  stretchedInPass_ = stretchedInPass_ || stretchedLast_;
  std::size_t next = 0;
  ForEachGroup([&](auto& group) {
    if (group.IsIgnored()) return;
    for (auto& record : group.Records) record.Parameter = ParameterCorrections[next++];
  });
  // The samples' bases were evaluated at the old parameters.
  DropSampleCache();
}

// The single solve.

bool BSS_Fitter::AssembleSystem(BSSF_Functional* smoothness) {
  if (!AllocateSystem()) return false;
  SystemScale = 1.0;
  for (const auto& functional : Functionals) {
    if (functional->Kind == BSSF_Functional::kSmoothnessTerm) continue;
    functional->SetupSystem(*this);
    SystemScale *= functional->Scale;
  }
  // Unweighted, once per solve; each factorisation chooses its weight.
  if (smoothness) smoothness->SetupSystem(*this);
  balance_ = {System.DataOverSmoothness()};
  return true;
}

bool BSS_Fitter::FactorizeSystem(double weight) {
  factorizedWeight_ = weight;
  return System.Factorize(weight);
}

bool BSS_Fitter::UpdateControlPoints() {
  const auto solution = System.Solve();
  if (!solution) return false;
  const int nU = NrCtrlPoints(kU);
  const int nV = NrCtrlPoints(kV);
  if (solution->size() != static_cast<std::size_t>(nU) * nV * 3) return false;
  ControlNet<Point<3>> net(nU, nV);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const double* p = &(*solution)[(static_cast<std::size_t>(i) * nV + j) * 3];
      net(i, j) = Point<3>{p[0], p[1], p[2]};
    }
  }
  const FitDirection& u = Along(kU);
  const FitDirection& v = Along(kV);
  PointSurface surface(u.Degree(), v.Degree(), u.Knots(), v.Knots(), std::move(net));
  FittedSurface.swap(surface);
  SurfaceValid = true;
  return true;
}

bool BSS_Fitter::CheckControlNetWildness() const {
  if (WithinWildness({DataCentre, DataRadius})) return true;
  Notify("CheckControlNetWildness", kWarning, ": controlnet too wild");
  return false;
}

bool BSS_Fitter::WithinWildness(const Wildness& bound) const {
  const auto& net = FittedSurface.GetControlNet();
  const double limit = kWildness * bound.radius;
  for (int i = 0; i < net.dim(kU); ++i) {
    for (int j = 0; j < net.dim(kV); ++j) {
      // Written as a negation, so that a control point that is not finite is wild.
      if (!(Distance(net(i, j), bound.centre) <= limit)) return false;
    }
  }
  return true;
}

bool BSS_Fitter::FactorizeRegularised(BSSF_Functional* smoothness) {
  return stage_tuning::FactorizeRegularised(Regularise, smoothness ? &smoothness->Weight : nullptr,
                                            RegularisationWeight, balance_, kSurfaceTuning,
                                            [&](double weight) { return FactorizeSystem(weight); });
}

void BSS_Fitter::LowerRegularisation(BSSF_Functional& smoothness) {
  const double w = smoothness.Weight;
  if (Iteration <= 1 || w == 0.0) {
    EvaluateDataFunctionals(false);
    return;
  }
  const double before = DataError;
  EvaluateDataFunctionals(false);
  if (!(DataError > before)) return;
  double& lambda = RegularisationWeight;
  for (int pass = 0; pass < kSurfaceTuning.lowerRegularisationPasses && DataError > before;
       ++pass) {
    // The weight field keeps what the lowering asked of it; the tuning reads it as a marker.
    smoothness.Weight = kLoweredMarker * lambda;
    lambda *= kRegularisationShrink;
    if (!FactorizeSystem(lambda) || !UpdateControlPoints()) break;
    EvaluateDataFunctionals(false);
  }
  if (!(DataError > before)) return;
  // Lowering did not help: solve with the smoothness term's own weight instead.
  smoothness.Weight = w;
  if (FactorizeSystem(std::abs(w))) UpdateControlPoints();
  EvaluateDataFunctionals(false);
}

bool BSS_Fitter::Solve() {
  if (Reporter.Callback) {
    ReportCounts();
    Reporter.ReportValue(kSurfaceNrCtrlPointsU, static_cast<unsigned>(NrCtrlPoints(kU)));
    Reporter.ReportValue(kSurfaceNrCtrlPointsV, static_cast<unsigned>(NrCtrlPoints(kV)));
  }
  BSSF_Functional* const smoothness = SmoothnessTerm();

  // Weak control points are fixed for this solve only, whatever its outcome.
  struct RestoreConstraints {
    BSS_Fitter& fitter;
    std::optional<ConstraintGrid> saved;
    void operator()() {
      if (saved) fitter.SetConstraints(std::move(*saved));
      saved.reset();
    }
    ~RestoreConstraints() { (*this)(); }
  } restore{*this, SupportThreshold >= 0.0 ? PrepareSystem() : std::nullopt};

  if (!AssembleSystem(smoothness) || !FactorizeRegularised(smoothness) || !UpdateControlPoints()) {
    return false;
  }
  if (smoothness) {
    LowerRegularisation(*smoothness);
    if (TuneSmoothing) {
      const PointSurface before = FittedSurface;
      if (!TuneSmoothingWeight()) SetSurface(before);
    }
  }
  EvaluateDataFunctionals(true);
  restore();
  ReferenceSurface = FittedSurface;
  ReferenceSurfaceValid = true;
  return true;
}

bool BSS_Fitter::SimpleFit() { return Solve() && CheckControlNetWildness(); }

// The support test.

std::optional<ConstraintGrid> BSS_Fitter::PrepareSystem() {
  if (!ReferenceSurfaceValid) return std::nullopt;
  Update();
  const FitDirection& u = Along(kU);
  const FitDirection& v = Along(kV);
  const int nU = u.NrCtrlPoints;
  const int nV = v.NrCtrlPoints;
  const auto& reference = ReferenceSurface.GetControlNet();
  if (!u.CanBeFitted() || !v.CanBeFitted() || reference.dim(kU) != nU || reference.dim(kV) != nV) {
    return std::nullopt;
  }
  const std::vector<double> massU = SupportMasses(u.Base);
  const std::vector<double> massV = SupportMasses(v.Base);

  // Tangents are those of the fitted surface as it is now.
  if (SurfaceValid && !NormalGroups.empty()) DropTangents();
  const SampleCache& samples = Samples();
  const std::size_t count = static_cast<std::size_t>(nU) * nV;
  // Per control point, the samples reaching it and the sum of their squared basis products; a
  // tangent row adds its squared slope products, scaled as the rows weigh tangents against
  // positions, and is judged against the mass of the slopes.
  std::vector<double> reach(count, 0.0);
  std::array<std::vector<double>, 2> slopeReach;
  std::vector<double> weight(count, 0.0);
  const int orderU = samples.Order(kU);
  const int orderV = samples.Order(kV);
  ForEachUsableRecord([&](const auto& group, const auto& record, std::size_t slot) {
    const SampleCache::Window wu = samples.WindowOf(slot, kU);
    const SampleCache::Window wv = samples.WindowOf(slot, kV);
    // The squared ratio of a tangent row's weight to a position's, by direction.
    std::array<double, 2> ratio = {0.0, 0.0};
    if constexpr (kHasNormal<decltype(record)>) {
      if (SurfaceValid) {
        for (const Direction d : kDirections) {
          ratio[d] = group.Tolerance *
                     BSSF_FN_LsqDistance::TangentWeight(group.Tolerance, group.AngularTolerance,
                                                        samples.TangentOf(slot, d).length);
          if (ratio[d] > 0.0 && slopeReach[d].empty()) slopeReach[d].assign(count, 0.0);
        }
      }
    }
    const double* slopesU = ratio[kU] > 0.0 ? samples.SlopesOf(slot, kU) : nullptr;
    const double* slopesV = ratio[kV] > 0.0 ? samples.SlopesOf(slot, kV) : nullptr;
    for (int a = 0; a < orderU; ++a) {
      const double nu = wu.values[a];
      const double slopeU = slopesU ? slopesU[a] : 0.0;
      const int i = FloorMod(wu.first + a, nU);
      for (int b = 0; b < orderV; ++b) {
        const double nv = wv.values[b];
        const double slopeV = slopesV ? slopesV[b] : 0.0;
        const std::size_t k = static_cast<std::size_t>(i) * nV + FloorMod(wv.first + b, nV);
        reach[k] += 1.0;
        weight[k] += nu * nu * nv * nv;
        if (slopesU) {
          slopeReach[kU][k] += ratio[kU];
          weight[k] += ratio[kU] * slopeU * slopeU * nv * nv;
        }
        if (slopesV) {
          slopeReach[kV][k] += ratio[kV];
          weight[k] += ratio[kV] * nu * nu * slopeV * slopeV;
        }
      }
    }
  });
  const std::vector<double> slopeMassU =
      slopeReach[kU].empty() ? std::vector<double>() : SupportMasses(u.Base, 1);
  const std::vector<double> slopeMassV =
      slopeReach[kV].empty() ? std::vector<double>() : SupportMasses(v.Base, 1);
  // What samples spread evenly would weigh, with the same reach.
  const auto expected = [&](int i, int j, std::size_t k) {
    double mass = massU[i] * massV[j] * reach[k];
    if (!slopeReach[kU].empty()) mass += slopeMassU[i] * massV[j] * slopeReach[kU][k];
    if (!slopeReach[kV].empty()) mass += massU[i] * slopeMassV[j] * slopeReach[kV][k];
    return mass;
  };

  std::optional<ConstraintGrid> grid;
  bool changed = false;
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * nV + j;
      if (!(weight[k] <= SupportThreshold * expected(i, j, k))) continue;
      // A grid of a stale size counts as empty; it is copied only once a point is fixed.
      if (!grid) grid = ConstraintsInForce() ? Constraints() : ConstraintGrid(nU, nV);
      AffinSpace<3>& flat = (*grid)(i, j);
      if (flat.Grade() == 1) continue;
      const Point<3>& position = reference(i, j);
      flat = std::isnan(position[0]) ? AffinSpace<3>() : AffinSpace<3>(position);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::optional<ConstraintGrid> saved = Constraints();
  SetConstraints(std::move(*grid));
  return saved;
}

}  // namespace knotfit
