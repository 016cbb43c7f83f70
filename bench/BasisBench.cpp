#include "Harness.h"
#include "PlainSpline.h"
#include "basis/BSplineBase.h"
#include "basis/Integrate1D.h"

namespace knotfit::bench {
namespace {

constexpr int kNrFunctions = 100;
constexpr int kNrParameters = 100'000;

// Keeps the compiler from dropping a result.
void Keep(double value) { [[maybe_unused]] volatile double kept = value; }

struct Sample {
  explicit Sample(bool closed) {
    if (closed) {
      // Without the repeated end knots.
      const std::vector<double> clamped = PlainKnots(kNrFunctions + kPlainDegree);
      basis.SetKnotVector(
          KnotVector({clamped.begin() + kPlainDegree, clamped.end() - kPlainDegree}, true));
    }
    basis.Buffer(0.0);
  }

  void EvalAll() {
    for (const double t : parameters) {
      const double* values = basis.Buffer(t);
      Keep(values[0] + values[1] + values[2] + values[3] + basis.GetFirstIndex());
    }
  }

  void DifferentiateAll() {
    for (const double t : parameters) Keep(basis.Buffer(t, 2)[2][0]);
  }

  void PlainEvalAll() const {
    for (const double t : parameters) {
      const auto [first, values] = PlainBasis(knots, t);
      Keep(values[0] + values[1] + values[2] + values[3] + first);
    }
  }

  std::vector<double> knots = PlainKnots(kNrFunctions);
  std::vector<double> parameters = RandomParameters(kNrParameters);
  BSplineBase basis{kPlainDegree, KnotVector(knots)};
};

double InPlainLoops(bool closed, void (Sample::*work)()) {
  Sample sample(closed);
  return TimeRatio([&] { (sample.*work)(); }, [&] { sample.PlainEvalAll(); });
}

const Figure kOpen("basis/values, open, in plain loops", 1.5,
                   [] { return InPlainLoops(false, &Sample::EvalAll); });

const Figure kClosed("basis/values, closed, in plain loops", 1.5,
                     [] { return InPlainLoops(true, &Sample::EvalAll); });

const Figure kDerivatives("basis/two derivatives, in plain loops", kNoTarget,
                          [] { return InPlainLoops(false, &Sample::DifferentiateAll); });

const Figure kAllocations("basis/evaluation and quadrature, allocations", 0, [] {
  Sample sample(true);
  Integrate1D rule(kPlainDegree + 1);
  return CountAllocations([&] {
    sample.EvalAll();
    sample.DifferentiateAll();
    for (const double t : sample.parameters) Keep(rule.Over(0.0, t)[0].weight);
  });
});

}  // namespace
}  // namespace knotfit::bench
