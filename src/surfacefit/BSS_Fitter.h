#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "fitting/DeviationStatistics.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_Functional.h"
#include "surfacefit/BSSF_KnotInserter.h"

namespace knotfit {

/// The driver of a surface fit: solves, corrects parameters and inserts knots until the samples are
/// within tolerance, then smooths as far as the tolerances allow.
class BSS_Fitter : public BSSF_Data {
 public:
  /// Also drops the functionals and the knot inserter.
  void Clear() override;
  void ClearFunctionals() { Functionals.clear(); }

  /// Both stages. True promises a finite surface that leaves at most OutlierPercentage of each
  /// group beyond tolerance. False also when the data cannot be fitted or the callback stops it.
  virtual bool Fit();

  /// The fitting stage, with knots inserted whenever the solves stop improving.
  virtual bool FitInsertKnots();

  /// The fitting stage on the knots as they are, without queries to the callback.
  virtual bool FitFixedKnots();

  /// One solve with its measurement. False if there is no system, a singular one, or a wild net.
  bool SimpleFit();

  /// The smoothing stage: seeks the weight at which the largest normalised deviation is `target`.
  /// Starts from |`startWeight`| if that is positive or no weight is known. Returns false, with the
  /// previous surface, when it finds no surface within tolerance.
  bool AdjustSmoothingWeightMax(double startWeight, double target);

  /// Seeks the weight that raises the data error by 15 %, on top of the weight of the last
  /// factorisation. After false the fitted surface is that of some trial.
  bool TuneSmoothingWeight();

  /// Fixes the control points that the samples hardly determine where the reference surface has
  /// them. Returns the constraints as they were, if that changed them.
  std::optional<ConstraintGrid> PrepareSystem();

  /// Makes an empty system. False when there are no variables.
  bool AllocateSystem();

  /// Factorises data term + `weight` * smoothness term. False when that is singular.
  bool FactorizeSystem(double weight);

  /// Makes the solution of the factorised system the fitted surface.
  void UpdateControlPoints();

  /// Whether all control points are finite and within twice the data's radius of its centre.
  bool CheckControlNetWildness() const;

  void EvaluateDataFunctionals(bool correct);
  double MaxOutOfTolerancePercentage() const;
  void UpdateDeviationStatistics();

  /// Whether the corrected parameters leave the caller's triangles unfolded.
  bool CheckParameterCorrections() const;
  void ApplyParameterCorrections();

  /// The data term first, then at most one smoothness term.
  std::vector<std::unique_ptr<BSSF_Functional>> Functionals;
  std::unique_ptr<BSSF_KnotInserter> KnotInserter;

  unsigned KnotsPerStep = 3;

  /// By Direction. The first solve that misses the tolerances with more than this ends the fit.
  std::array<unsigned, 2> MaxNrCtrlPoints = {50, 50};

  /// The small weight of the smoothness term that keeps the system regular.
  double RegularisationWeight = 0.0;

  DeviationStatistics DistanceStatistics;
  DeviationStatistics AngleStatistics;

 protected:
  /// Hooks: after each attempt to insert knots, and at the start of a fitting stage.
  virtual void KnotsInserted() {}
  virtual void IterationStarts() {}

 private:
  // Where the fitting stage stands after a solve.
  struct Step {
    double percentage;
    bool converged;
    bool improving;
  };

  bool BeginFittingStage();
  std::optional<Step> Iterate();
  void FinishMeasurement(bool applyCorrections);
  void ReportSampleCounts();
  bool HasTooManyCtrlPoints() const;

  BSSF_Functional* SmoothnessTerm() const;
  bool SetupSystem();
  bool SolveForSamples();
  bool FactorizeRegularised(const BSSF_Functional* smoothness);
  void LowerRegularisation(BSSF_Functional& smoothness, double previousError);
  bool SolveWith(double weight, bool correct);

  double factorizedWeight_ = 0.0;
};

}  // namespace knotfit
