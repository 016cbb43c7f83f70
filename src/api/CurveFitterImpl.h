#pragma once

#include <array>
#include <vector>

#include "api/Handle.h"
#include "curvefit/BSC_Fitter.h"

namespace knotfit {

/// What the general, planar and spatial curve fitters do: take points in, set up end conditions,
/// run the fit loop that relaxes tolerances, and hand results back. P is Point<0>, whose dimension
/// is given at construction, Point<2> or Point<3>.
template <class P>
class CurveFitterImpl : public BSC_Fitter<P>, public HandleState {
 public:
  using Flat = typename BSC_Fitter<P>::Flat;
  static constexpr int N = P::kDim;

  /// The end conditions; a curve meets those that are set, at an open end.
  enum EndCondition : int {
    kStartPoint,
    kEndPoint,
    kStartTangent,
    kEndTangent,
    kStartTangentPlane,  ///< The normal of the plane; in space only.
    kEndTangentPlane,
    kStartCurvature,  ///< The curvature vector; in the plane and in space.
    kEndCurvature,
    kNrEndConditions
  };

  /// The values of Fit().
  enum Result : int { kFitted = 0, kCancelled = 1, kFitFailed = 2, kRefitFailed = 3 };

  explicit CurveFitterImpl(unsigned dimension = N);

  /// The number of coordinates of a point.
  unsigned Dimension() const { return dimension_; }

  /// Rows of a parameter and Dimension() coordinates. Nothing is tested here; Fit() refuses what
  /// it cannot fit.
  void AddPointGroup(double tolerance, unsigned count, const double* rows);
  /// Stores Dimension() values for every later fit.
  void SetEndCondition(EndCondition which, const double* values);
  /// Takes sorted copies of the knots as the caller's. From then on, end conditions that need more
  /// control points insert knots for them into the knots in force, whatever replaced these.
  void SetKnotVector(unsigned count, const double* knots);
  /// Ignores a value whose knot vector would be too long to index.
  void SetDegree(unsigned degree);
  void SetNrCtrlPoints(unsigned count);

  /// The whole fit: parametrization `method`, smoothness functional `smoothness`, end conditions,
  /// the fit loop, and in the plane and in space the refit with end curvatures.
  int Fit(int method, int smoothness);
  using BSC_Fitter<P>::Fit;

  // Results. What a bad index or a missing curve leaves open is NaN.
  double GetParameter(unsigned index, double* curvePoint) const;
  /// Writes nothing unless the curve has NrCtrlPoints() control points.
  void GetControlPoints(double* points) const;
  double GetTolerance(unsigned group) const;
  /// Projects a point onto the curve, from `start` or else from the nearest sample. NaN without a
  /// curve, or for a point that is missing or not finite.
  double InvertPoint(const double* point, const double* start, double* curvePoint) const;

  double ToleranceMultiplicator = 3.0;
  double ToleranceLimit = 0.0;

 private:
  /// The end conditions of one fit, derived anew from the stored ones.
  struct Conditions {
    unsigned set = 0;
    std::array<P, kNrEndConditions> values;

    bool Has(EndCondition which) const { return set & (1u << which); }
    void Drop(EndCondition which) { set &= ~(1u << which); }
  };

  bool InputIsValid() const;
  void Parametrize(int method);
  void CreateFunctionals(int smoothness);
  bool SetupEndConditions();
  void DeriveTangents();
  Flat TangentFlat(const P& point, const P& direction, bool plane) const;
  bool EndsAreClamped() const;
  int FitLoop();
  void SaveState();
  void RestoreState();
  bool RelaxTolerances();
  bool HasFullEndCondition() const;
  bool RefineCurvatureEnds();
  bool RefineCurvatureEnd(bool start);
  void WriteCurvePoint(double t, double* out) const;
  bool HasCurve() const;

  unsigned dimension_;
  bool knotsGiven_ = false;  ///< Whether SetKnotVector() ever took knots.
  Conditions stored_;
  Conditions working_;
  // The state in which an attempt starts, for the next attempt.
  KnotVector savedKnots_;
  unsigned savedNrCtrlPoints_ = 0;
  std::vector<double> savedParameters_;
  ControlVector<Flat> savedFlats_;
  std::vector<double> tolerances_;  ///< For each point group: the tolerance in force.
};

/// Stores an end condition through a handle: not from a null array, nor while a fit runs.
template <class Impl>
void SetEndCondition(Impl* impl, typename Impl::EndCondition which, const double* values) {
  if (values) Change(impl, [&] { impl->SetEndCondition(which, values); });
}

}  // namespace knotfit
