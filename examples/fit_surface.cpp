// Fits a B-spline surface to a noisy scan of a bumpy sheet and draws the scanned points and the
// surface's knot lines, seen at a slant, into an SVG file.
//
//     fit_surface [OUTPUT.svg]
//
// It uses nothing but the library's public interface: the knot lines are drawn from the knots and
// control points that the fitter hands back.

#include <knotfit/knotfit.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using knotfit::SurfaceFitter;

constexpr int kRows = 40;            // scan lines
constexpr int kColumns = 60;         // points per line
constexpr double kNoise = 0.03;      // mm
constexpr double kTolerance = 0.15;  // mm
constexpr double kPi = 3.141592653589793;

using Point3 = std::array<double, 3>;

struct Pixel {
  double x, y;
};

/// The height of the scanned sheet, 100 mm by 60 mm, over (x, y).
double Height(double x, double y) {
  return 4.0 * std::sin(x / 15.0) * std::cos(y / 20.0) +
         6.0 * std::exp(-((x - 65.0) * (x - 65.0) + (y - 35.0) * (y - 35.0)) / 150.0);
}

/// Rows (u, v, x, y, z) of a scan along slightly wavering lines, with noise and a few stray
/// points. The start parameters are left at 0: the fit takes them from the best plane.
std::vector<double> NoisyScan() {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, kNoise);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> rows;
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const double x = 100.0 * (j + 0.3 * unit(random)) / kColumns;
      const double y = 60.0 * i / (kRows - 1) + 0.4 * std::sin(x / 7.0 + i);
      double z = Height(x, y) + noise(random);
      if (unit(random) < 0.004) z += 3.0;  // dust on the part
      rows.insert(rows.end(), {0.0, 0.0, x, y, z});
    }
  }
  return rows;
}

/// Shows the progress of the fit on the terminal.
int ShowProgress(void*, int code, const void* data) {
  switch (code) {
    case knotfit::kSurfaceStageBegins: std::printf("%s\n", static_cast<const char*>(data)); break;
    case knotfit::kSurfaceNrCtrlPointsU:
      std::printf("  %2u x", *static_cast<const unsigned*>(data));
      break;
    case knotfit::kSurfaceNrCtrlPointsV:
      std::printf(" %2u control points", *static_cast<const unsigned*>(data));
      break;
    case knotfit::kSurfaceMaxDistance:
      std::printf("  largest distance %7.4f", *static_cast<const double*>(data));
      break;
    case knotfit::kSurfaceOutOfTolerance:
      std::printf("  beyond tolerance %5.1f %%\n", *static_cast<const double*>(data));
      break;
    default: break;
  }
  return 1;  // go on
}

/// One direction of the fitted surface, as the getters describe it.
struct Direction {
  int degree = 0;
  std::vector<double> knots;

  double First() const { return knots[degree]; }
  double Last() const { return knots[knots.size() - 1 - degree]; }
};

