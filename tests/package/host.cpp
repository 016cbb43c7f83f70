// Fits a curve through points of a parabola with nothing but the installed headers and library,
// and checks that every point lies within the tolerance of the curve it gets back.
#include <knotfit/knotfit.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  constexpr unsigned kNrPoints = 50;
  constexpr double kTolerance = 1e-3;
  std::vector<double> rows;
  for (unsigned i = 0; i < kNrPoints; ++i) {
    const double x = -1.0 + 2.0 * i / (kNrPoints - 1);
    rows.insert(rows.end(), {x, x, x * x});
  }

  knotfit::GeneralCurveFitter fitter(2);
  fitter.AddPointGroup(kTolerance, kNrPoints, rows.data());
  if (const auto result = fitter.Fit(); result != knotfit::GeneralCurveFitter::Fitted) {
    std::fprintf(stderr, "The fit failed with code %d.\n", static_cast<int>(result));
    return 1;
  }
  for (unsigned i = 0; i < kNrPoints; ++i) {
    double on_curve[2];
    fitter.GetParameter(i, on_curve);
    const double distance =
        std::hypot(on_curve[0] - rows[3 * i + 1], on_curve[1] - rows[3 * i + 2]);
    // Written as a negation so that a NaN distance fails too.
    if (!(distance <= kTolerance)) {
      std::fprintf(stderr, "Point %u lies %g from the curve.\n", i, distance);
      return 1;
    }
  }
  std::printf("Fitted %u points within %g by %u control points.\n", kNrPoints, kTolerance,
              fitter.GetNrCtrlPoints());
  return 0;
}
