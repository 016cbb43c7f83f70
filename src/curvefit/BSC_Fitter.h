#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "curvefit/BSCF_Data.h"
#include "curvefit/BSCF_Functional.h"
#include "curvefit/BSCF_KnotInserter.h"
#include "fitting/CorrectionPolicy.h"
#include "fitting/DeviationStatistics.h"
#include "fitting/StageTuning.h"

namespace knotfit {

/// The engine of a curve fit over points of type P.
///
/// A fit has two stages. The fitting stage solves, measures, corrects the parameters and inserts
/// knots until every group is within its allowance of outliers. The smoothing stage then raises the
/// weight of the smoothness term as far as the tolerances allow.
///
/// The data terms and the smoothness term are assembled apart, and each factorisation forms data +
/// weight * smoothness anew; `systemWeight_` is the weight of the system last factorised.
template <class P>
class BSC_Fitter : public BSCF_Data<P> {
 public:
  using Data = BSCF_Data<P>;
  using typename Data::Flat;
  using typename Data::PointCurve;
  using Functional = BSCF_Functional<P>;
  static constexpr int N = P::kDim;

  /// Values of a functional's `kind` beside those of BSCF_Functional: a smoothness term whose
  /// weight the smoothing stage has settled.
  static constexpr int kSettledSmoothness = 1;

  BSC_Fitter();
  ~BSC_Fitter() override;

  /// Also drops the functionals and the knot inserter.
  void Clear() override;

  /// A fitting stage on the present knots, without knot insertion and without the query. True when
  /// the groups came within their allowance before the improvement stalled.
  virtual bool FitFixedKnots();
  /// The fitting stage with knot insertion. True when every group came within its allowance.
  virtual bool FitInsertKnots();
  /// The fitting stage, and after its success the smoothing stage. Returns the first one's result.
  virtual bool Fit();
  /// Puts the data back on the knots of the current curve, the last one solved, where knots came
  /// out after it: a stage that ends before its next solve, failed or cancelled, then leaves one
  /// curve, whose knots, count and control points agree.
  void KeepSolvedCurve();
  /// Called after every pass of knot insertion.
  virtual void KnotsInserted() {}
  /// Called once at the start of each fitting stage.
  virtual void IterationStarts() {}

  /// One least-squares solve on the present knots, regularised by a small multiple of the
  /// smoothness term. True when it produced a new current and valid curve.
  bool SimpleFit();

  // Measuring.
  /// The largest share, in percent, of a group's judged records beyond tolerance.
  double MaxOutOfTolerancePercentage() const;
  /// Fills `Deviations` and `SecondDeviations` from the records.
  void UpdateDeviationStatistics();
  /// Evaluates every data term; with `correct`, at the projections of the records.
  void EvaluateDataFunctionals(bool correct);
  /// Gives every record of the groups not ignored its corrected parameter, but for those that
  /// the correction policy refuses (CorrectionPolicy::Apply). True when it refused one.
  bool ApplyParameterCorrections();
  /// Brings the valid curve onto the present knots, or drops it.
  void PrepareStage();
  /// Starts the fitting stage: the valid curve on the present knots, no regularisation, no
  /// iterations yet, and the stage's report.
  void BeginFittingStage();

  // The linear system.
  /// Fixes, at the valid curve, control points that the records hardly reach: at its control
  /// points, or, where knots came out since it was solved, where it runs at the knot averages of
  /// the present basis. True when it changed a flat.
  bool FixWeakControlPoints();
  /// Allocates the system and sets up every data term and, at weight 1, the smoothness term, and
  /// measures the one against the other.
  bool AssembleSystem();
  /// Factorises data + weight * smoothness. False when that is singular.
  bool FactorizeSystem(double weight);
  /// Makes the solution of the last factorisation the current curve. False, keeping the curve,
  /// when that factorisation failed or the solution is not finite.
  bool SolveSystem();

