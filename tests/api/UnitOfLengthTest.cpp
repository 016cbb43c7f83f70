#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "knotfit/knotfit.h"
#include "support/Stretch.h"

// The same points in any unit of length fit alike: coordinates and tolerances scaled together by
// one factor leave the verdict, and without a smoothness term nearly the count of control points.

namespace knotfit::test {
namespace {

constexpr double kPi = 3.141592653589793;

struct Outcome {
  Outcome() = default;
  Outcome(bool fitted, int code, unsigned count) : fitted(fitted), code(code), count(count) {}

  bool fitted = false;
  int code = -1;
  unsigned count = 0;  // of control points, both directions multiplied for a surface
  std::array<std::vector<double>, 2> knots;  // of a surface, by direction
  std::vector<double> net;                   // a surface's control points
};

// The rows' parameters (u, v), stretched.
std::array<double, 2> Stretched(const Stretch& stretch, double u, double v) {
  return stretch.direction == 0 ? std::array<double, 2>{stretch(u), v}
                                : std::array<double, 2>{u, stretch(v)};
}

Outcome FitAndRead(SurfaceFitter& fitter) {
  const SurfaceFitter::ErrorId code = fitter.Fit();
  Outcome outcome{code == SurfaceFitter::Fitted, code,
                  fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV()};
  outcome.knots[0].resize(fitter.GetNrKnotsU());
  outcome.knots[1].resize(fitter.GetNrKnotsV());
  outcome.net.resize(3 * static_cast<std::size_t>(outcome.count));
  fitter.GetKnotVectorU(outcome.knots[0].data());
  fitter.GetKnotVectorV(outcome.knots[1].data());
  fitter.GetControlPoints(outcome.net.data());
  return outcome;
}

// A fit of one shape: its points in the unit that `factor` gives, with or without a smoothness
// term. The shapes lie far enough from the origin that their control points have coordinates
// beyond 1e10 in the largest unit.
struct Shape {
  std::string name;
  std::function<Outcome(double factor, bool smooth)> fit;
  bool smoothOnly = false;  // whether it fits only with a smoothness term, in any unit
};

// Rows (t, x, y) of an open wave of `halfPeriods` beside (300, 100) or of a closed outline of
// radius about 400, with a little noise.
std::vector<double> CurveRows(bool closed, double factor, double halfPeriods) {
  const int count = closed ? 100 : 160;
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double s = static_cast<double>(i) / (count - 1);
    double x = 0.0;
    double y = 0.0;
    if (closed) {
      // The last point repeats the first.
      const double a = 2.0 * kPi * s;
      const double noise = i + 1 < count ? 3.0 * std::sin(37.0 * i) : 0.0;
      const double r = 400.0 + 60.0 * std::sin(5.0 * a) + 20.0 * std::cos(13.0 * a) + noise;
      x = r * std::cos(a);
      y = r * std::sin(a);
    } else {
      x = 300.0 + 100.0 * s;
      y = 100.0 + 20.0 * std::sin(halfPeriods * kPi * s) + 0.05 * std::sin(37.0 * i);
    }
    rows.insert(rows.end(), {s, factor * x, factor * y});
  }
  return rows;
}

Outcome FitCurve(bool closed, double factor, PlanarCurveFitter::SMF smoothness,
                 double halfPeriods = 3.0) {
  PlanarCurveFitter fitter;
  const std::vector<double> rows = CurveRows(closed, factor, halfPeriods);
  const double tolerance = closed ? 20.0 : 0.3;
  fitter.AddPointGroup(factor * tolerance, static_cast<unsigned>(rows.size() / 3), rows.data());
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  fitter.SetClosed(closed);
  fitter.SetSmoothnessFunctional(smoothness);
  const PlanarCurveFitter::ErrorId code = fitter.Fit();
  return {code == PlanarCurveFitter::Fitted, code, fitter.GetNrCtrlPoints()};
}

// Two turns of a helix about (200, 100), rising 30 a radian, in 400 points with noise of a
// fraction of the tolerance, fitted from their own parameters with the oscillation term. Its data
// term is small against the smoothness term in a large unit, where the weight that the first
// solves allow would come to outweigh the points as knots are added; and where knots crowd a span,
// a weight carried from the solves before can come to outweigh the points there.
Outcome FitHelix(double factor, double radius, double tolerance) {
  const int count = 400;
  const double noise = 0.4 * tolerance;
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double s = static_cast<double>(i) / (count - 1);
    const double t = 4.0 * kPi * s;
    const double r = radius + noise * std::sin(37.0 * i);
    rows.insert(rows.end(),
                {s, factor * (200.0 + r * std::cos(t)), factor * (100.0 + r * std::sin(t)),
                 factor * (30.0 * t + noise * std::sin(53.0 * i))});
  }
  SpatialCurveFitter fitter;
  fitter.AddPointGroup(factor * tolerance, count, rows.data());
  fitter.Parametrize(SpatialCurveFitter::KeepParameters);
  fitter.SetSmoothnessFunctional(SpatialCurveFitter::Oscillation);
  const SpatialCurveFitter::ErrorId code = fitter.Fit();
  return {code == SpatialCurveFitter::Fitted, code, fitter.GetNrCtrlPoints()};
}

