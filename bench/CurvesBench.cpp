#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "curves/BSplineCurve.h"

namespace knotfit::bench {
namespace {

constexpr int kNrControlPoints = 100;
constexpr int kNrParameters = 100000;

/// A helix, and for each parameter a point a little beside it, as in a late iteration of a fit.
template <int N>
class Helix {
 public:
  explicit Helix(int dim = 3) {
    ControlVector<Point<N>> points;
    for (int i = 0; i < kNrControlPoints; ++i) {
      Point<N> point = Point<N>::Filled(dim, 0.02 * i);
      point[0] = std::cos(0.3 * i);
      point[1] = std::sin(0.3 * i);
      rows_.insert(rows_.end(), point.begin(), point.begin() + 3);
      points.Append(point);
    }
    curve_ = {kPlainDegree, KnotVector(knots_), points};
    for (const double t : parameters_) targets_.push_back(curve_.Eval(t) * 1.001);
  }

  void Plain() const {
    for (const double t : parameters_) benchmark::DoNotOptimize(PlainCurvePoint(knots_, rows_, t));
  }

  void Eval() const {
    for (const double t : parameters_) benchmark::DoNotOptimize(curve_.Eval(t));
  }

  void Invert() const {
    for (int i = 0; i < kNrParameters; ++i) {
      double t = parameters_[i] + 1e-4;  // a hundredth of a span
      benchmark::DoNotOptimize(curve_.InvertPoint(t, targets_[i], kImproveParameter));
    }
  }

 private:
  std::vector<double> knots_ = PlainKnots(kNrControlPoints);
  std::vector<double> parameters_ = RandomParameters(kNrParameters);
  std::vector<double> rows_;
  std::vector<Point<N>> targets_;
  BSplineCurve<Point<N>> curve_;
};

template <int N, void (Helix<N>::*Operation)() const>
double InPlainEvaluations() {
  const Helix<N> helix;
  return TimeRatio([&] { (helix.*Operation)(); }, [&] { helix.Plain(); });
}

const Figure kEval("curves/Eval, in plain evaluations", 2.0,
                   InPlainEvaluations<3, &Helix<3>::Eval>);
const Figure kEvalRunTime("curves/Eval in run-time dimension, in plain evaluations", 2.0,
                          InPlainEvaluations<0, &Helix<0>::Eval>);
const Figure kInvert("curves/InvertPoint, in plain evaluations", 7.0,
                     InPlainEvaluations<3, &Helix<3>::Invert>);
const Figure kInvertRunTime("curves/InvertPoint in run-time dimension, in plain evaluations", 7.0,
                            InPlainEvaluations<0, &Helix<0>::Invert>);

const Figure kAllocations("curves/Eval and InvertPoint, allocations", 0.0, [] {
  const Helix<3> fixed;
  const Helix<0> runTime;
  const Helix<0> high(20);
  const auto work = [&] {
    fixed.Eval();
    fixed.Invert();
    runTime.Eval();
    runTime.Invert();
    high.Invert();
  };
  work();  // the first calls size the caches
  return CountAllocations(work);
});

}  // namespace
}  // namespace knotfit::bench
