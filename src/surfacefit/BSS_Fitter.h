#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "fitting/DeviationStatistics.h"
#include "fitting/StageTuning.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_Functional.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/CoarseCorrections.h"

namespace knotfit {

/// The driver of a surface fit: solves, corrects parameters and inserts knots until the samples are
/// within tolerance, then smooths as far as the tolerances allow.
///
/// The data term and the smoothness term are assembled apart once per solve; every factorisation
/// forms data + weight * smoothness anew, so a trial weight leaves no trace in the next one.
class BSS_Fitter : public BSSF_Data {
 public:
  BSS_Fitter() = default;
  /// Drops the functionals from the last to the first.
  ~BSS_Fitter() override;

  /// Also drops the functionals and the knot inserter.
  void Clear() override;
  /// Drops the functionals from the last to the first.
  void ClearFunctionals();

  /// Both stages. True promises a finite surface that leaves at most OutlierPercentage of each
  /// group beyond tolerance. False also when the data cannot be fitted or the callback stops it.
  virtual bool Fit();

  /// The fitting stage, with knots inserted whenever the solves stop improving. Without a knot
  /// inserter it solves while the solves improve, and is true only if the groups came within
  /// their allowance.
  virtual bool FitInsertKnots();

  /// The fitting stage on the knots as they are, without queries to the callback.
  virtual bool FitFixedKnots();

  bool HasSmoothnessTerm() const override { return SmoothnessTerm() != nullptr; }

  /// One solve with its measurement. False if there is no system, a singular one, or a wild net.
  bool SimpleFit();
  /// The same, whatever the net: false only if there is no system or a singular one.
  bool Solve();

  /// The smoothing stage: seeks the weight at which the largest normalised deviation is `target`.
  /// Starts from |`startWeight`| if that is positive or no weight is known. Returns false, with the
  /// previous surface, when it finds no surface within tolerance. Never leaves a surface that
  /// puts a group beyond its allowance when the surface before did not.
  bool AdjustSmoothingWeightMax(double startWeight, double target);

  /// Seeks the weight that raises the data error by 15 %, on top of the weight of the last
  /// factorisation. After false the fitted surface is that of some trial, and the weight is 0.
  bool TuneSmoothingWeight();

  /// Fixes the control points that the samples hardly determine where the reference surface has
  /// them. Returns the constraints as they were, if that changed them.
  std::optional<ConstraintGrid> PrepareSystem();

  /// Factorises data term + `weight` * smoothness term. False when that is singular.
  bool FactorizeSystem(double weight);

  /// Makes the solution of the factorised system the fitted surface. False, leaving the surface,
  /// when there is no usable factorisation or the solution is not finite.
  bool UpdateControlPoints();

  /// Whether all control points are finite and within twice the data's radius of its centre.
  bool CheckControlNetWildness() const;
  /// The centre and radius that a net's wildness is judged against: the data's, widened over the
  /// control points that a solve holds fixed.
  struct Wildness {
    Point<3> centre{0.0, 0.0, 0.0};
    double radius = 0.0;
  };
  /// Whether all control points are finite and within twice the bound's radius of its centre.
  bool WithinWildness(const Wildness& bound) const;

  void EvaluateDataFunctionals(bool correct);
  /// The largest share, in percent, of a group's judged samples beyond tolerance.
  double MaxOutOfTolerancePercentage() const;
  void UpdateDeviationStatistics();

  /// Whether the corrected parameters leave the caller's triangles unfolded.
  bool CheckParameterCorrections() const;
  void ApplyParameterCorrections();

  /// `OutlierPercentage` within [0, 100]; 0 for NaN.
  double AllowedPercentage() const;

  /// The data term first, then at most one smoothness term.
  std::vector<std::unique_ptr<BSSF_Functional>> Functionals;
  std::unique_ptr<BSSF_KnotInserter> KnotInserter;

  bool TuneSmoothing = true;  ///< Tune the smoothness weight after every solve.
  bool Regularise = true;     ///< Add a little of the smoothness term to every solve.
  unsigned KnotsPerStep = 3;

  /// By Direction. The first solve that misses the tolerances with more than this ends the fit.
  std::array<unsigned, 2> MaxNrCtrlPoints = {50, 50};

  /// The small weight of the smoothness term that keeps the system regular.
  double RegularisationWeight = 0.0;

  DeviationStatistics DistanceStatistics;
  DeviationStatistics AngleStatistics;  ///< Its means are over all samples of a class.

 protected:
  /// Hooks: after each attempt to insert knots, and at the start of a fitting stage.
  virtual void KnotsInserted() {}
  virtual void IterationStarts() {}

 private:
  class SearchSubject;

  BSSF_Functional* SmoothnessTerm() const;
  bool Converged(double percentage) const { return percentage <= AllowedPercentage(); }
  /// The mean squared normalised deviation, of distances and angles.
  double DeviationMeasure() const;
  void ReportCounts();
  void ReportDeviations(double percentage) const;
  /// After a solve of the fitting stage: measures, reports, corrects (as far as CoarseCorrections
  /// lets it). Returns the percentage.
  double MeasureIteration();
  /// The smoothing stage, and the judgement of the surface that it leaves.
  bool Smooth();
  void BeginFittingStage(bool insertsKnots);
  bool HasTooManyCtrlPoints() const;