/// A point of the open curve with these knots and control points, by de Boor's algorithm.
Point3 CurvePoint(const Direction& along, const std::vector<Point3>& control, double t) {
  const int degree = along.degree;
  const std::vector<double>& knots = along.knots;
  // The span [knots[k], knots[k + 1]) that holds t, within the curve's domain.
  const int last = static_cast<int>(control.size()) - 1;
  int k = degree;
  while (k < last && knots[k + 1] <= t) ++k;
  std::vector<Point3> d(control.begin() + (k - degree), control.begin() + k + 1);
  for (int r = 1; r <= degree; ++r) {
    for (int j = degree; j >= r; --j) {
      const int i = k - degree + j;
      const double width = knots[i + degree - r + 1] - knots[i];
      const double a = width > 0.0 ? (t - knots[i]) / width : 0.0;
      for (int c = 0; c < 3; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
    }
  }
  return d[degree];
}

/// The surface point at (u, v): each row of the net is evaluated along v, then the column of
/// those points along u.
Point3 SurfacePoint(const Direction& u, const Direction& v, const std::vector<Point3>& net,
                    double s, double t) {
  const size_t countU = u.knots.size() - u.degree - 1;
  const size_t countV = v.knots.size() - v.degree - 1;
  std::vector<Point3> column;
  for (size_t i = 0; i < countU; ++i) {
    const std::vector<Point3> row(net.begin() + i * countV, net.begin() + (i + 1) * countV);
    column.push_back(CurvePoint(v, row, t));
  }
  return CurvePoint(u, column, s);
}

/// Seen from the front left and above; z is exaggerated so that the bumps show.
Pixel View(const Point3& p) { return {p[0] + 0.45 * p[1], 0.5 * p[1] + 2.0 * p[2]}; }

/// Writes the points and the lines, in a box around all of them.
void WriteSvg(const std::string& file, const std::vector<Point3>& points,
              const std::vector<std::vector<Point3>>& lines) {
  std::vector<Pixel> all;
  for (const Point3& p : points) all.push_back(View(p));
  for (const auto& line : lines) {
    for (const Point3& p : line) all.push_back(View(p));
  }
  double left = all[0].x, right = left, bottom = all[0].y, top = bottom;
  for (const Pixel& p : all) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    bottom = std::min(bottom, p.y), top = std::max(top, p.y);
  }
  constexpr double kSize = 1000.0;
  constexpr double kMargin = 20.0;
  const double scale = (kSize - 2.0 * kMargin) / std::max(right - left, top - bottom);
  // In pixels; SVG's y axis points down.
  const auto pixel = [&](const Point3& p) {
    const Pixel v = View(p);
    return Pixel{kMargin + scale * (v.x - left), kMargin + scale * (top - v.y)};
  };
  std::FILE* svg = std::fopen(file.c_str(), "w");
  if (!svg) {
    std::fprintf(stderr, "Cannot write %s.\n", file.c_str());
    return;
  }
  std::fprintf(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n",
               2.0 * kMargin + scale * (right - left), 2.0 * kMargin + scale * (top - bottom));
  std::fprintf(svg, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  for (const Point3& p : points) {
    std::fprintf(svg, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"1.2\" fill=\"#999\"/>\n", pixel(p).x,
                 pixel(p).y);
  }
  for (const auto& line : lines) {
    std::fprintf(svg, "<polyline fill=\"none\" stroke=\"#14a\" stroke-width=\"1.2\" points=\"");
    for (const Point3& p : line) std::fprintf(svg, "%.2f,%.2f ", pixel(p).x, pixel(p).y);
    std::fprintf(svg, "\"/>\n");
  }
  std::fprintf(svg, "</svg>\n");
  std::fclose(svg);
}

/// The lines of the surface at each distinct knot of `across`, running along the other direction.
std::vector<std::vector<Point3>> KnotLines(const Direction& u, const Direction& v,
                                           const std::vector<Point3>& net, bool atKnotsOfU) {
  constexpr int kNrSamples = 150;
  const Direction& across = atKnotsOfU ? u : v;
  const Direction& along = atKnotsOfU ? v : u;
  std::vector<std::vector<Point3>> lines;
  for (size_t k = across.degree; k + across.degree < across.knots.size(); ++k) {
    const double knot = across.knots[k];
    if (k > static_cast<size_t>(across.degree) && knot == across.knots[k - 1]) continue;
    std::vector<Point3> line;
    for (int i = 0; i <= kNrSamples; ++i) {
      const double t = along.First() + (along.Last() - along.First()) * i / kNrSamples;
      line.push_back(atKnotsOfU ? SurfacePoint(u, v, net, knot, t)
                                : SurfacePoint(u, v, net, t, knot));
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "fit_surface.svg";
  const std::vector<double> rows = NoisyScan();
  const unsigned count = static_cast<unsigned>(rows.size() / 5);

  SurfaceFitter fitter;
  fitter.SetCallback(ShowProgress, nullptr);
  fitter.AddPointGroup(kTolerance, count, rows.data());
  fitter.ParamByBestPlane();
  fitter.SetSmoothnessFunctional(SurfaceFitter::Curvature);  // bends no more than it must
  fitter.SetOutlierPercentage(1.0);  // the dust may stay beyond the tolerance

  const SurfaceFitter::ErrorId result = fitter.Fit();
  if (result != SurfaceFitter::Fitted) {
    std::fprintf(stderr, "The fit failed with code %d.\n", static_cast<int>(result));
    return 1;
  }

  Direction u{static_cast<int>(fitter.GetDegreeU()), std::vector<double>(fitter.GetNrKnotsU())};
  Direction v{static_cast<int>(fitter.GetDegreeV()), std::vector<double>(fitter.GetNrKnotsV())};
  fitter.GetKnotVectorU(u.knots.data());
  fitter.GetKnotVectorV(v.knots.data());
  std::vector<double> coordinates(3 * fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV());
  fitter.GetControlPoints(coordinates.data());
  std::vector<Point3> net;
  for (size_t i = 0; i < coordinates.size(); i += 3) {
    net.push_back({coordinates[i], coordinates[i + 1], coordinates[i + 2]});
  }

  std::vector<Point3> points;
  for (size_t i = 0; i < rows.size(); i += 5)
    points.push_back({rows[i + 2], rows[i + 3], rows[i + 4]});
  std::vector<std::vector<Point3>> lines = KnotLines(u, v, net, true);
  for (auto& line : KnotLines(u, v, net, false)) lines.push_back(std::move(line));
  WriteSvg(output, points, lines);
  std::printf("Fitted within %.3f mm by a surface of %u x %u control points; drawn in %s.\n",
              fitter.GetTolerance(0), fitter.GetNrCtrlPointsU(), fitter.GetNrCtrlPointsV(),
              output.c_str());
  return 0;
}
