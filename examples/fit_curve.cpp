// Fits a planar B-spline curve to noisy points and draws the points, the curve and its control
// polygon into an SVG file.
//
//     fit_curve [OUTPUT.svg]
//
// It uses nothing but the library's public interface: the curve is drawn from the knots and control
// points that the fitter hands back.

#include <knotfit/knotfit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using knotfit::PlanarCurveFitter;

constexpr int kNrPoints = 300;
constexpr double kNoise = 0.02;
constexpr double kTolerance = 0.06;
constexpr double kPi = 3.141592653589793;

struct Point {
  double x, y;
};

/// Rows (t, x, y) along a spiral arm with a wave on it, with some noise. The parameters are only
/// a start; the fit takes chord lengths instead.
std::vector<double> NoisyRows() {
  std::mt19937 random(2024);
  std::normal_distribution<double> noise(0.0, kNoise);
  std::vector<double> rows;
  for (int i = 0; i < kNrPoints; ++i) {
    const double s = static_cast<double>(i) / (kNrPoints - 1);
    const double angle = 3.0 * kPi * s;
    const double radius = 1.0 + 2.0 * s + 0.15 * std::sin(9.0 * angle);
    rows.insert(rows.end(), {s, radius * std::cos(angle) + noise(random),
                             radius * std::sin(angle) + noise(random)});
  }
  return rows;
}

/// Shows the progress of the fit on the terminal.
int ShowProgress(void*, int code, const void* data) {
  switch (code) {
    case knotfit::kCurveStageBegins: std::printf("%s\n", static_cast<const char*>(data)); break;
    case knotfit::kCurveNrCtrlPoints:
      std::printf("  %3u control points", *static_cast<const unsigned*>(data));
      break;
    case knotfit::kCurveMaxDistance:
      std::printf("  largest distance %.4f", *static_cast<const double*>(data));
      break;
    case knotfit::kCurveOutOfTolerance:
      std::printf("  beyond tolerance %5.1f %%\n", *static_cast<const double*>(data));
      break;
    default: break;
  }
  return 1;  // go on
}

/// A point of the open curve with these knots and control points, by de Boor's algorithm.
Point CurvePoint(const std::vector<double>& knots, const std::vector<Point>& control, int degree,
                 double t) {
  // The span [knots[k], knots[k + 1]) that holds t, within the curve's domain.
  const int last = static_cast<int>(control.size()) - 1;
  int k = degree;
  while (k < last && knots[k + 1] <= t) ++k;
  std::vector<Point> d(control.begin() + (k - degree), control.begin() + k + 1);
  for (int r = 1; r <= degree; ++r) {
    for (int j = degree; j >= r; --j) {
      const int i = k - degree + j;
      const double width = knots[i + degree - r + 1] - knots[i];
      const double a = width > 0.0 ? (t - knots[i]) / width : 0.0;
      d[j] = {(1.0 - a) * d[j - 1].x + a * d[j].x, (1.0 - a) * d[j - 1].y + a * d[j].y};
    }
  }
  return d[degree];
}

/// Writes the points, the control polygon and the curve, in a box around all of them.
void WriteSvg(const std::string& file, const std::vector<Point>& points,
              const std::vector<Point>& control, const std::vector<Point>& curve) {
  double left = points[0].x, right = left, bottom = points[0].y, top = bottom;
  for (const auto* list : {&points, &control, &curve}) {
    for (const Point& p : *list) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      bottom = std::min(bottom, p.y), top = std::max(top, p.y);
    }
  }
  constexpr double kSize = 800.0;
  constexpr double kMargin = 20.0;
  const double scale = (kSize - 2.0 * kMargin) / std::max(right - left, top - bottom);
  // In pixels; SVG's y axis points down.
  const auto pixel = [&](const Point& p) {
    return Point{kMargin + scale * (p.x - left), kMargin + scale * (top - p.y)};
  };
  std::FILE* svg = std::fopen(file.c_str(), "w");
  if (!svg) {
    std::fprintf(stderr, "Cannot write %s.\n", file.c_str());
    return;
  }
  const auto polyline = [&](const std::vector<Point>& line, const char* style) {
    std::fprintf(svg, "<polyline fill=\"none\" %s points=\"", style);
    for (const Point& p : line) std::fprintf(svg, "%.2f,%.2f ", pixel(p).x, pixel(p).y);
    std::fprintf(svg, "\"/>\n");
  };
  std::fprintf(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n",
               2.0 * kMargin + scale * (right - left), 2.0 * kMargin + scale * (top - bottom));
  std::fprintf(svg, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  for (const Point& p : points) {
    std::fprintf(svg, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2\" fill=\"#888\"/>\n", pixel(p).x,
                 pixel(p).y);
  }
  polyline(control, "stroke=\"#c33\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
  for (const Point& p : control) {
    std::fprintf(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"6\" height=\"6\" fill=\"#c33\"/>\n",
                 pixel(p).x - 3.0, pixel(p).y - 3.0);
  }
  polyline(curve, "stroke=\"#14a\" stroke-width=\"2.5\"");
  std::fprintf(svg, "</svg>\n");
  std::fclose(svg);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "fit_curve.svg";
  const std::vector<double> rows = NoisyRows();

  PlanarCurveFitter fitter;
  fitter.SetCallback(ShowProgress, nullptr);
  fitter.AddPointGroup(kTolerance, kNrPoints, rows.data());
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  fitter.SetSmoothnessFunctional(PlanarCurveFitter::Arc);  // keeps the ends short
  fitter.SetOutlierPercentage(1.0);  // three of the points may stay beyond the tolerance

  const PlanarCurveFitter::ErrorId result = fitter.Fit();
  if (result != PlanarCurveFitter::Fitted) {
    std::fprintf(stderr, "The fit failed with code %d.\n", static_cast<int>(result));
    return 1;
  }

  std::vector<double> knots(fitter.GetNrKnots());
  fitter.GetKnotVector(knots.data());
  std::vector<double> coordinates(2 * fitter.GetNrCtrlPoints());
  fitter.GetControlPoints(coordinates.data());
  std::vector<Point> control;
  for (size_t i = 0; i < coordinates.size(); i += 2) {
    control.push_back({coordinates[i], coordinates[i + 1]});
  }
  const int degree = static_cast<int>(fitter.GetDegree());

  std::vector<Point> points;
  for (size_t i = 0; i < rows.size(); i += 3) points.push_back({rows[i + 1], rows[i + 2]});
  std::vector<Point> curve;
  const double first = knots[degree];
  const double last = knots[knots.size() - 1 - degree];
  constexpr int kNrSamples = 1000;
  for (int i = 0; i <= kNrSamples; ++i) {
    curve.push_back(CurvePoint(knots, control, degree, first + (last - first) * i / kNrSamples));
  }
  WriteSvg(output, points, control, curve);
  std::printf("Fitted within %.3f by a curve of degree %d with %u control points; drawn in %s.\n",
              fitter.GetTolerance(0), degree, fitter.GetNrCtrlPoints(), output.c_str());
  return 0;
}