// Calls visit(upper, u, v, noise) for the 20 x 20 parameters of a sheet, row by row, `upper` for
// the rows of its upper half, with a little noise of each point's own.
template <class Visit>
void ForEachSheetPoint(Visit visit) {
  constexpr int kSide = 20;
  for (int i = 0; i < kSide; ++i) {
    for (int j = 0; j < kSide; ++j) {
      const double u = static_cast<double>(j) / (kSide - 1);
      const double v = static_cast<double>(i) / (kSide - 1);
      visit(i >= kSide / 2, u, v, 0.002 * std::sin(17.0 * (i * kSide + j)));
    }
  }
}

// A wavy sheet of 20 x 20 points over a rectangle of 10 x 6 at height 500, as points alone or,
// with `normals`, its upper half as samples with their normals. Its parameters are given, so that
// its tangents are short in a small unit, and are stretched by `stretch`.
Outcome FitSurface(bool normals, double factor, bool smooth, const Stretch& stretch = {}) {
  std::vector<double> points;
  std::vector<double> samples;
  ForEachSheetPoint([&](bool upper, double u, double v, double noise) {
    const double h = std::sin(2.0 * kPi * u) * std::cos(kPi * v);
    const auto [s, t] = Stretched(stretch, u, v);
    const double row[5] = {s, t, factor * (200.0 + 10.0 * u), factor * (300.0 + 6.0 * v),
                           factor * (500.0 + h + noise)};
    if (!normals || !upper) {
      points.insert(points.end(), row, row + 5);
      return;
    }
    // The normal of (10 u, 6 v, h) is (-h_u / 10, -h_v / 6, 1), whatever the unit.
    const double hu = 2.0 * kPi * std::cos(2.0 * kPi * u) * std::cos(kPi * v);
    const double hv = -kPi * std::sin(2.0 * kPi * u) * std::sin(kPi * v);
    samples.insert(samples.end(), row, row + 5);
    samples.insert(samples.end(), {-hu / 10.0, -hv / 6.0, 1.0});
  });
  SurfaceFitter fitter;
  fitter.AddPointGroup(factor * 0.01, static_cast<unsigned>(points.size() / 5), points.data());
  if (normals) {
    fitter.AddNormalGroup(factor * 0.01, 2.0, static_cast<unsigned>(samples.size() / 8),
                          samples.data());
  }
  fitter.SetSmoothnessFunctional(smooth ? SurfaceFitter::Curvature : SurfaceFitter::NoSmoothness);
  return FitAndRead(fitter);
}

