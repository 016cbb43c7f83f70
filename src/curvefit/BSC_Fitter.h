#pragma once

#include <cfloat>
#include <memory>
#include <utility>
#include <vector>

#include "curvefit/BSCF_Data.h"
#include "curvefit/BSCF_Functional.h"
#include "curvefit/BSCF_KnotInserter.h"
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

  /// How far, in tolerances, a neighbour lies whose order against a point the corrections keep;
  /// nearer ones lie within the noise of each other and may change places.
  static constexpr double kFarNeighbour = 3.0;
  /// The same in the scatter of a group's points, where that reaches farther. Noise of deviation s
  /// across a smooth curve gives a scatter of about 0.83 s, and two points whose noise keeps within
  /// 3 s of the curve lie up to 6 s, 7.3 scatters, apart: at 8 scatters none of them counts as far.
  /// At 3, noise larger than the spacing of the points had the corrections that it asks for held
  /// back, and the fit took more control points.
  static constexpr double kFarScatter = 8.0;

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
  /// Gives every record of the groups not ignored its corrected parameter, but holds back the
  /// corrections that would take a point off its part of the curve: in a group whose parameters
  /// are in order, those that would carry a point past a neighbour farther than `kFarNeighbour`
  /// times the tolerance, or `kFarScatter` times the scatter of the group's points where that is
  /// larger; and those that would leave an end of an open curve without a point (KeepEnds). True
  /// when it held one back.
  bool ApplyParameterCorrections();
  /// Brings the valid curve onto the present knots, or drops it.
  void PrepareStage();
  /// Starts the fitting stage: the valid curve on the present knots, no regularisation, no
  /// iterations yet, and the stage's report.
  void BeginFittingStage();

  // The linear system.
  /// Fixes, at the valid curve, control points that the records hardly reach. True when it changed
  /// a flat.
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

  /// E of the driver: the mean squared normalised deviation, of positions and directions.
  double DeviationMeasure() const;
  /// The groups are within their allowance, and the records of EndSlots within tolerance: an
  /// outlier's allowance does not let the curve end away from its end points.
  bool Converged(double percentage) const {
    return percentage <= AllowedPercentage() && !IsBeyondTolerance(EndDeviation());
  }
  /// The largest normalised deviation of the records of EndSlots; 0 without any.
  double EndDeviation() const;
  /// After a solve of the fitting stage: measures, reports, corrects. Returns P.
  double MeasureIteration();
  void ReportDeviations(double percentage) const;
  void ReportCounts();

  /// For each record of a group, the nearest records before and after it, in the order of the
  /// group, whose points lie farther than `kFarNeighbour` times the tolerance, or `kFarScatter`
  /// times the scatter of the group's points where that is larger; none where there is none within
  /// a few records. Empty for a group whose parameters did not rise at the start of the stage (on a
  /// closed curve: once round it, from any record on), for one that keeps them, and where no point
  /// has a far neighbour.
  struct Neighbours {
    std::vector<size_t> previous;
    std::vector<size_t> following;
  };
  /// Finds the neighbours of every group, once a stage, since neither points nor tolerances change
  /// in it.
  void FindNeighbours();
  template <class Group>
  Neighbours NeighboursIn(const Group& group) const;
  /// Holds back the corrections of the group, whose first record has the slot `first`, that would
  /// carry a point past one of its `neighbours`; nothing where the group is out of order already.
  /// A point and a neighbour at the same parameter may part but not change places. True when it
  /// held one back.
  template <class Group>
  bool KeepInOrder(const Group& group, size_t first, const Neighbours& neighbours);
  /// On an open curve, holds back the correction of the record first at the start of the
  /// parameters when every correction would leave the start, so that no piece of curve runs on
  /// beyond the points; the same at the end; neither where an end condition holds that end. True
  /// when it held one back.
  bool KeepEnds();
  /// The median distance of a group's points from the middle of their two neighbours: the scatter
  /// of its noise, where the points lie closer than the curve bends.
  template <class Group>
  double Scatter(const Group& group) const;
  /// Measures the point records that the last corrections held back where they stay. False where
  /// the data terms must judge the groups anew: when one of them changes sides of its tolerance,
  /// for tangent records, and on a closed curve.
  bool MeasureHeldRecords();
  /// Whether an end condition holds the start (or the end) of the curve.
  bool HoldsEnd(bool start);
  /// Sets EndSlots: on an open curve, the records first at the least and last at the largest
  /// parameter of those in the equations, for each end that no end condition holds. They keep
  /// their parameters, so that the curve ends at its end points.
  void FindEnds();
  /// Takes the records of EndSlots that the last judgement left out back into the equations: a
  /// piece of curve beyond the records that it fits is held by nothing and runs on.
  void KeepEndsInEquations();
  static constexpr size_t kNoEnd = static_cast<size_t>(-1);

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

  std::vector<Neighbours> neighbours_;  ///< Of the point groups, then of the tangent groups.
  bool neighboursFound_ = false;        ///< In this stage.
  std::vector<size_t> heldSlots_;       ///< The records whose corrections were held back last.
  /// The parameters of the records of EndSlots, at the start and the end; beyond the curve where
  /// no record holds that end.
  std::pair<double, double> endsAt_{-DBL_MAX, DBL_MAX};
};

}  // namespace knotfit