  /// Allocates the system and sets up the data terms and, unweighted, the smoothness term, and
  /// measures the one against the other.
  bool AssembleSystem(BSSF_Functional* smoothness);
  bool FactorizeRegularised(BSSF_Functional* smoothness);
  void LowerRegularisation(BSSF_Functional& smoothness);

  /// Factorises at `weight`, solves and measures. False, keeping the surface, when the system is
  /// singular or its solution not finite.
  bool Trial(double weight, bool correct);

  /// What a solve starts from besides the records and knots, so that a solve that the deferral of
  /// coarse corrections undoes can be made again as it would have been made without it.
  struct SolveStart {
    PointSurface reference;
    bool referenceValid = false;
    double regularisation = 0.0;
    double termWeight = 0.0;
    double dataError = 0.0;
  };
  SolveStart TakeSolveStart() const;
  void RestoreSolveStart(const SolveStart& start);
  /// What a trial of other knots changes, to be put back where the trial fails: the start of its
  /// solves, and what they leave.
  struct Settled {
    SolveStart start;
    std::vector<PointGroup> pointGroups;
    std::vector<NormalGroup> normalGroups;
    PointSurface fitted;
    std::vector<Point<2>> corrections;
    double maxDeviation = 0.0;
    double systemScale = 1.0;
    DeviationStatistics distances;
    DeviationStatistics angles;
    std::vector<std::array<double, 2>> terms;  ///< Weight and value of each functional.
    double factorizedWeight = 0.0;
    stage_tuning::TermBalance balance;
    bool stretchedInPass = false;
    bool stretchedLast = false;
  };
  Settled Settle() const;
  void Restore(Settled&& settled);

  /// Once the fitting stage has met the tolerances and keeps near the records between them: each
  /// direction that the insertions added knots to tries fewer knots spread evenly, and keeps the
  /// fewest that fit. True where it kept fewer. Where detail is even, halving spans reaches only
  /// widths of a power of two of the range, and the fit splits some spans where evenly spread
  /// knots would need none; and a knot that a coarse solve put into the direction that needed it
  /// least stays. The trials step down by one, two, four control points, and halve the last step
  /// once one fails; a trial that fails from the records' fitted parameters is made again from
  /// where the fitting stage began. A direction whose first trial fails keeps its knots, so that a
  /// fit whose knots lie where they do for a reason pays one trial, unless that trial came near:
  /// then it tries one control point fewer too. Each solve is asked of the host first; where it
  /// answers stop, the trials end with the net that fitted last and `stoppedInTrials_` set, and
  /// the fit ends stopped.
  bool SeekEvenKnots();
  /// Takes `stageStart_` as the fitting stage begins.
  void TakeStageStart();
  /// How well the records are fitted: the largest share of a group beyond tolerance, and the
  /// largest normalised distance and angle of any record, outliers included, or a floor.
  struct Reach {
    double percentage = 0.0;
    double distance = 1.0;
    double angle = 1.0;
  };
  Reach ReachOfFit() const;
  enum EvenKnotsTrial { kEvenKnotsFit, kEvenKnotsFail, kEvenKnotsStopped };
  /// Solves a few times on `count` evenly spread control points along `direction`, each solve
  /// asked of the host first, as every solve of the fitting stage is; fits where that comes within
  /// the allowance, leaves no record farther off than `reach` and keeps near the records between
  /// them. Stopped where the host asks to stop. `fromStart` puts the records back where the
  /// fitting stage began first; then `share` holds the largest share of a group beyond tolerance
  /// that a trial from the fitted parameters ended at, and this one ends after its first solve
  /// where that leaves more. Leaves in `share` the share of its last solve.
  EvenKnotsTrial FitsOnEvenKnots(Direction direction, int count, const Reach& reach, bool fromStart,
                                 double& share);

  /// Where the records lay as the fitting stage began, by slot, as shares of each direction's
  /// domain then (`stageDomains_`), and only with a knot inserter: where an even-knot trial starts
  /// again when the fitted parameters lead it astray. Single precision halves the copy, and a
  /// share rounded to a part in 1e7 of the domain is as good a start.
  std::vector<std::array<float, 2>> stageStart_;
  std::array<ParameterDomain, 2> stageDomains_;
  std::array<int, 2> startCounts_ = {0, 0};  ///< Of control points, as the fitting stage began.
  /// Whether the host asked to stop during the even-knot trials of this fitting stage.
  bool stoppedInTrials_ = false;
  std::array<bool, 2> startKnotsGiven_ = {false, false};  ///< Whether the knots were given, then.
  /// Whether the corrections were stretched along the edges (StretchAlongEdges) in this pass of
  /// knot insertion, which they are at most once, and whether in the last correction: the solve
  /// after it meets records that moved, and its deviations tell nothing of an improvement.
  bool stretchedInPass_ = false;
  bool stretchedLast_ = false;

  Wildness judgedWildness_;   ///< What the fitting stage judged its last net against.
  CoarseCorrections coarse_;  ///< What the stage's first, coarse surfaces may correct.
  /// Whether the last measure undid the deferral of coarse corrections
  /// (CoarseCorrections::kUndone).
  bool undoneDeferral_ = false;
  double factorizedWeight_ = 0.0;
  stage_tuning::TermBalance balance_;  ///< Of the system last assembled.
};

}  // namespace knotfit