// A closed tube of radius 40 and height 120 about the z axis, in 72 x 25 points with noise of a
// quarter of the tolerance, and with `normals` every fourth point of every fourth row as a sample
// with its normal. Its parameters are the angle and the height, stretched by `stretch`, or with
// `cylinder` those of its best cylinder. An angle beside a height in the unit is what let the knots
// crowd one direction, when spreads were compared in the units of the parameters.
Outcome FitTube(bool cylinder, bool normals, double factor, bool smooth,
                const Stretch& stretch = {}) {
  constexpr int kRound = 72;
  constexpr int kRows = 25;
  std::vector<double> points;
  std::vector<double> samples;
  for (int j = 0; j < kRows; ++j) {
    for (int i = 0; i < kRound; ++i) {
      const double angle = 2.0 * kPi * i / kRound;
      const double height = 5.0 * j;
      const double r = 40.0 + 0.01 * std::sin(37.0 * (i * kRows + j) + 0.3);
      const auto [u, v] = Stretched(stretch, angle, factor * height);
      const double row[5] = {u, v, factor * r * std::cos(angle), factor * r * std::sin(angle),
                             factor * height};
      if (normals && i % 4 == 0 && j % 4 == 0) {
        samples.insert(samples.end(), row, row + 5);
        samples.insert(samples.end(), {std::cos(angle), std::sin(angle), 0.0});
      } else {
        points.insert(points.end(), row, row + 5);
      }
    }
  }
  SurfaceFitter fitter;
  fitter.AddPointGroup(factor * 0.04, static_cast<unsigned>(points.size() / 5), points.data());
  if (normals) {
    fitter.AddNormalGroup(factor * 0.04, 1.0, static_cast<unsigned>(samples.size() / 8),
                          samples.data());
  }
  if (cylinder) fitter.ParamByBestCylinder();
  fitter.SetClosedU(true);
  fitter.SetSmoothnessFunctional(smooth ? SurfaceFitter::Curvature : SurfaceFitter::NoSmoothness);
  return FitAndRead(fitter);
}