  // The smoothness weight.
  /// After a solve, moves the smoothness weight so that smoothing costs a bounded share of data
  /// error. False when even the smallest weight tried costs too much; the smoothing is then off.
  bool AdjustSmoothingWeight();
  /// The smoothing stage: drives the largest normalised deviation towards `target` from below. `a`
  /// is the start weight when positive or when the term has none; true unless allocation failed or
  /// a given weight made the fit worse.
  bool AdjustSmoothingWeightMax(double a, double target);

  /// Whether the point group of index `group`, counted through all point groups, keeps the fit
  /// from converging, by the test of the fitting stage: more of its judged records beyond
  /// tolerance than its allowance, one of its records of EndSlots beyond tolerance, or the curve
  /// straying between the points of any group, whose bound grows with every group's tolerance. An
  /// ignored group never does. Relaxation loosens the tolerances of these groups.
  bool KeepsFromConverging(size_t group) const;

  /// `OutlierPercentage` within [0, 100]; 0 for NaN.
  double AllowedPercentage() const;

  /// The first smoothness term of the list, or null.
  Functional* SmoothnessTerm() const;

  // Switches and limits.
  bool Readmit = true;  ///< Watched records inside the domain become fitted ones.
  bool AdjustSmoothness = true;
  bool Regularise = true;
  unsigned KnotsPerPass = 2;
  unsigned MaxNrCtrlPoints = 100;
  double RegularisationWeight = 0.0;

  DeviationStatistics Deviations;        ///< Of positions.
  DeviationStatistics SecondDeviations;  ///< Of directions; means over all records of a class.

  /// The terms of the objective: the data terms, then at most one smoothness term.
  std::vector<std::unique_ptr<Functional>> Functionals;
  std::unique_ptr<BSCF_KnotInserter<P>> KnotInserter;

 private:
  class SearchSubject;

  /// E of the driver: the mean squared normalised deviation, of positions and directions, over
  /// the records in the equations. An outlier left out stays where it is and only swamps the
  /// measure: one point a hundred tolerances off outweighs the improvement of all the others, and
  /// the fit took knots after a single solve on each set, before its ends had come to their points.
  double DeviationMeasure() const;
  /// The groups are within their allowance, the records of EndSlots within tolerance, and the
  /// curve keeps near its points between them (BSCF_BetweenPoints): the curve ends at the first
  /// and the last record that it fits, and runs off nowhere that no record holds it.
  bool Converged(double percentage) const;
  /// Whether a group beyond tolerance by `percentage` of its judged records is over its allowance.
  bool IsOverAllowance(double percentage) const { return percentage > AllowedPercentage(); }
  /// The largest normalised deviation of the records of EndSlots; 0 without any.
  double EndDeviation() const;
  /// After a solve of the fitting stage: measures, reports, corrects. Returns P.
  double MeasureIteration();
  void ReportDeviations(double percentage) const;
  void ReportCounts();

  /// Factorises the assembled system with the regularisation, raising it while that is singular.
  bool FactorizeRegularised(Functional* smoothness);
  /// Solves again with less regularisation while the data error is above that of the last solve.
  void LowerRegularisation(Functional& smoothness);
  void DumpSystem(const char* name, const char* title, const char* separator) const;

  /// Sets the term's `weight`, factorises the system at `systemWeight`, solves and evaluates the
  /// data terms. False, with the curve unchanged, when the system is singular.
  bool Trial(Functional& smoothness, double weight, double systemWeight, bool correct);
  /// Falls back to `saved` when the search failed or left the tolerances, then reports.
  void FinishSmoothness(Functional& term, const PointCurve& saved, double savedWeight, bool failed);

  double systemWeight_ = 0.0;
  stage_tuning::TermBalance balance_;  ///< Of the system last assembled.

  /// Which corrections the fitting stage takes, and where an open curve ends.
  CorrectionPolicy<BSCF_Data<P>> corrections_;
};

}  // namespace knotfit