// A sheet of 20 x 20 points over a rectangle of 10 x 6 at height 500, whose four edges are cubic
// boundaries with polygons of the sheet's normals along them. Its strips beside the edges are
// judged by the sine of an angle, which does not scale.
Outcome FitSheetWithNormalBoundaries(double factor, bool smooth) {
  // Heights a(u) (1 - 2 v), with a cubic a that vanishes at u = 0, 1/2 and 1.
  const auto a = [](double u) { return 8.0 * u * u * u - 12.0 * u * u + 4.0 * u; };
  const auto slope = [](double u) { return 24.0 * u * u - 24.0 * u + 4.0; };
  const auto position = [&](double u, double v, double h) {
    return std::array<double, 3>{factor * (200.0 + 10.0 * u), factor * (300.0 + 6.0 * v),
                                 factor * (500.0 + h)};
  };
  std::vector<double> rows;
  ForEachSheetPoint([&](bool, double u, double v, double noise) {
    const auto p = position(u, v, a(u) * (1.0 - 2.0 * v) + noise);
    rows.insert(rows.end(), {u, v, p[0], p[1], p[2]});
  });
  SurfaceFitter fitter;
  fitter.AddPointGroup(factor * 0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
  // Each edge as one cubic piece, from the Bezier points of its heights; its normals as a
  // polygon of 21 unit vectors (-h_u / 10, -h_v / 6, 1), normalised.
  const double bezier[4] = {0.0, 4.0 / 3.0, -4.0 / 3.0, 0.0};
  const double knots[8] = {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0};
  constexpr int kNormals = 21;
  std::vector<double> normalKnots{0.0};
  for (int k = 0; k < kNormals; ++k) normalKnots.push_back(static_cast<double>(k) / (kNormals - 1));
  normalKnots.push_back(1.0);
  for (const SurfaceFitter::BdId edge :
       {SurfaceFitter::VMin, SurfaceFitter::UMax, SurfaceFitter::VMax, SurfaceFitter::UMin}) {
    const auto at = [edge](double t) {
      switch (edge) {
        case SurfaceFitter::VMin: return std::array<double, 2>{t, 0.0};
        case SurfaceFitter::VMax: return std::array<double, 2>{t, 1.0};
        case SurfaceFitter::UMax: return std::array<double, 2>{1.0, t};
        default: return std::array<double, 2>{0.0, t};
      }
    };
    const bool alongU = edge == SurfaceFitter::VMin || edge == SurfaceFitter::VMax;
    std::vector<double> points;
    for (int k = 0; k < 4; ++k) {
      const auto [u, v] = at(k / 3.0);
      const double h = alongU ? bezier[k] * (1.0 - 2.0 * v) : 0.0;
      const auto p = position(u, v, h);
      points.insert(points.end(), p.begin(), p.end());
    }
    fitter.SetBoundary(edge, 3, 4, knots, points.data(), false);
    std::vector<double> normals;
    for (int k = 0; k < kNormals; ++k) {
      const auto [u, v] = at(static_cast<double>(k) / (kNormals - 1));
      const double n[3] = {-slope(u) * (1.0 - 2.0 * v) / 10.0, 2.0 * a(u) / 6.0, 1.0};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      normals.insert(normals.end(), {n[0] / length, n[1] / length, n[2] / length});
    }
    fitter.SetBoundaryNormal(edge, 1, kNormals, normalKnots.data(), normals.data(), false);
  }
  fitter.SetSmoothnessFunctional(smooth ? SurfaceFitter::Curvature : SurfaceFitter::NoSmoothness);
  const SurfaceFitter::ErrorId code = fitter.Fit();
  return {code == SurfaceFitter::Fitted, code,
          fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV()};
}

// A creased sheet over a disk of radius 100, with noise of about 0.7 and a stray point in 37,
// fitted within 2 from parameters in its best plane. The corners of the parameter rectangle hold no
// points, so without a smoothness term the net runs wild there; a smoothed fit needs a weight, and
// a first regularisation, that grow and shrink with the unit, the more so for higher derivatives.
Outcome FitCreasedDisk(double factor, SurfaceFitter::SMF smoothness) {
  const int side = 20;
  std::vector<double> rows;
  int count = 0;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const double x = -1.0 + 2.0 * i / (side - 1);
      const double y = -1.0 + 2.0 * j / (side - 1);
      if (x * x + y * y > 1.0) continue;
      const double stray = count % 37 == 0 ? 8.0 : 0.0;
      const double z = 50.0 * std::abs(x + 0.3 * y) + 0.7 * std::sin(17.0 * count) + stray;
      rows.insert(rows.end(), {0.0, 0.0, factor * (300.0 + 100.0 * x), factor * (200.0 + 100.0 * y),
                               factor * (500.0 + z)});
      ++count;
    }
  }
  SurfaceFitter fitter;
  fitter.AddPointGroup(factor * 2.0, static_cast<unsigned>(count), rows.data());
  fitter.ParamByBestPlane();
  fitter.SetNrCtrlPointsU(8);
  fitter.SetNrCtrlPointsV(8);
  fitter.SetOutlierPercentage(5.0);
  fitter.SetSmoothnessFunctional(smoothness);
  const SurfaceFitter::ErrorId code = fitter.Fit();
  return {code == SurfaceFitter::Fitted, code,
          fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV()};
}

PlanarCurveFitter::SMF CurveTerm(bool smooth) {
  return smooth ? PlanarCurveFitter::Curvature : PlanarCurveFitter::NoSmoothness;
}

std::vector<Shape> Shapes() {
  return {
      {"open curve", [](double f, bool s) { return FitCurve(false, f, CurveTerm(s)); }},
      {"closed curve", [](double f, bool s) { return FitCurve(true, f, CurveTerm(s)); }},
      // Its smoothness term grows far beyond its data term as knots are added in a small unit,
      // which a regularisation taken once at the start of the stage would come to outweigh.
      {"open curve of six half periods, with the oscillation term",
       [](double f, bool) { return FitCurve(false, f, PlanarCurveFitter::Oscillation, 6.0); },
       true},
      {"helix, with the oscillation term", [](double f, bool) { return FitHelix(f, 50.0, 0.05); },
       true},
      {"wider helix within a tenth of that, with the oscillation term",
       [](double f, bool) { return FitHelix(f, 100.0, 0.005); }, true},
      {"surface", [](double f, bool s) { return FitSurface(false, f, s); }},
      {"surface with normals", [](double f, bool s) { return FitSurface(true, f, s); }},
      {"surface with boundaries and their normals",
       [](double f, bool s) { return FitSheetWithNormalBoundaries(f, s); }},
      {"tube on its angle and height",
       [](double f, bool s) { return FitTube(false, false, f, s); }},
      {"tube with normals, on its best cylinder",
       [](double f, bool s) { return FitTube(true, true, f, s); }},
      {"creased disk, with the curvature term",
       [](double f, bool) { return FitCreasedDisk(f, SurfaceFitter::Curvature); }, true},
      {"creased disk, with the oscillation term",
       [](double f, bool) { return FitCreasedDisk(f, SurfaceFitter::Oscillation); }, true},
  };
}

TEST(UnitOfLength, ScalingCoordinatesAndTolerancesTogetherKeepsTheFit) {
  const double factors[] = {1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9};
  for (const Shape& shape : Shapes()) {
    for (const bool smooth : {false, true}) {
      if (shape.smoothOnly && !smooth) continue;
      SCOPED_TRACE(shape.name + (smooth && !shape.smoothOnly ? ", with the curvature term" : ""));
      const Outcome unit = shape.fit(1.0, smooth);
      // Without that, the law below would hold of fits that fail everywhere.
      ASSERT_TRUE(unit.fitted);
      for (const double factor : factors) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        const Outcome scaled = shape.fit(factor, smooth);
        // The smoothing weight is searched from the same start in every unit, so with a
        // smoothness term only the verdict must stay.
        EXPECT_TRUE(scaled.fitted) << "code " << scaled.code;
        if (!smooth) {
          EXPECT_NEAR(scaled.count, unit.count, 0.1 * unit.count);
        }
      }
    }
  }
}

// Without a smoothness term, the scale of a parameter does not matter either: a direction's given
// parameters mapped by t -> a t + b leave the fit as it is, the knots mapped alike. Where a is a
// power of two and b is 0 every bit stays; otherwise the verdict, and nearly the count.
TEST(UnitOfLength, StretchingAParameterKeepsTheFit) {
  const std::vector<std::pair<std::string, std::function<Outcome(const Stretch&)>>> shapes = {
      {"surface", [](const Stretch& s) { return FitSurface(false, 1.0, false, s); }},
      {"surface with normals", [](const Stretch& s) { return FitSurface(true, 1.0, false, s); }},
      {"tube with normals, on its angle and height",
       [](const Stretch& s) { return FitTube(false, true, 1.0, false, s); }},
  };
  for (const auto& [name, fit] : shapes) {
    SCOPED_TRACE(name);
    const Outcome plain = fit(Stretch{});
    ASSERT_TRUE(plain.fitted);
    for (const Stretch& stretch : Stretches()) {
      SCOPED_TRACE(testing::Message() << (stretch.direction == 0 ? "u" : "v") << " by " << stretch.a
                                      << " + " << stretch.b);
      const Outcome stretched = fit(stretch);
      EXPECT_TRUE(stretched.fitted) << "code " << stretched.code;
      if (!stretch.IsExact()) {
        EXPECT_NEAR(stretched.count, plain.count, 0.1 * plain.count);
        continue;
      }
      std::array<std::vector<double>, 2> mapped = plain.knots;
      for (double& knot : mapped[stretch.direction]) knot = stretch(knot);
      EXPECT_EQ(stretched.knots, mapped);
      EXPECT_EQ(stretched.net, plain.net);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
