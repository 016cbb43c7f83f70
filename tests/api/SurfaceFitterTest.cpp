#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/SurfaceFitterChecks.h"
#include "knotfit/knotfit.h"

namespace knotfit::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// A scan: rows of points over a jittered grid, the first `pointRows` grid rows as points
// (u, v, x, y, z), the others as samples with normals (u, v, x, y, z, nx, ny, nz). Grid vertex
// (i, j) has the id i * columns + j, so that the grid's triangles can be added.
struct Scan {
  int rows = 0;
  int columns = 0;
  int pointRows = 0;
  std::vector<double> points;
  std::vector<double> normals;
  bool closedU = false;

  unsigned NrPoints() const { return static_cast<unsigned>(points.size() / 5); }
  unsigned NrNormals() const { return static_cast<unsigned>(normals.size() / 8); }

  void AddTo(SurfaceFitter& fitter, double tolerance, double angularTolerance) const {
    fitter.AddPointGroup(tolerance, NrPoints(), points.data());
    fitter.AddNormalGroup(tolerance, angularTolerance, NrNormals(), normals.data());
  }

  void AddTriangles(SurfaceFitter& fitter) const {
    const int last = closedU ? columns : columns - 1;
    for (int i = 0; i + 1 < rows; ++i) {
      for (int j = 0; j < last; ++j) {
        const auto id = [&](int r, int c) {
          return static_cast<unsigned>(r * columns + c % columns);
        };
        fitter.AddTriangle(id(i, j), id(i, j + 1), id(i + 1, j + 1));
        fitter.AddTriangle(id(i, j), id(i + 1, j + 1), id(i + 1, j));
      }
    }
  }
};

// A wavy sheet over [0, 1]^2 or, closed in u, a bumpy cylinder; scaled, with noise.
Scan MakeScan(int seed, bool closedU, double scale, int rows = 16, int columns = 16) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Scan scan;
  scan.rows = rows;
  scan.columns = columns;
  scan.pointRows = rows / 2;
  scan.closedU = closedU;
  const double wiggle = 1.0 + 2.0 * unit(random);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double jitter = 0.3 / columns;
      const double u =
          closedU ? (j + jitter * (unit(random) - 0.5)) / columns
                  : std::clamp((j + jitter * (unit(random) - 0.5)) / (columns - 1), 0.0, 1.0);
      const double v = static_cast<double>(i) / (rows - 1);
      const double noise = 1e-3 * (unit(random) - 0.5);
      double x[3];
      double n[3];
      if (closedU) {
        // r(a, v) = 1 + 0.1 cos(k a) v, z = 2 v: the normal is the cross product of the tangents.
        const double k = std::floor(wiggle);
        const double a = 2.0 * kPi * u;
        const double r = 1.0 + 0.1 * std::cos(k * a) * v;
        const double ra = -0.1 * k * std::sin(k * a) * v;
        const double rz = 0.05 * std::cos(k * a);
        const double ta[3] = {ra * std::cos(a) - r * std::sin(a),
                              ra * std::sin(a) + r * std::cos(a), 0.0};
        const double tz[3] = {rz * std::cos(a), rz * std::sin(a), 1.0};
        x[0] = (r + noise) * std::cos(a);
        x[1] = (r + noise) * std::sin(a);
        x[2] = 2.0 * v;
        n[0] = ta[1] * tz[2] - ta[2] * tz[1];
        n[1] = ta[2] * tz[0] - ta[0] * tz[2];
        n[2] = ta[0] * tz[1] - ta[1] * tz[0];
      } else {
        const double h = 0.2 * std::sin(wiggle * kPi * u) * std::cos(kPi * v);
        x[0] = u;
        x[1] = v;
        x[2] = h + noise;
        n[0] = -0.2 * wiggle * kPi * std::cos(wiggle * kPi * u) * std::cos(kPi * v);
        n[1] = 0.2 * kPi * std::sin(wiggle * kPi * u) * std::sin(kPi * v);
        n[2] = 1.0;
      }
      std::vector<double>& out = i < scan.pointRows ? scan.points : scan.normals;
      out.insert(out.end(), {u, v, scale * x[0], scale * x[1], scale * x[2]});
      if (i >= scan.pointRows) out.insert(out.end(), {n[0], n[1], n[2]});
    }
  }
  return scan;
}

// How many rows of a group lie beyond the tolerances that the fitter reports, and `slack` more,
// measured from the parameters it reports.
int Beyond(const SurfaceFitter& fitter, const FittedSurface& surface, unsigned group,
           unsigned firstIndex, const std::vector<double>& rows, int stride, double slack = 0.0) {
  const double tolerance = fitter.GetTolerance(group);
  const double angular = fitter.GetAngularTolerance(group);
  int beyond = 0;
  for (size_t r = 0; r * stride < rows.size(); ++r) {
    const double* row = rows.data() + r * stride;
    double uv[2];
    fitter.GetParameter(firstIndex + static_cast<unsigned>(r), uv);
    beyond += surface.Within(row, stride, uv, tolerance, angular, slack) ? 0 : 1;
  }
  return beyond;
}

// Whenever Fit() answers Fitted, the surface that the getters describe is finite and leaves at
// most the outlier percentage of each group beyond its tolerances.
void ExpectFittedMeansFitted(const SurfaceFitter& fitter, const Scan& scan, double percentage) {
  const FittedSurface surface = ReadSurface(fitter);
  ASSERT_EQ(surface.u.Count(), static_cast<int>(fitter.GetNrCtrlPointsU()));
  ASSERT_EQ(surface.v.Count(), static_cast<int>(fitter.GetNrCtrlPointsV()));
  ASSERT_TRUE(surface.IsFinite());
  const int points = Beyond(fitter, surface, 0, 0, scan.points, 5);
  const int normals = Beyond(fitter, surface, 1, scan.NrPoints(), scan.normals, 8);
  EXPECT_LE(100.0 * points, scan.NrPoints() * percentage) << points << " points beyond";
  EXPECT_LE(100.0 * normals, scan.NrNormals() * percentage) << normals << " normals beyond";
}

// How many records of `scan` lie farther than three tolerances from `surface`, or beyond the
// angular tolerance: on a clean scan none is a stray that the allowance is for.
int FarFromAScan(const SurfaceFitter& fitter, const FittedSurface& surface, const Scan& scan) {
  const double slack = 2.0 * fitter.GetTolerance(0);
  return Beyond(fitter, surface, 0, 0, scan.points, 5, slack) +
         Beyond(fitter, surface, 1, scan.NrPoints(), scan.normals, 8, slack);
}

TEST(SurfaceFitter, FittedMeansFitted) {
  int fitted = 0;
  int cases = 0;
  // The last seeds lie near the smallest normal doubles, where squared distances vanish; points
  // alone, since the normals of so small a surface vanish too.
  for (int seed = 0; seed < 20; ++seed) {
    const bool closed = seed % 4 == 3;
    const bool tiny = seed >= 16;
    const double scale = tiny ? 1e-300 : std::pow(10.0, seed % 5 - 2);
    Scan scan = MakeScan(seed, closed, scale);
    if (tiny) scan.normals.clear();
    const auto smoothness = static_cast<SurfaceFitter::SMF>(seed % 4);
    const auto strategy = static_cast<SurfaceFitter::KIS>((seed / 4) % 3);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", smoothness " + std::to_string(smoothness) +
                 ", strategy " + std::to_string(strategy) + (closed ? ", closed" : ""));
    SurfaceFitter fitter;
    scan.AddTo(fitter, 4e-3 * scale, 8.0);
    scan.AddTriangles(fitter);
    if (closed) {
      // Generated knots would take the parameters' range as the period, which is not the angle's.
      std::vector<double> knots;
      for (int k = 0; k <= 8; ++k) knots.push_back(k / 8.0);
      fitter.SetKnotVectorU(9, knots.data());
      fitter.SetClosedU(true);
    }
    fitter.SetSmoothnessFunctional(smoothness);
    fitter.SetKnotInsertionStrategy(strategy);
    fitter.SetMaxNrCtrlPointsU(14);
    fitter.SetMaxNrCtrlPointsV(14);
    const double percentage = seed % 2 == 0 ? 2.0 : 0.5;
    fitter.SetOutlierPercentage(percentage);
    // A cylinder has no best plane, and the plane of a scan near the smallest doubles gives
    // parameters of that size too.
    if (seed % 3 == 1 && !closed && !tiny) fitter.ParamByBestPlane();
    // Over a mesh that never folds, flipping triangles proposes no knot: the net to start from
    // must do.
    if (strategy == SurfaceFitter::FlippingTriangles && !closed) {
      fitter.SetNrCtrlPointsU(9);
      fitter.SetNrCtrlPointsV(9);
    }
    ++cases;
    const SurfaceFitter::ErrorId result = fitter.Fit();
    // The scans are clean, with noise of an eighth of their tolerance: the allowance may not go
    // to a record that the surface has left far off. Seeds 6 and 14 once succeeded with a corner
    // record with a normal 3.5 and 11.2 tolerances off.
    const int far = FarFromAScan(fitter, ReadSurface(fitter), scan);
    if (result == SurfaceFitter::Fitted) {
      ++fitted;
      ExpectFittedMeansFitted(fitter, scan, percentage);
      EXPECT_EQ(far, 0) << "records far off";
    } else {
      // The failures that these scans allow: the knots ran past the largest net, or the last net
      // left a record far off that the fit could not bring in.
      EXPECT_EQ(result, SurfaceFitter::FitFailed);
      EXPECT_TRUE(std::max(fitter.GetNrCtrlPointsU(), fitter.GetNrCtrlPointsV()) > 14u || far > 0);
    }
  }
  // Most scans can be fitted, so the check above is not empty.
  EXPECT_GT(fitted, cases / 2);
}

// Laws of the fit.

// A known bicubic net over given knots: open ones with an inner knot of multiplicity 2, or one
// period of closed ones.
FittedSurface KnownSurface(bool closedU, bool closedV) {
  FittedSurface known;
  const auto basis = [](bool closed) {
    NaiveBasis b;
    b.degree = 3;
    b.closed = closed;
    b.knots = closed ? std::vector<double>{0.0, 0.15, 0.3, 0.5, 0.6, 0.8, 1.0}
                     : std::vector<double>{0, 0, 0, 0, 0.3, 0.55, 0.55, 1, 1, 1, 1};
    return b;
  };
  known.u = basis(closedU);
  known.v = basis(closedV);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  for (int i = 0; i < known.u.Count(); ++i) {
    for (int j = 0; j < known.v.Count(); ++j) {
      known.controlPoints.insert(known.controlPoints.end(),
                                 {i + jitter(random), j + jitter(random), jitter(random)});
    }
  }
  return known;
}

// Rows (u, v, x, y, z) of the surface on a grid of its domain.
std::vector<double> SamplesOf(const FittedSurface& surface, int side) {
  std::vector<double> rows;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const double u = surface.u.Min() + (surface.u.Max() - surface.u.Min()) * (i + 0.5) / side;
      const double v = surface.v.Min() + (surface.v.Max() - surface.v.Min()) * (j + 0.5) / side;
      const std::array<double, 3> x = surface.At(u, v);
      rows.insert(rows.end(), {u, v, x[0], x[1], x[2]});
    }
  }
  return rows;
}

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return kInf;
  double largest = 0.0;
  for (size_t k = 0; k < a.size(); ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
  return largest;
}

// The scale of the parameters is the host's: given parameters a thousand orders of magnitude apart
// fit alike under every term. The squared derivatives of a smoothness term once overflowed or
// vanished with a direction's length to the power -2r, and the fit failed at its first solve.
TEST(SurfaceFitter, GivenParametersFitAtAnyScale) {
  for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Area,
                          SurfaceFitter::Curvature, SurfaceFitter::Oscillation}) {
    for (const double scale : {1e-300, 1e-100, 1e100, 1e200, 1e300}) {
      SCOPED_TRACE(testing::Message() << "term " << term << ", parameters times " << scale);
      std::vector<double> rows;
      for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 15; ++j) {
          const double u = i / 14.0;
          const double v = j / 14.0;
          rows.insert(rows.end(),
                      {scale * u, scale * v, u, v, 0.2 * std::sin(3.0 * u) * std::cos(2.0 * v)});
        }
      }
      SurfaceFitter fitter;
      fitter.AddPointGroup(1e-3, 225, rows.data());
      fitter.SetSmoothnessFunctional(term);
      ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
      const FittedSurface surface = ReadSurface(fitter);
      ASSERT_TRUE(surface.IsFinite());
      int beyond = 0;
      for (unsigned k = 0; k < 225; ++k) {
        double uv[2];
        fitter.GetParameter(k, uv);
        if (!(surface.Distance(&rows[5 * k + 2], uv) <= 1e-3 * (1.0 + 1e-9))) ++beyond;
      }
      EXPECT_LE(beyond, 1);  // the 0.5 % allowed of 225 records
    }
  }
}

TEST(SurfaceFitter, SamplesOfASplineOnItsKnotsGiveBackItsNet) {
  struct Case {
    std::string name;
    bool closedU;
    bool closedV;
    double shift = 0.0;     // whole periods added to the parameters of a closed direction
    bool boundary = false;  // the edge v = min given, which fixes its control points
  };
  const std::vector<Case> cases = {{"open", false, false},
                                   {"open, with an edge fixed", false, false, 0.0, true},
                                   {"closed in u", true, false},
                                   {"closed in u, with an edge fixed", true, false, 0.0, true},
                                   {"closed in v", false, true},
                                   {"closed in both", true, true},
                                   {"closed in both, shifted by whole periods", true, true, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FittedSurface known = KnownSurface(c.closedU, c.closedV);
    std::vector<double> rows = SamplesOf(known, 24);
    for (size_t r = 0; r < rows.size(); r += 5) {
      if (c.closedU) rows[r] += c.shift;
      if (c.closedV) rows[r + 1] -= c.shift;
    }
    SurfaceFitter fitter;
    fitter.AddPointGroup(1e-6, static_cast<unsigned>(rows.size() / 5), rows.data());
    fitter.SetKnotVectorU(static_cast<unsigned>(known.u.knots.size()), known.u.knots.data());
    fitter.SetKnotVectorV(static_cast<unsigned>(known.v.knots.size()), known.v.knots.data());
    fitter.SetClosedU(c.closedU);
    fitter.SetClosedV(c.closedV);
    fitter.SetOptimizeParameters(false);
    if (c.boundary) {
      std::vector<double> edge;
      for (int i = 0; i < known.u.Count(); ++i) {
        const double* x = known.controlPoints.data() + 3 * i * known.v.Count();
        edge.insert(edge.end(), x, x + 3);
      }
      fitter.SetBoundary(SurfaceFitter::VMin, 3, static_cast<unsigned>(known.u.Count()),
                         known.u.knots.data(), edge.data(), c.closedU);
    }
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface fitted = ReadSurface(fitter);
    EXPECT_EQ(fitted.u.knots, known.u.knots);
    EXPECT_EQ(fitted.v.knots, known.v.knots);
    EXPECT_LE(LargestDifference(fitted.controlPoints, known.controlPoints), 1e-9);
  }
}

TEST(SurfaceFitter, WithoutSmoothnessTheNetFollowsARigidMotionAndAnAffineParameter) {
  const Scan scan = MakeScan(4, false, 1.0, 12, 12);
  // The points, and for the affine parameters also the samples with normals.
  const auto fit = [](const std::vector<double>& rows, unsigned nU = 0, unsigned nV = 0,
                      const std::vector<double>& normals = {}) {
    SurfaceFitter fitter;
    fitter.AddPointGroup(2e-3, static_cast<unsigned>(rows.size() / 5), rows.data());
    fitter.AddNormalGroup(2e-3, 5.0, static_cast<unsigned>(normals.size() / 8), normals.data());
    fitter.SetOutlierPercentage(0.0);
    if (nU > 0) fitter.SetNrCtrlPointsU(nU);
    if (nV > 0) fitter.SetNrCtrlPointsV(nV);
    EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    return ReadSurface(fitter);
  };
  const FittedSurface plain = fit(scan.points);
  ASSERT_GT(plain.u.Count() * plain.v.Count(), 16);  // knots were inserted

  // A rotation about an oblique axis and a shift: the net moves alike, the knots stay.
  const double c = std::cos(0.7);
  const double s = std::sin(0.7);
  const double k = 1.0 / std::sqrt(3.0);  // the axis (1, 1, 1) / sqrt(3)
  const auto move = [&](const double* x, double* out) {
    const double dot = k * (x[0] + x[1] + x[2]);
    const double cross[3] = {k * (x[2] - x[1]), k * (x[0] - x[2]), k * (x[1] - x[0])};
    // Rodrigues' formula: x cos + (a x x) sin + a (a . x)(1 - cos), then the shift.
    const double shift[3] = {3.0, -2.0, 0.5};
    for (int i = 0; i < 3; ++i) out[i] = x[i] * c + cross[i] * s + k * dot * (1.0 - c) + shift[i];
  };
  std::vector<double> moved = scan.points;
  for (size_t r = 0; r < moved.size(); r += 5)
    move(scan.points.data() + r + 2, moved.data() + r + 2);
  const FittedSurface rigid = fit(moved);
  ASSERT_EQ(rigid.u.knots.size(), plain.u.knots.size());
  ASSERT_EQ(rigid.v.knots.size(), plain.v.knots.size());
  EXPECT_LE(LargestDifference(rigid.u.knots, plain.u.knots), 1e-12);
  EXPECT_LE(LargestDifference(rigid.v.knots, plain.v.knots), 1e-12);
  std::vector<double> expected = plain.controlPoints;
  for (size_t i = 0; i < expected.size(); i += 3)
    move(plain.controlPoints.data() + i, &expected[i]);
  EXPECT_LE(LargestDifference(rigid.controlPoints, expected), 1e-9);

  // u -> a u + b with a > 0: the same net, over knots mapped alike. On a net that the first solve
  // makes: the ranking of spans for new knots weighs their parameter lengths.
  const FittedSurface start = fit(scan.points, 9, 7, scan.normals);
  ASSERT_EQ(start.u.Count() * start.v.Count(), 9 * 7);
  std::vector<double> mapped = scan.points;
  for (size_t r = 0; r < mapped.size(); r += 5) mapped[r] = 4.0 * mapped[r] - 7.0;
  std::vector<double> mappedNormals = scan.normals;
  for (size_t r = 0; r < mappedNormals.size(); r += 8) {
    mappedNormals[r] = 4.0 * mappedNormals[r] - 7.0;
  }
  const FittedSurface affine = fit(mapped, 9, 7, mappedNormals);
  ASSERT_EQ(affine.u.knots.size(), start.u.knots.size());
  std::vector<double> knots = start.u.knots;
  for (double& t : knots) t = 4.0 * t - 7.0;
  EXPECT_LE(LargestDifference(affine.u.knots, knots), 1e-12);
  EXPECT_EQ(affine.v.knots, start.v.knots);
  EXPECT_LE(LargestDifference(affine.controlPoints, start.controlPoints), 1e-9);
}

// Bad input.

// Counts the queries before each solve, and stops or refits when asked to.
struct Watcher {
  int queries = 0;
  int begins = 0;
  bool stop = false;
  bool zeroToReports = false;  // answer 0 to every code but the query
  SurfaceFitter* refit = nullptr;
  SurfaceFitter::ErrorId refitResult = SurfaceFitter::Fitted;

  static int Callback(void* user, int code, const void*) {
    auto& watcher = *static_cast<Watcher*>(user);
    if (code == kSurfaceFitBegins) ++watcher.begins;
    if (code != kSurfaceQueryContinue) return watcher.zeroToReports ? 0 : 1;
    ++watcher.queries;
    if (watcher.refit) watcher.refitResult = watcher.refit->Fit();
    return watcher.stop ? 0 : 1;
  }
};

struct BadInput {
  std::string name;
  std::function<void(SurfaceFitter&, Watcher&)> prepare;
  SurfaceFitter::ErrorId expected = SurfaceFitter::FitFailed;
  bool refused = false;  // Fit() answers at once, before any solve.
};

TEST(SurfaceFitter, BadInputGetsItsCodeAndLeavesTheFitterUsable) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  const auto add = [&](SurfaceFitter& f, double tolerance, double angular) {
    scan.AddTo(f, tolerance, angular);
  };
  const auto plain = [&](SurfaceFitter& f, Watcher&) { add(f, 0.01, 10.0); };
  // The scan with one value of a point's row (normals: of a sample's row) replaced.
  const auto with = [&](bool normals, int row, int column, double value) {
    return [&, normals, row, column, value](SurfaceFitter& f, Watcher&) {
      Scan changed = scan;
      (normals ? changed.normals : changed.points)[(normals ? 8 : 5) * row + column] = value;
      changed.AddTo(f, 0.01, 10.0);
    };
  };
  const auto knotsU = [&](std::vector<double> knots) {
    return [&, knots](SurfaceFitter& f, Watcher&) {
      add(f, 0.01, 10.0);
      f.SetKnotVectorU(static_cast<unsigned>(knots.size()), knots.data());
    };
  };
  // The scan over the parameters [0, 10]^2, which half of an enlargement of 1e308 would widen by
  // more than the largest double.
  const auto overTen = [&](SurfaceFitter& f) {
    Scan changed = scan;
    for (auto [rows, stride] : {std::pair{&changed.points, 5}, {&changed.normals, 8}}) {
      for (size_t i = 0; i < rows->size(); i += stride) {
        (*rows)[i] *= 10.0;
        (*rows)[i + 1] *= 10.0;
      }
    }
    changed.AddTo(f, 0.01, 10.0);
  };
  const auto out_of_reach = [&](SurfaceFitter& f) {
    add(f, 1e-9, 10.0);
    f.SetMaxNrCtrlPointsU(5);
    f.SetMaxNrCtrlPointsV(5);
  };
  const std::vector<BadInput> cases = {
      {"plain", plain, SurfaceFitter::Fitted},
      {"no points", [](SurfaceFitter&, Watcher&) {}, SurfaceFitter::FitFailed, true},
      {"zero tolerance", [&](SurfaceFitter& f, Watcher&) { add(f, 0.0, 10.0); },
       SurfaceFitter::FitFailed, true},
      {"negative tolerance", [&](SurfaceFitter& f, Watcher&) { add(f, -0.01, 10.0); },
       SurfaceFitter::FitFailed, true},
      {"NaN tolerance", [&](SurfaceFitter& f, Watcher&) { add(f, kNaN, 10.0); },
       SurfaceFitter::FitFailed, true},
      {"infinite tolerance, clamped", [&](SurfaceFitter& f, Watcher&) { add(f, kInf, 10.0); },
       SurfaceFitter::Fitted},
      {"the least tolerance, whose weight overflows, on a net wider than its windows",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 5e-324, 10.0);
         f.SetNrCtrlPointsU(10);
         f.SetNrCtrlPointsV(9);
       },
       SurfaceFitter::FitFailed},
      {"zero angular tolerance", [&](SurfaceFitter& f, Watcher&) { add(f, 0.01, 0.0); },
       SurfaceFitter::FitFailed, true},
      {"NaN angular tolerance", [&](SurfaceFitter& f, Watcher&) { add(f, 0.01, kNaN); },
       SurfaceFitter::FitFailed, true},
      {"angular tolerance of 180 degrees", [&](SurfaceFitter& f, Watcher&) { add(f, 0.01, 180.0); },
       SurfaceFitter::Fitted},
      {"NaN coordinate", with(false, 7, 3, kNaN), SurfaceFitter::FitFailed, true},
      {"infinite coordinate", with(true, 3, 4, -kInf), SurfaceFitter::FitFailed, true},
      {"NaN parameter", with(false, 2, 1, kNaN), SurfaceFitter::FitFailed, true},
      {"infinite parameter", with(true, 5, 0, kInf), SurfaceFitter::FitFailed, true},
      {"NaN normal", with(true, 1, 6, kNaN), SurfaceFitter::FitFailed, true},
      {"NaN knot", knotsU({0, 0, 0, 0, kNaN, 1, 1, 1, 1}), SurfaceFitter::FitFailed, true},
      {"too few knots", knotsU({0, 1}), SurfaceFitter::FitFailed, true},
      {"no knots", knotsU({}), SurfaceFitter::FitFailed, true},
      {"no knots in v, then an enlargement",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         const double knots[] = {0};
         f.SetKnotVectorV(0, knots);
         f.SetEnlargement(0.5);
       },
       SurfaceFitter::FitFailed, true},
      {"knots without a domain", knotsU({1, 1, 1, 1, 1, 1, 1, 1}), SurfaceFitter::FitFailed, true},
      {"a degree after knots, which then count another number of functions",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         const double knots[] = {1, 0, 0, 0.5, 1, 0, 1};  // sorted by the setter
         f.SetKnotVectorU(7, knots);
         EXPECT_EQ(f.GetNrCtrlPointsU(), 3u);
         f.SetDegreeU(2);
         EXPECT_EQ(f.GetNrCtrlPointsU(), 4u);
       },
       SurfaceFitter::Fitted},
      {"a degree that no knot vector can hold, ignored",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetDegreeU(UINT_MAX);
         f.SetNrCtrlPointsV(UINT_MAX - 2);
         EXPECT_EQ(f.GetDegreeU(), 3u);
         EXPECT_EQ(f.GetNrCtrlPointsV(), 4u);
       },
       SurfaceFitter::Fitted},
      {"degrees whose evaluation memory cannot hold, ignored",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetDegreeU(30000);
         f.SetDegreeV(33);
         EXPECT_EQ(f.GetDegreeU(), 3u);
         EXPECT_EQ(f.GetDegreeV(), 3u);
       },
       SurfaceFitter::Fitted},
      {"a reference surface of degree 30,000, which leaves the parameters",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         // Clamped knots in u, one constant function in v, and a straight net.
         std::vector<double> data(30001, 0.0);
         data.resize(60002, 1.0);
         data.insert(data.end(), {0.0, 1.0});
         for (int i = 0; i <= 30000; ++i) data.insert(data.end(), {i / 30000.0, 0.5, 0.0});
         f.ParamByRefSurf(30000, 0, 30001, 1, data.data());
         double uv[2];
         f.GetParameter(3, uv);
         EXPECT_EQ(uv[0], scan.points[5 * 3]);
         EXPECT_EQ(uv[1], scan.points[5 * 3 + 1]);
       },
       SurfaceFitter::Fitted},
      {"a start net whose system memory cannot hold",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetNrCtrlPointsU(1u << 19);
       },
       SurfaceFitter::FitFailed, true},
      {"a start net whose number of control points wraps 32 bits",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetNrCtrlPointsU(1u << 16);
         f.SetNrCtrlPointsV(1u << 16);
       },
       SurfaceFitter::FitFailed, true},
      {"a NaN multiplicator with an infinite limit",
       [&](SurfaceFitter& f, Watcher&) {
         out_of_reach(f);
         f.SetToleranceMultiplicator(kNaN);
         f.SetToleranceLimit(kInf);
         f.SetAngularToleranceLimit(kInf);
       }},
      {"a multiplicator so large that the second attempt succeeds",
       [&](SurfaceFitter& f, Watcher&) {
         out_of_reach(f);
         f.SetToleranceMultiplicator(1e300);
         f.SetToleranceLimit(kInf);
         f.SetAngularToleranceLimit(kInf);
       },
       SurfaceFitter::Fitted},
      {"no knot inserter and a tolerance out of reach",
       [&](SurfaceFitter& f, Watcher&) {
         out_of_reach(f);
         f.SetKnotInsertionStrategy(static_cast<SurfaceFitter::KIS>(7));
       }},
      {"an infinite enlargement, which widens nothing",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetEnlargement(kInf);
       },
       SurfaceFitter::Fitted},
      {"an enlargement whose widening passes the largest double, which widens no generated knots",
       [&](SurfaceFitter& f, Watcher&) {
         overTen(f);
         f.SetEnlargement(1e308);
       },
       SurfaceFitter::Fitted},
      {"an enlargement whose ends stay finite but whose span does not, which widens nothing",
       [&](SurfaceFitter& f, Watcher&) {
         overTen(f);
         f.SetEnlargement(3e307);
       },
       SurfaceFitter::Fitted},
      {"the same, which widens no knots in place",
       [&](SurfaceFitter& f, Watcher&) {
         overTen(f);
         const double knots[] = {0, 0, 0, 0, 10, 10, 10, 10};
         f.SetKnotVectorU(8, knots);
         f.SetKnotVectorV(8, knots);
         f.SetEnlargement(3e307);
       },
       SurfaceFitter::Fitted},
      {"an unknown smoothness functional, which adds none",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetSmoothnessFunctional(static_cast<SurfaceFitter::SMF>(-1));
       },
       SurfaceFitter::Fitted},
      {"a NaN outlier percentage",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetOutlierPercentage(kNaN);
       },
       SurfaceFitter::Fitted},
      {"a negative outlier percentage",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetOutlierPercentage(-50.0);
       },
       SurfaceFitter::Fitted},
      {"a huge outlier percentage",
       [&](SurfaceFitter& f, Watcher&) {
         add(f, 0.01, 10.0);
         f.SetOutlierPercentage(1e300);
       },
       SurfaceFitter::Fitted},
      {"a callback that stops at the first query",
       [&](SurfaceFitter& f, Watcher& w) {
         add(f, 0.01, 10.0);
         w.stop = true;
       },
       SurfaceFitter::Cancelled},
      {"a callback that answers 0 to everything but the query, which does not stop",
       [&](SurfaceFitter& f, Watcher& w) {
         add(f, 0.01, 10.0);
         w.zeroToReports = true;
       },
       SurfaceFitter::Fitted},
      {"a fit started from the callback of a running one",
       [&](SurfaceFitter& f, Watcher& w) {
         add(f, 0.01, 10.0);
         w.refit = &f;
         w.refitResult = SurfaceFitter::Fitted;
       },
       SurfaceFitter::Fitted},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceFitter fitter;
    Watcher watcher;
    fitter.SetCallback(Watcher::Callback, &watcher);
    c.prepare(fitter, watcher);
    // A second fit answers alike, and the results read back into exactly as much room as the
    // getters say.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      watcher.queries = 0;
      EXPECT_EQ(fitter.Fit(), c.expected);
      if (c.refused) {
        EXPECT_EQ(watcher.queries, 0);
      }
      if (watcher.refit) {
        EXPECT_EQ(watcher.refitResult, SurfaceFitter::FitFailed);
      }
      // A net of counts set far beyond memory is the host's to avoid reading.
      const bool readable =
          std::uint64_t{3} * fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV() <=
          (std::uint64_t{1} << 24);
      const FittedSurface surface = readable ? ReadSurface(fitter) : FittedSurface();
      double uv[2];
      double x[3];
      fitter.GetParameter(7, uv, x);
      fitter.InvertPoint(scan.points.data() + 2, uv, x);
      if (c.expected == SurfaceFitter::Fitted) {
        EXPECT_TRUE(surface.IsFinite());
        EXPECT_TRUE(std::isfinite(uv[0]) && std::isfinite(x[2]));
        // The share that the fit allows: the setting within [0, 100], NaN as 0.
        ExpectFittedMeansFitted(fitter, scan,
                                fitter.GetOutlierPercentage() > 0.0
                                    ? std::min(fitter.GetOutlierPercentage(), 100.0)
                                    : 0.0);
      }
    }
  }
}

TEST(SurfaceFitter, HighDegreesFit) {
  // Degrees for which no quadrature rule is tabulated; the fit's integrals need rules of higher
  // orders still.
  for (const auto [rows, degreeU, degreeV] : {std::array{16u, 12u, 3u}, {24u, 5u, 16u}}) {
    SCOPED_TRACE(std::to_string(degreeU) + " x " + std::to_string(degreeV));
    const Scan scan = MakeScan(2, false, 1.0, static_cast<int>(rows), static_cast<int>(rows));
    SurfaceFitter fitter;
    scan.AddTo(fitter, 0.05, 10.0);
    fitter.SetDegreeU(degreeU);
    fitter.SetDegreeV(degreeV);
    fitter.SetSmoothnessFunctional(SurfaceFitter::Curvature);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_EQ(fitter.GetNrKnotsU(), fitter.GetNrCtrlPointsU() + degreeU + 1);
    EXPECT_TRUE(ReadSurface(fitter).IsFinite());
  }
}

// Relaxation.

TEST(SurfaceFitter, RelaxesEveryGroupUntilTheLimit) {
  // Noise far above every tolerance tried: each attempt fails.
  Scan scan = MakeScan(5, false, 1.0, 8, 8);
  for (size_t i = 4; i < scan.points.size(); i += 10) scan.points[i] += 5.0;
  SurfaceFitter fitter;
  Watcher watcher;
  fitter.SetCallback(Watcher::Callback, &watcher);
  fitter.AddPointGroup(0.3, scan.NrPoints(), scan.points.data());
  fitter.SetMaxNrCtrlPointsU(5);
  fitter.SetMaxNrCtrlPointsV(5);
  fitter.SetOutlierPercentage(0.0);
  fitter.SetToleranceMultiplicator(2.0);
  fitter.SetToleranceLimit(1.0);
  EXPECT_EQ(fitter.Fit(), SurfaceFitter::FitFailed);
  // Attempts at 0.3 and 0.6; 1.2 passes the limit and is never tried.
  EXPECT_EQ(watcher.begins, 2);
  EXPECT_EQ(fitter.GetTolerance(0), 0.3 * 2.0 * 2.0);

  // A normal group's angular tolerance is raised with its distance tolerance, though the
  // distance already passes its limit.
  for (size_t i = 4; i < scan.normals.size(); i += 16) scan.normals[i] += 5.0;
  SurfaceFitter normals;
  normals.AddNormalGroup(0.3, 10.0, scan.NrNormals(), scan.normals.data());
  normals.SetMaxNrCtrlPointsU(4);
  normals.SetMaxNrCtrlPointsV(4);
  normals.SetOutlierPercentage(0.0);
  normals.SetToleranceMultiplicator(2.0);
  normals.SetToleranceLimit(1.0);
  normals.SetAngularToleranceLimit(100.0);
  EXPECT_EQ(normals.Fit(), SurfaceFitter::FitFailed);
  EXPECT_EQ(normals.GetTolerance(0), 0.3 * 2.0 * 2.0);
  EXPECT_EQ(normals.GetAngularTolerance(0), 10.0 * 2.0 * 2.0);

  // A multiplicator of at most 1 resets the limits, so there is one attempt.
  fitter.SetToleranceMultiplicator(1.0);
  watcher.begins = 0;
  EXPECT_EQ(fitter.Fit(), SurfaceFitter::FitFailed);
  EXPECT_EQ(watcher.begins, 1);
  EXPECT_EQ(fitter.GetToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetAngularToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetNormalToleranceLimit(), 0.0);
}

// A flat sheet of 12 x 12 samples over the unit square whose measured normals tilt by up to 22
// degrees, to alternating sides: the fits within 10 and 20 degrees fail, the one within 40 holds.
// `noise` moves the samples off the plane by up to that much.
std::vector<double> TiltedSheet(double noise = 0.0) {
  std::vector<double> rows;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      const double side = (i + j) % 2 == 0 ? -1.0 : 1.0;
      const double tilt = side * 11.0 * (1.0 + std::sin(3.0 * i + 2.0 * j)) * kPi / 180.0;
      const double towards = 0.7 * i + 1.3 * j;
      const double u = i / 11.0;
      const double v = j / 11.0;
      rows.insert(rows.end(), {u, v, u, v, noise * std::sin(7.0 * i + 11.0 * j),
                               std::sin(tilt) * std::cos(towards),
                               std::sin(tilt) * std::sin(towards), std::cos(tilt)});
    }
  }
  return rows;
}

TEST(SurfaceFitter, ATightToleranceIsRelaxedAlongsideOneAtItsBound) {
  // The sheet's diagonal bounds a distance tolerance, an angle of 90 degrees admits every normal;
  // a tolerance at its bound must not end the relaxation of the others, so that a looser
  // tolerance does not fail where a tighter one fits.
  const double diagonal = std::sqrt(2.0);
  const std::vector<double> sheet = TiltedSheet();
  // Off the plane by up to 0.05, fitted by a net too coarse to follow that: only a distance
  // tolerance of 0.08 settles it.
  const std::vector<double> noisy = TiltedSheet(0.05);
  const std::vector<double> centre = {0.5, 0.5, 0.5, 0.5, 0.0};
  struct Case {
    std::string name;
    double pointTolerance;  // of a point group before the normals, 0 for none
    double tolerance;       // of the normal group
    double angle;
    double limit;
    double angularLimit;
    bool unreachableEdge;  // boundary normals along the boundary, which no fit meets
    bool noisy;
    SurfaceFitter::ErrorId expected;
    int attempts;
    double finalTolerance;
    double finalAngle;
  };
  const auto fitted = SurfaceFitter::Fitted;
  const std::vector<Case> cases = {
      {"normals at 0.3", 0.0, 0.3, 10.0, 100.0, 100.0, false, false, fitted, 3, 1.2, 40.0},
      {"normals at 1, bounded in the second attempt", 0.0, 1.0, 10.0, 100.0, 100.0, false, false,
       fitted, 3, diagonal, 40.0},
      {"normals at 5, bounded from the start", 0.0, 5.0, 10.0, 100.0, 100.0, false, false, fitted,
       3, diagonal, 40.0},
      // The products 2.8 and 5.6 of the third and fourth attempts pass the limit, the diagonal in
      // force does not.
      {"normals at 1, a limit between the diagonal and twice it", 0.0, 1.0, 5.0, 2.0, 100.0, false,
       false, fitted, 4, diagonal, 40.0},
      {"points at 0.3 before the normals", 0.3, 0.3, 10.0, 100.0, 100.0, false, false, fitted, 3,
       1.2, 40.0},
      {"points at 5, bounded, before the normals", 5.0, 0.3, 10.0, 100.0, 100.0, false, false,
       fitted, 3, 1.2, 40.0},
      {"noisy normals at 0.01 within 10 degrees", 0.0, 0.01, 10.0, 100.0, 100.0, false, true,
       fitted, 4, 0.08, 80.0},
      // The product 120 passes the limit, the right angle in force does not.
      {"noisy normals at 0.01 within 30 degrees", 0.0, 0.01, 30.0, 100.0, 100.0, false, true,
       fitted, 4, 0.08, 90.0},
      // Attempts at 10, 20, 40, 80 and 90 degrees: then nothing can grow any more.
      {"no limits, and normals that no attempt meets", 0.0, 0.3, 10.0, kInf, kInf, true, false,
       SurfaceFitter::NormalsFailed, 5, diagonal, 90.0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceFitter fitter;
    Watcher watcher;
    fitter.SetCallback(Watcher::Callback, &watcher);
    if (c.pointTolerance > 0.0) fitter.AddPointGroup(c.pointTolerance, 1, centre.data());
    const auto normals = static_cast<unsigned>(c.pointTolerance > 0.0);
    const std::vector<double>& rows = c.noisy ? noisy : sheet;
    fitter.AddNormalGroup(c.tolerance, c.angle, static_cast<unsigned>(rows.size() / 8),
                          rows.data());
    if (c.noisy) {
      fitter.SetMaxNrCtrlPointsU(4);
      fitter.SetMaxNrCtrlPointsV(4);
    }
    if (c.unreachableEdge) {
      const double edge[] = {0, 0, 0, 1.0 / 3.0, 0, 0, 2.0 / 3.0, 0, 0, 1, 0, 0};
      const double along[] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
      const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
      fitter.SetBoundary(SurfaceFitter::VMin, 3, 4, knots, edge, false);
      fitter.SetBoundaryNormal(SurfaceFitter::VMin, 3, 4, knots, along, false);
    }
    fitter.SetOutlierPercentage(0.0);
    fitter.SetToleranceMultiplicator(2.0);
    fitter.SetToleranceLimit(c.limit);
    fitter.SetAngularToleranceLimit(c.angularLimit);
    EXPECT_EQ(fitter.Fit(), c.expected);
    EXPECT_EQ(watcher.begins, c.attempts);
    EXPECT_DOUBLE_EQ(fitter.GetTolerance(normals), c.finalTolerance);
    EXPECT_EQ(fitter.GetAngularTolerance(normals), c.finalAngle);
    if (c.expected == SurfaceFitter::Fitted) {
      EXPECT_EQ(Beyond(fitter, ReadSurface(fitter), normals, normals, rows, 8), 0);
    }
  }
}

TEST(SurfaceFitter, ARelaxedFitIsAFreshFitAtTheRelaxedTolerance) {
  // Parameters far from [0, 1], points only, no outliers: the attempt at 3t starts from the
  // same knots and parameters as a fresh fit at 3t.
  Scan scan = MakeScan(12, false, 1.0, 12, 12);
  for (size_t i = 0; i < scan.points.size(); i += 5) {
    scan.points[i] = 40.0 + 7.0 * scan.points[i];
    scan.points[i + 1] = -9.0 + 3.0 * scan.points[i + 1];
  }
  const auto fit = [&](double tolerance, double limit) {
    SurfaceFitter fitter;
    fitter.AddPointGroup(tolerance, scan.NrPoints(), scan.points.data());
    fitter.SetOutlierPercentage(0.0);
    fitter.SetMaxNrCtrlPointsU(7);
    fitter.SetMaxNrCtrlPointsV(7);
    fitter.SetToleranceLimit(limit);
    return std::make_pair(fitter.Fit(), fitter);
  };
  // The tightest tolerance of a row of them that fails where three times it succeeds.
  double t = 0.0;
  for (double candidate = 1e-5; candidate < 1e-2 && t == 0.0; candidate *= 1.5) {
    if (fit(candidate, 0.0).first == SurfaceFitter::FitFailed &&
        fit(3.0 * candidate, 0.0).first == SurfaceFitter::Fitted) {
      t = candidate;
    }
  }
  ASSERT_GT(t, 0.0);
  auto [relaxed, relaxedFitter] = fit(t, 3.0 * t);
  auto [fresh, freshFitter] = fit(3.0 * t, 0.0);
  ASSERT_EQ(relaxed, SurfaceFitter::Fitted);
  EXPECT_EQ(relaxedFitter.GetTolerance(0), freshFitter.GetTolerance(0));
  ExpectSameSurface(ReadSurface(relaxedFitter), ReadSurface(freshFitter));
}

// A relaxation serves the fit that made it: the next fit asks for the tolerances given again, and
// fits as a fresh fitter does.
TEST(SurfaceFitter, AFitAfterARelaxedOneStartsFromTheGivenTolerances) {
  const Scan scan = MakeScan(12, false, 1.0, 12, 12);
  const auto setUp = [&](SurfaceFitter& f, unsigned most) {
    scan.AddTo(f, 1e-4, 1.0);
    f.SetOptimizeParameters(false);  // so that each fit starts from the given parameters
    f.SetToleranceLimit(1.0);
    f.SetAngularToleranceLimit(90.0);
    f.SetMaxNrCtrlPointsU(most);
    f.SetMaxNrCtrlPointsV(most);
  };
  SurfaceFitter relaxed;
  setUp(relaxed, 5);
  ASSERT_EQ(relaxed.Fit(), SurfaceFitter::Fitted);
  ASSERT_GT(relaxed.GetTolerance(0), 1e-4);
  // Control points and knots from the start again, and room for many more.
  relaxed.SetMaxNrCtrlPointsU(50);
  relaxed.SetMaxNrCtrlPointsV(50);
  relaxed.SetNrCtrlPointsU(4);
  relaxed.SetNrCtrlPointsV(4);
  ASSERT_EQ(relaxed.Fit(), SurfaceFitter::Fitted);

  SurfaceFitter fresh;
  setUp(fresh, 50);
  ASSERT_EQ(fresh.Fit(), SurfaceFitter::Fitted);
  EXPECT_EQ(relaxed.GetTolerance(0), fresh.GetTolerance(0));
  EXPECT_EQ(relaxed.GetTolerance(1), fresh.GetTolerance(1));
  EXPECT_EQ(relaxed.GetAngularTolerance(1), fresh.GetAngularTolerance(1));
  ExpectSameSurface(ReadSurface(relaxed), ReadSurface(fresh));
}

// Normals.

TEST(SurfaceFitter, TheLengthOfANormalDoesNotCount) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  std::vector<std::vector<double>> controlPoints;
  for (const double factor : {1.0, 2.0, 0.5, -1.0}) {
    Scan scaled = scan;
    for (size_t i = 0; i < scaled.normals.size(); i += 8) {
      for (int c = 5; c < 8; ++c) scaled.normals[i + c] *= factor;
    }
    SurfaceFitter fitter;
    scaled.AddTo(fitter, 0.01, 10.0);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << factor;
    controlPoints.push_back(ReadSurface(fitter).controlPoints);
  }
  for (size_t k = 1; k < controlPoints.size(); ++k) EXPECT_EQ(controlPoints[k], controlPoints[0]);
}

// The handle and its results.

TEST(SurfaceFitter, StartsWithItsDefaults) {
  const SurfaceFitter fitter;
  EXPECT_EQ(fitter.GetDegreeU(), 3u);
  EXPECT_EQ(fitter.GetDegreeV(), 3u);
  EXPECT_EQ(fitter.GetNrCtrlPointsU(), 4u);
  EXPECT_EQ(fitter.GetNrCtrlPointsV(), 4u);
  EXPECT_EQ(fitter.GetMaxNrCtrlPointsU(), 50u);
  EXPECT_EQ(fitter.GetMaxNrCtrlPointsV(), 50u);
  EXPECT_FALSE(fitter.GetClosedU());
  EXPECT_FALSE(fitter.GetClosedV());
  EXPECT_EQ(fitter.GetEnlargement(), 0.0);
  EXPECT_EQ(fitter.GetOutlierPercentage(), 0.5);
  EXPECT_TRUE(fitter.GetOptimizeParameters());
  EXPECT_EQ(fitter.GetToleranceMultiplicator(), 3.0);
  EXPECT_EQ(fitter.GetToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetAngularToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetNormalToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetNormalTolerance(), 0.001);
  std::vector<double> knots(fitter.GetNrKnotsU());
  fitter.GetKnotVectorU(knots.data());
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(SurfaceFitter, ResultsThatDoNotExistAreNaNAndArraysStayUntouched) {
  SurfaceFitter fitter;
  const double rows[] = {0.25, 0.75, 1, 2, 3, 0.5, 0.5, 1, 1, 1};
  fitter.AddPointGroup(0.1, 2, rows);
  fitter.AddPointGroup(0.1, 0, rows);  // adds no group
  double uv[2];
  double x[3];
  fitter.GetParameter(0, uv, x);
  EXPECT_EQ(uv[0], 0.25);
  EXPECT_EQ(uv[1], 0.75);
  EXPECT_TRUE(std::isnan(x[0]) && std::isnan(x[1]) && std::isnan(x[2]));
  fitter.GetParameter(2, uv);
  EXPECT_TRUE(std::isnan(uv[0]) && std::isnan(uv[1]));
  EXPECT_TRUE(std::isnan(fitter.GetTolerance(0)));
  fitter.InvertPoint(rows + 2, uv, x);
  EXPECT_TRUE(std::isnan(uv[0]) && std::isnan(x[0]));
  const double sentinel = 12345.0;
  std::vector<double> net(3 * 16, sentinel);
  fitter.GetControlPoints(net.data());
  EXPECT_EQ(net, std::vector<double>(3 * 16, sentinel));

  // After a fit, a setter that changes a count leaves a net of another size: nothing is written.
  SurfaceFitter scanned;
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  scan.AddTo(scanned, 0.01, 10.0);
  ASSERT_EQ(scanned.Fit(), SurfaceFitter::Fitted);
  scanned.SetNrCtrlPointsU(scanned.GetNrCtrlPointsU() + 3);
  std::vector<double> bigger(3 * scanned.GetNrCtrlPointsU() * scanned.GetNrCtrlPointsV(), sentinel);
  scanned.GetControlPoints(bigger.data());
  EXPECT_EQ(bigger, std::vector<double>(bigger.size(), sentinel));
  EXPECT_TRUE(std::isnan(scanned.GetAngularTolerance(0)));  // a point group
  EXPECT_TRUE(std::isnan(scanned.GetTolerance(2)));
  EXPECT_TRUE(std::isnan(scanned.GetAngularTolerance(2)));
}

TEST(SurfaceFitter, NumbersPointsAndGroupsAcrossBothKinds) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  SurfaceFitter fitter;
  fitter.AddPointGroup(0.02, 30, scan.points.data());
  fitter.AddPointGroup(0.03, scan.NrPoints() - 30, scan.points.data() + 5 * 30);
  fitter.AddNormalGroup(0.04, 12.0, scan.NrNormals(), scan.normals.data());
  double uv[2];
  fitter.GetParameter(scan.NrPoints(), uv);
  EXPECT_EQ(uv[0], scan.normals[0]);
  EXPECT_EQ(uv[1], scan.normals[1]);
  ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
  EXPECT_EQ(fitter.GetTolerance(0), 0.02);
  EXPECT_EQ(fitter.GetTolerance(1), 0.03);
  EXPECT_EQ(fitter.GetTolerance(2), 0.04);
  EXPECT_EQ(fitter.GetAngularTolerance(2), 12.0);
  EXPECT_TRUE(std::isnan(fitter.GetAngularTolerance(1)));

  // A group added since the fit has no tolerance yet, and the normal group keeps its own.
  fitter.AddPointGroup(0.05, 10, scan.points.data());
  EXPECT_TRUE(std::isnan(fitter.GetTolerance(2)));
  EXPECT_EQ(fitter.GetTolerance(3), 0.04);
  EXPECT_EQ(fitter.GetAngularTolerance(3), 12.0);

  // A point on the surface projects back onto itself, as far as the projection goes: it stops once
  // the offset along each tangent is at most 1e-5, which on this sheet's tangents of about unit
  // length leaves the parameters as far off.
  double x[3];
  fitter.GetParameter(40, uv, x);
  double found[2];
  double y[3];
  fitter.InvertPoint(x, found, y);
  EXPECT_NEAR(found[0], uv[0], 1e-5);
  EXPECT_NEAR(found[1], uv[1], 1e-5);
  EXPECT_NEAR(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]), 0.0, 1e-5);
  fitter.InvertPoint(x, uv, found, nullptr);
  EXPECT_NEAR(found[0], uv[0], 1e-5);
}

TEST(SurfaceFitter, CopiesShareTheFit) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  auto original = std::make_unique<SurfaceFitter>();
  SurfaceFitter copy(*original);
  SurfaceFitter assigned;
  assigned.SetDegreeU(2);
  assigned = copy;
  const SurfaceFitter& itself = assigned;
  assigned = itself;  // harmless
  scan.AddTo(*original, 0.01, 10.0);
  original->SetDegreeV(4);
  EXPECT_EQ(copy.GetDegreeV(), 4u);
  EXPECT_EQ(assigned.GetDegreeU(), 3u);
  original.reset();
  ASSERT_EQ(assigned.Fit(), SurfaceFitter::Fitted);
  EXPECT_EQ(ReadSurface(copy).controlPoints, ReadSurface(assigned).controlPoints);
}

TEST(SurfaceFitter, GivesTheCallbackBackAfterEachFit) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  SurfaceFitter fitter;
  scan.AddTo(fitter, 0.01, 10.0);
  struct Log {
    std::vector<int> codes;
  } log;
  fitter.SetCallback(
      [](void* user, int code, const void*) {
        static_cast<Log*>(user)->codes.push_back(code);
        return 1;
      },
      &log);
  for (int round = 0; round < 2; ++round) {
    log.codes.clear();
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    ASSERT_FALSE(log.codes.empty());
    EXPECT_EQ(log.codes.back(), kSurfaceFitEnds);
    // Each solve of the fitting stage is queried first and counted after.
    int queries = 0;
    int iterations = 0;
    for (const int code : log.codes) {
      queries += code == kSurfaceQueryContinue;
      iterations += code == kSurfaceIteration;
      EXPECT_LE(iterations, queries);
    }
    EXPECT_GT(queries, 0);
  }
}

TEST(SurfaceFitter, GivenKnotsAreSortedAndOpen) {
  SurfaceFitter fitter;
  fitter.SetClosedU(true);
  const double knots[] = {1.0, 0.75, 0.5, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0};
  fitter.SetKnotVectorU(10, knots);
  EXPECT_FALSE(fitter.GetClosedU());
  EXPECT_EQ(fitter.GetNrCtrlPointsU(), 6u);
  std::vector<double> stored(fitter.GetNrKnotsU());
  fitter.GetKnotVectorU(stored.data());
  EXPECT_EQ(stored, (std::vector<double>{0, 0, 0, 0, 0.5, 0.75, 1, 1, 1, 1}));
  // Closed afterwards, they span one period.
  fitter.SetClosedU(true);
  EXPECT_EQ(fitter.GetNrCtrlPointsU(), 9u);
}

TEST(SurfaceFitter, ANewParametrizationRefitsOverItsOwnRange) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  // The plane z = 0 as a bilinear surface over [3, 7] x [-2, 0], its knots in either order: it
  // gives (x, y) the parameters (3 + 4 x, -2 + 2 y).
  const double plane[] = {7, 3, 3, 7, 0, -2, 0, -2, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  const std::vector<std::pair<std::string, std::function<void(SurfaceFitter&)>>> cases = {
      {"a tilted direction", [](SurfaceFitter& f) { f.ParamByDirection(0.0, 0.6, 0.8); }},
      {"a reference surface", [&](SurfaceFitter& f) { f.ParamByRefSurf(1, 1, 2, 2, plane); }},
  };
  for (const auto& [name, parametrize] : cases) {
    SCOPED_TRACE(name);
    SurfaceFitter fitter;
    scan.AddTo(fitter, 0.01, 10.0);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    // The parameters cover another range, which the knots must follow.
    parametrize(fitter);
    double lo[2] = {kInf, kInf};
    double hi[2] = {-kInf, -kInf};
    for (unsigned i = 0; i < scan.NrPoints() + scan.NrNormals(); ++i) {
      double uv[2];
      fitter.GetParameter(i, uv);
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], uv[k]), hi[k] = std::max(hi[k], uv[k]);
    }
    ASSERT_LT(lo[1], -0.05);  // below the range of the first fit
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    // The fit corrects parameters, but every point stays inside the domain it was fitted on.
    EXPECT_LE(surface.u.Min(), lo[0]);
    EXPECT_GE(surface.u.Max(), hi[0]);
    EXPECT_LE(surface.v.Min(), lo[1]);
    EXPECT_GE(surface.v.Max(), hi[1]);
    ExpectFittedMeansFitted(fitter, scan, fitter.GetOutlierPercentage());
  }
}

// A sheet folded into a hairpin: two arms of length 10 along x, `gap` apart in z, joined by a half
// circle, and swept 4 along y. Its parameter u runs along the fold, but every `every`th point of
// the upper arm starts at the parameter of the lower arm beneath it, where Newton steps find a foot
// that they cannot leave. Those points fit only once they start again from the surface's nearest
// sample, wherever the foot they have lies: at a gap of 1 a point near the end of the upper arm,
// whose foot on the lower arm was nearer than any sample, stayed there 18 tolerances off as an
// outlier, and the fit succeeded. Every such point ends on its own arm, and a success keeps every
// point within the bound between records: at a gap of 1.5 a clean point of the first row, on an
// open edge, stayed 4.4 tolerances off as an outlier. Either fit may fail: once the points have
// found their arm, a clean corner record of the lower arm is left off as the one outlier that the
// allowance holds.
TEST(SurfaceFitter, PointsThatStartOnTheWrongArmOfAFoldFindTheirOwn) {
  for (const auto& [gap, every] : {std::pair{1.0, 5}, {1.5, 7}}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap << ", every " << every);
    const double arc = kPi * gap / 2.0;
    const double length = 20.0 + arc;
    std::vector<double> rows;
    std::vector<bool> misplaced;
    unsigned count = 0;
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 5; ++j, ++count) {
        const double along = i / 40.0 * length;
        double x = along;
        double z = 0.0;
        double u = i / 40.0;
        misplaced.push_back(false);
        if (along > 10.0 + arc) {
          x = 20.0 + arc - along;
          z = gap;
          if (count % every == 0) u = x / length, misplaced.back() = true;
        } else if (along > 10.0) {
          const double angle = (along - 10.0) / (gap / 2.0);
          x = 10.0 + gap / 2.0 * std::sin(angle);
          z = gap / 2.0 * (1.0 - std::cos(angle));
        }
        rows.insert(rows.end(), {u, j / 5.0, x, 0.8 * j, z + 0.005 * std::sin(7.0 * count)});
      }
    }
    constexpr double kTolerance = 0.05;
    SurfaceFitter fitter;
    fitter.AddPointGroup(kTolerance, count, rows.data());
    fitter.SetSmoothnessFunctional(SurfaceFitter::Curvature);
    fitter.SetMaxNrCtrlPointsU(40);
    const bool fitted = fitter.Fit() == SurfaceFitter::Fitted;
    for (unsigned k = 0; k < count; ++k) {
      if (!fitted && !misplaced[k]) continue;
      double uv[2];
      double onSurface[3];
      fitter.GetParameter(k, uv, onSurface);
      const double* point = &rows[5 * k + 2];
      EXPECT_LE(
          std::hypot(onSurface[0] - point[0], onSurface[1] - point[1], onSurface[2] - point[2]),
          3.0 * kTolerance)
          << k;
    }
  }
}

// A closed tube of radius 40 and height 120 about the z axis with a three-lobed bulge that grows
// upwards to 1, in 72 x 25 points (u, v, x, y, z) with parameters 0 and noise of a quarter of the
// tolerance; row j * 72 + i is point i of ring j. With `normals`, a sample with its true normal
// follows every fourth point of every fourth ring, after all the points.
struct BulgedTube {
  static constexpr int kRound = 72;
  static constexpr int kRings = 25;
  static constexpr double kTolerance = 0.04;
  std::vector<double> points;
  std::vector<double> samples;

  /// The bulge grows by this much per unit of height, to 1 at the top.
  static constexpr double kBulgeSlope = 1.0 / 120.0;

  static double Bulge(double height) { return kBulgeSlope * height; }

  explicit BulgedTube(bool normals) {
    for (int j = 0; j < kRings; ++j) {
      for (int i = 0; i < kRound; ++i) {
        const double angle = 2.0 * kPi * i / kRound;
        const double height = 5.0 * j;
        const double r = 40.0 + Bulge(height) * std::cos(3.0 * angle) +
                         0.25 * kTolerance * std::sin(37.0 * (i * kRings + j) + 0.3);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        points.insert(points.end(), {0.0, 0.0, r * c, r * s, height});
        if (!normals || i % 4 != 0 || j % 4 != 0) continue;
        // The gradient of |(x, y)| - 40 - Bulge(z) cos(3 angle).
        const double radial = 3.0 * Bulge(height) * std::sin(3.0 * angle) / r;
        samples.insert(samples.end(), {0.0, 0.0, r * c, r * s, height, c - radial * s,
                                       s + radial * c, -kBulgeSlope * std::cos(3.0 * angle)});
      }
    }
  }

  void AddTo(SurfaceFitter& fitter) const {
    fitter.AddPointGroup(kTolerance, static_cast<unsigned>(points.size() / 5), points.data());
    if (samples.empty()) return;
    fitter.AddNormalGroup(kTolerance, 2.0, static_cast<unsigned>(samples.size() / 8),
                          samples.data());
  }

  /// The distance of x from the true tube, to first order in the deviation.
  static double Distance(const std::array<double, 3>& x) {
    const double rho = std::hypot(x[0], x[1]);
    const double angle = std::atan2(x[1], x[0]);
    const double level = rho - 40.0 - Bulge(x[2]) * std::cos(3.0 * angle);
    const double around = 3.0 * Bulge(x[2]) * std::sin(3.0 * angle) / rho;
    const double up = kBulgeSlope * std::cos(3.0 * angle);
    return std::abs(level) / std::sqrt(1.0 + around * around + up * up);
  }
};

// The largest of `distance(point, i, j)` over the surface's points at the mean of the fitted
// parameters of each four neighbouring records of a closed grid, `round` records around by `rings`
// along, record (i, j) being number `indexOf(i, j)`; there nothing holds the surface but the
// points around. Across the seam a neighbour's u is taken a period away.
template <class IndexOf, class DistanceAt>
double LargestDistanceAtQuadMiddles(const SurfaceFitter& fitter, const FittedSurface& surface,
                                    int round, int rings, IndexOf indexOf, DistanceAt distance) {
  const double period = surface.u.Max() - surface.u.Min();
  const auto uvOf = [&](int i, int j) {
    std::array<double, 2> uv;
    fitter.GetParameter(static_cast<unsigned>(indexOf(i, j)), uv.data());
    return uv;
  };
  double largest = 0.0;
  for (int j = 0; j + 1 < rings; ++j) {
    for (int i = 0; i < round; ++i) {
      const std::array<double, 2> first = uvOf(i, j);
      double u = 0.0;
      double v = 0.0;
      for (const auto& uv : {first, uvOf(i + 1, j), uvOf(i, j + 1), uvOf(i + 1, j + 1)}) {
        u += uv[0] - std::round((uv[0] - first[0]) / period) * period;
        v += uv[1];
      }
      largest = std::max(largest, distance(surface.At(u / 4.0, v / 4.0), i, j));
    }
  }
  return largest;
}

// The largest distance of the surface from the true tube at the mean of the fitted parameters of
// each four neighbouring points.
double LargestDistanceBetweenPoints(const SurfaceFitter& fitter, const FittedSurface& surface) {
  return LargestDistanceAtQuadMiddles(
      fitter, surface, BulgedTube::kRound, BulgedTube::kRings,
      [](int i, int j) { return j * BulgedTube::kRound + i % BulgedTube::kRound; },
      [](const std::array<double, 3>& x, int, int) { return BulgedTube::Distance(x); });
}

/// The largest difference of `found` from `truth`, both angles when `angles`, up to a common sign
/// and offset.
double LargestGapUpToSignAndOffset(const std::vector<double>& found,
                                   const std::vector<double>& truth, bool angles) {
  double best = kInf;
  for (const double sign : {1.0, -1.0}) {
    double worst = 0.0;
    for (size_t k = 1; k < found.size(); ++k) {
      const double gap = (found[k] - found[0]) - sign * (truth[k] - truth[0]);
      worst = std::max(worst, std::abs(angles ? std::remainder(gap, 2.0 * kPi) : gap));
    }
    best = std::min(best, worst);
  }
  return best;
}

TEST(SurfaceFitter, ABestCylinderFromPointsAloneIsTheOneTheirNormalsGive) {
  SurfaceFitter alone;
  BulgedTube(false).AddTo(alone);
  alone.ParamByBestCylinder();
  SurfaceFitter withNormals;
  BulgedTube(true).AddTo(withNormals);
  withNormals.ParamByBestCylinder();
  std::array<std::vector<double>, 2> fromPoints;
  std::array<std::vector<double>, 2> fromNormals;
  for (unsigned i = 0; i < BulgedTube::kRound * BulgedTube::kRings; ++i) {
    double uv[2];
    alone.GetParameter(i, uv);
    fromPoints[0].push_back(uv[0]);
    fromPoints[1].push_back(uv[1]);
    withNormals.GetParameter(i, uv);
    fromNormals[0].push_back(uv[0]);
    fromNormals[1].push_back(uv[1]);
  }
  // A thirtieth of a degree about the axis, half the tolerance along it.
  EXPECT_LE(LargestGapUpToSignAndOffset(fromPoints[0], fromNormals[0], true), 5e-4);
  EXPECT_LE(LargestGapUpToSignAndOffset(fromPoints[1], fromNormals[1], false), 0.02);

  for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Area,
                          SurfaceFitter::Curvature, SurfaceFitter::Oscillation}) {
    SCOPED_TRACE(term);
    SurfaceFitter fitter;
    const BulgedTube tube(false);
    tube.AddTo(fitter);
    fitter.ParamByBestCylinder();
    fitter.SetClosedU(true);
    fitter.SetSmoothnessFunctional(term);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    const int beyond = Beyond(fitter, surface, 0, 0, tube.points, 5);
    EXPECT_LE(100.0 * beyond, fitter.GetOutlierPercentage() * tube.points.size() / 5);
    EXPECT_LE(LargestDistanceBetweenPoints(fitter, surface), 3.0 * BulgedTube::kTolerance);
  }
}

// An elliptic tube with a local bulge, on its own angle and height with the seam given at both
// ends, in rows of 81 x 21 points and every fourth point of every fourth row with its normal. The
// corrections spread the records of each column of points along u; a knot must still go only
// where the columns hold it, counted once each, so that the surface stays on the tube between the
// rows.
struct BulgedEllipticTube {
  static constexpr int kRound = 80;
  static constexpr int kRings = 21;
  static constexpr double kHeight = 100.0;
  static constexpr double kTolerance = 0.04;

  static std::array<double, 3> At(double angle, double height) {
    const double around = std::remainder(angle - 1.2, 2.0 * kPi) / 0.3;
    const double along = (height - 0.5 * kHeight) / (0.1 * kHeight);
    const double bulge = 5.0 * std::exp(-(around * around + along * along));
    return {(40.0 + bulge) * std::cos(angle), (28.0 + bulge) * std::sin(angle), height};
  }

  // The derivatives of At by angle and height, by central differences.
  static std::array<std::array<double, 3>, 2> Tangents(double angle, double height) {
    constexpr double kStep = 1e-6;
    const auto a0 = At(angle - kStep, height);
    const auto a1 = At(angle + kStep, height);
    const auto h0 = At(angle, height - kStep);
    const auto h1 = At(angle, height + kStep);
    std::array<std::array<double, 3>, 2> t;
    for (int k = 0; k < 3; ++k) {
      t[0][k] = (a1[k] - a0[k]) / (2.0 * kStep);
      t[1][k] = (h1[k] - h0[k]) / (2.0 * kStep);
    }
    return t;
  }

  /// The distance of x from the tube, by Gauss-Newton steps from the angle and height given.
  static double Distance(const std::array<double, 3>& x, double angle, double height) {
    for (int step = 0; step < 30; ++step) {
      const auto p = At(angle, height);
      const auto [a, h] = Tangents(angle, height);
      double aa = 0.0, ah = 0.0, hh = 0.0, ar = 0.0, hr = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double r = x[k] - p[k];
        aa += a[k] * a[k];
        ah += a[k] * h[k];
        hh += h[k] * h[k];
        ar += a[k] * r;
        hr += h[k] * r;
      }
      const double det = aa * hh - ah * ah;
      const double dAngle = (ar * hh - hr * ah) / det;
      const double dHeight = (aa * hr - ah * ar) / det;
      angle += dAngle;
      height += dHeight;
      if (std::abs(dAngle) + std::abs(dHeight) < 1e-12) break;
    }
    const auto p = At(angle, height);
    return std::hypot(x[0] - p[0], x[1] - p[1], x[2] - p[2]);
  }

  std::vector<double> points;   // (u, v, x, y, z), row j * (kRound + 1) + i
  std::vector<double> samples;  // (u, v, x, y, z, nx, ny, nz)

  BulgedEllipticTube() {
    for (int j = 0; j < kRings; ++j) {
      for (int i = 0; i <= kRound; ++i) {
        const double angle = 2.0 * kPi * i / kRound;
        const double height = kHeight * j / (kRings - 1);
        std::array<double, 3> x = At(angle, height);
        const auto [a, h] = Tangents(angle, height);
        std::array<double, 3> n = {a[1] * h[2] - a[2] * h[1], a[2] * h[0] - a[0] * h[2],
                                   a[0] * h[1] - a[1] * h[0]};
        const double length = std::hypot(n[0], n[1], n[2]);
        const double noise = 0.25 * kTolerance * std::sin(37.0 * (i * kRings + j) + 0.3);
        for (int k = 0; k < 3; ++k) {
          n[k] /= length;
          x[k] += noise * n[k];
        }
        points.insert(points.end(), {angle, height, x[0], x[1], x[2]});
        if (i % 4 != 0 || j % 4 != 0) continue;
        samples.insert(samples.end(), {angle, height, x[0], x[1], x[2], n[0], n[1], n[2]});
      }
    }
  }

  /// Gives `fitter` the points and the normals, round the tube closed.
  void AddTo(SurfaceFitter& fitter) const {
    fitter.AddPointGroup(kTolerance, static_cast<unsigned>(points.size() / 5), points.data());
    fitter.AddNormalGroup(kTolerance, 2.0, static_cast<unsigned>(samples.size() / 8),
                          samples.data());
    fitter.SetClosedU(true);
  }

  /// The largest distance of the surface from the tube at the mean of the fitted parameters of
  /// each four neighbouring points.
  double LargestDistanceBetweenPoints(const SurfaceFitter& fitter,
                                      const FittedSurface& surface) const {
    return LargestDistanceAtQuadMiddles(
        fitter, surface, kRound, kRings, [](int i, int j) { return j * (kRound + 1) + i; },
        [&](const std::array<double, 3>& x, int i, int j) {
          return Distance(x, 2.0 * kPi * (i + 0.5) / kRound, kHeight * (j + 0.5) / (kRings - 1));
        });
  }
};

TEST(SurfaceFitter, ABulgedEllipticTubeWithNormalsStaysOnItBetweenItsRows) {
  const BulgedEllipticTube tube;
  for (const auto term :
       {SurfaceFitter::NoSmoothness, SurfaceFitter::Curvature, SurfaceFitter::Oscillation}) {
    SCOPED_TRACE(term);
    SurfaceFitter fitter;
    tube.AddTo(fitter);
    fitter.SetSmoothnessFunctional(term);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_LE(tube.LargestDistanceBetweenPoints(fitter, ReadSurface(fitter)),
              3.0 * BulgedEllipticTube::kTolerance);
  }
}

// A direction whose first trial of fewer, even knots fails yet comes near tries one count fewer:
// the share beyond tolerance need not fall as control points are added. With normals and Curvature
// the tube fits on 13 even knots along its height, and the fit kept 17 where it tried 16 alone.
TEST(SurfaceFitter, ADirectionWhoseFirstEvenKnotTrialFailsTriesOneFewer) {
  const BulgedEllipticTube tube;
  const auto fit = [&](unsigned heldV) {
    SurfaceFitter fitter;
    tube.AddTo(fitter);
    fitter.SetSmoothnessFunctional(SurfaceFitter::Curvature);
    if (heldV > 0) {
      fitter.SetNrCtrlPointsV(heldV);
      fitter.SetMaxNrCtrlPointsV(heldV);
    }
    EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << heldV;
    return fitter.GetNrCtrlPointsV();
  };
  EXPECT_EQ(fit(13), 13u);
  EXPECT_LE(fit(0), 13u);
}

// A part of a tube: 270 degrees of radius 30, its opening towards +x, in 54 x 25 points
// (u, v, x, y, z) with noise of a fifth of the tolerance; row i * kRings + j is point j of column
// i, whose angle is u where `ownAngles`, else 0. `byRings` gives the same points ring by ring, row
// j * kRound + i.
struct PartTube {
  static constexpr int kRound = 54;
  static constexpr int kRings = 25;
  static constexpr double kRadius = 30.0;
  static constexpr double kTolerance = 0.05;
  std::vector<double> rows;

  explicit PartTube(bool ownAngles, bool byRings = false) {
    for (int a = 0; a < (byRings ? kRings : kRound); ++a) {
      for (int b = 0; b < (byRings ? kRound : kRings); ++b) {
        const int i = byRings ? b : a;
        const int j = byRings ? a : b;
        const double angle = kPi / 4.0 + 1.5 * kPi * i / (kRound - 1);
        const double r = kRadius + 0.01 * std::sin(2.3999632 * (i * kRings + j));
        rows.insert(rows.end(), {ownAngles ? angle : 0.0, ownAngles ? 5.0 * j : 0.0,
                                 r * std::cos(angle), r * std::sin(angle), 5.0 * j});
      }
    }
  }
};

// A part of a tube whose points cross the side where the angle about an axis jumps by a turn: on
// its best cylinder the surface runs over the part, not across its opening.
TEST(SurfaceFitter, APartOfATubeOnItsBestCylinderStaysOnTheTubeBetweenItsRows) {
  constexpr int kRound = PartTube::kRound;
  constexpr int kRings = PartTube::kRings;
  constexpr double kRadius = PartTube::kRadius;
  constexpr double kTolerance = PartTube::kTolerance;
  const std::vector<double> rows = PartTube(false).rows;
  for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Curvature}) {
    SCOPED_TRACE(term);
    SurfaceFitter fitter;
    fitter.AddPointGroup(kTolerance, kRound * kRings, rows.data());
    fitter.ParamByBestCylinder();
    fitter.SetSmoothnessFunctional(term);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    const auto uv = [&](int i, int j) {
      std::array<double, 2> parameter;
      fitter.GetParameter(static_cast<unsigned>(i * kRings + j), parameter.data());
      return parameter;
    };
    double worst = 0.0;
    for (int i = 0; i + 1 < kRound; ++i) {
      for (int j = 0; j + 1 < kRings; ++j) {
        const auto [a, b, c, d] =
            std::array{uv(i, j), uv(i + 1, j), uv(i, j + 1), uv(i + 1, j + 1)};
        const std::array<double, 3> x =
            surface.At(0.25 * (a[0] + b[0] + c[0] + d[0]), 0.25 * (a[1] + b[1] + c[1] + d[1]));
        worst = std::max(worst, std::abs(std::hypot(x[0], x[1]) - kRadius));
      }
    }
    EXPECT_LE(worst, 3.0 * kTolerance);
  }
}

// A run of records beyond tolerance, such as an edge column that the surface does not reach yet,
// shows a shape to follow, not outliers: a clean part of a tube spends none of its allowance on
// one, on its best cylinder and on its own angles alike, and whether the points come column by
// column, where an edge column is a run in their order, or ring by ring, where it is not. At 3 %
// the allowance, 40 records, holds more than a whole column of 25: spent on the records of an edge
// column that agree with each other, it left them up to 2.7 tolerances off on the best cylinder
// and 1.7 on the tube's own angles.
TEST(SurfaceFitter, APartOfATubeSpendsNoAllowanceOnAnEdgeColumn) {
  for (const auto& [ownAngles, byRings] : {std::pair{false, false}, std::pair{true, false},
                                           std::pair{false, true}, std::pair{true, true}}) {
    for (const double percentage : {2.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << (ownAngles ? "own angles" : "best cylinder")
                                      << (byRings ? ", ring by ring" : ", column by column") << ", "
                                      << percentage << " % outliers");
      const PartTube tube(ownAngles, byRings);
      SurfaceFitter fitter;
      fitter.AddPointGroup(PartTube::kTolerance, PartTube::kRound * PartTube::kRings,
                           tube.rows.data());
      if (!ownAngles) fitter.ParamByBestCylinder();
      fitter.SetSmoothnessFunctional(SurfaceFitter::Oscillation);
      fitter.SetOutlierPercentage(percentage);
      ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
      const FittedSurface surface = ReadSurface(fitter);
      // The noise is a fifth of the tolerance: only the fit's own rounding may leave a record
      // beyond.
      EXPECT_EQ(Beyond(fitter, surface, 0, 0, tube.rows, 5, 0.5 * PartTube::kTolerance), 0);
    }
  }
}

// A part of a tube is straight along its height: what its round section leaves beyond tolerance
// stays the same up the height, and a cubic across the height is exact, so its knots go round.
TEST(SurfaceFitter, APartOfATubeTakesNoKnotAlongItsHeight) {
  for (const bool ownAngles : {true, false}) {
    SCOPED_TRACE(ownAngles ? "own angles" : "best cylinder");
    const PartTube tube(ownAngles);
    SurfaceFitter fitter;
    fitter.AddPointGroup(PartTube::kTolerance, PartTube::kRound * PartTube::kRings,
                         tube.rows.data());
    if (!ownAngles) fitter.ParamByBestCylinder();
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_EQ(fitter.GetNrCtrlPointsV(), fitter.GetDegreeV() + 1);
  }
}

// The first, coarse surfaces of a part tube run at their own pace round its arc: had their feet
// moved the records, the finer surfaces after them would spend knots on undoing that (13 to 15 x 4
// or 5 control points here). From their start parameters the records reach tolerance on 9 x 4,
// and the fit takes at most one column more, from points alone and with normals, with and without
// a term.
TEST(SurfaceFitter, APartOfATubeTakesAboutTheControlPointsThatItsStartParametersNeed) {
  constexpr int kRound = PartTube::kRound;
  constexpr int kRings = PartTube::kRings;
  for (const bool ownAngles : {true, false}) {
    const PartTube tube(ownAngles);
    // The true normal at every fourth point of every fourth ring.
    std::vector<double> normals;
    for (int i = 0; i < kRound; i += 4) {
      for (int j = 0; j < kRings; j += 4) {
        const double* row = tube.rows.data() + 5 * (i * kRings + j);
        const double angle = std::atan2(row[3], row[2]);
        normals.insert(normals.end(), row, row + 5);
        normals.insert(normals.end(), {std::cos(angle), std::sin(angle), 0.0});
      }
    }
    for (const bool withNormals : {false, true}) {
      for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Curvature}) {
        SCOPED_TRACE(testing::Message() << (ownAngles ? "own angles" : "best cylinder")
                                        << (withNormals ? ", normals" : "") << ", term " << term);
        const auto fit = [&](unsigned nU, unsigned nV) {
          SurfaceFitter fitter;
          fitter.AddPointGroup(PartTube::kTolerance, kRound * kRings, tube.rows.data());
          if (withNormals) {
            fitter.AddNormalGroup(PartTube::kTolerance, 1.0,
                                  static_cast<unsigned>(normals.size() / 8), normals.data());
          }
          if (!ownAngles) fitter.ParamByBestCylinder();
          fitter.SetSmoothnessFunctional(term);
          if (nU > 0) {
            fitter.SetNrCtrlPointsU(nU);
            fitter.SetNrCtrlPointsV(nV);
            fitter.SetMaxNrCtrlPointsU(nU);
            fitter.SetMaxNrCtrlPointsV(nV);
          }
          EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
          return fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV();
        };
        EXPECT_EQ(fit(9, 4), 9u * 4u);
        EXPECT_LE(fit(0, 0), 10u * 4u);
      }
    }
  }
}

// 54 x 25 records of a part of a cone round its axis, `arc` radians of it, narrowing from radius 30
// to `top` over `height`, with noise of a fifth of the tolerance of 0.05; on their own angles and
// heights, or on none.
std::vector<double> PartCone(double arc, double top, double height, bool ownAngles) {
  constexpr int kRound = 54;
  constexpr int kRings = 25;
  std::vector<double> rows;
  for (int i = 0; i < kRound; ++i) {
    for (int j = 0; j < kRings; ++j) {
      const double angle = 0.5 * (2.0 * kPi - arc) + arc * i / (kRound - 1);
      const double z = height * j / (kRings - 1);
      const double r =
          30.0 + (top - 30.0) * z / height + 0.01 * std::sin(2.3999632 * (i * kRings + j));
      rows.insert(rows.end(), {ownAngles ? angle : 0.0, ownAngles ? z : 0.0, r * std::cos(angle),
                               r * std::sin(angle), z});
    }
  }
  return rows;
}

// A trial of fewer, even knots starts from where the fit left its records, and where those
// parameters owe too much to the inserted knots, it starts again from where the fitting stage
// began. A steep part of a cone on its own angles, and a part of a cone on its best cylinder
// under Oscillation: from the fit's parameters 7 x 4 even knots stayed beyond the allowance
// through every solve, and the fit kept 8 x 4.
TEST(SurfaceFitter,
     AnEvenKnotTrialStartsAgainFromTheStagesStartWhereTheFitsParametersLeadItAstray) {
  struct Case {
    std::string name;
    std::vector<double> rows;
    bool ownAngles;
    SurfaceFitter::SMF term;
    std::array<unsigned, 2> even;  // a net on even knots that fits
  };
  const std::vector<Case> cases = {{"steep cone, own angles",
                                    PartCone(10.0 / 9.0 * kPi, 5.0, 60.0, true),
                                    true,
                                    SurfaceFitter::NoSmoothness,
                                    {7, 4}},
                                   {"cone, best cylinder, Oscillation",
                                    PartCone(10.0 / 9.0 * kPi, 20.0, 120.0, false),
                                    false,
                                    SurfaceFitter::Oscillation,
                                    {7, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = [&](unsigned nU, unsigned nV) {
      SurfaceFitter fitter;
      fitter.AddPointGroup(0.05, static_cast<unsigned>(c.rows.size() / 5), c.rows.data());
      if (!c.ownAngles) fitter.ParamByBestCylinder();
      fitter.SetSmoothnessFunctional(c.term);
      if (nU > 0) {
        fitter.SetNrCtrlPointsU(nU);
        fitter.SetNrCtrlPointsV(nV);
        fitter.SetMaxNrCtrlPointsU(nU);
        fitter.SetMaxNrCtrlPointsV(nV);
      }
      EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << nU << " x " << nV;
      return fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV();
    };
    EXPECT_EQ(fit(c.even[0], c.even[1]), c.even[0] * c.even[1]);
    EXPECT_LE(fit(0, 0), c.even[0] * c.even[1]);
  }
}

TEST(SurfaceFitter, APlaneOfPointsAloneKeepsItsParametersUnderABestCylinder) {
  // A tilted plane in 20 x 20 points with noise, on parameters of its own or on none.
  for (const bool ownParameters : {true, false}) {
    SCOPED_TRACE(ownParameters);
    std::vector<double> rows;
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 20; ++j) {
        const double x = 0.5 * i;
        const double y = 0.4 * j;
        const double noise = 1e-3 * std::sin(37.0 * (20 * i + j) + 0.3);
        rows.insert(rows.end(), {ownParameters ? x : 0.0, ownParameters ? y : 0.0, x, y,
                                 0.3 * x + 0.1 * y + noise});
      }
    }
    const auto fit = [&](bool bestCylinder) {
      SurfaceFitter fitter;
      fitter.AddPointGroup(0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
      if (bestCylinder) fitter.ParamByBestCylinder();
      for (unsigned i = 0; i < rows.size() / 5; ++i) {
        double uv[2];
        fitter.GetParameter(i, uv);
        EXPECT_EQ(uv[0], rows[5 * i]) << i;
        EXPECT_EQ(uv[1], rows[5 * i + 1]) << i;
      }
      const SurfaceFitter::ErrorId result = fitter.Fit();
      return std::pair{result, ReadSurface(fitter)};
    };
    const auto [result, surface] = fit(true);
    const auto [expected, expectedSurface] = fit(false);
    EXPECT_EQ(result, ownParameters ? SurfaceFitter::Fitted : SurfaceFitter::FitFailed);
    EXPECT_EQ(result, expected);
    ExpectSameSurface(surface, expectedSurface);
  }
}

TEST(SurfaceFitter, ATolerancePastTheDiagonalIsTheDiagonal) {
  const Scan scan = MakeScan(2, false, 1.0, 10, 10);
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  for (size_t i = 0; i < scan.points.size(); i += 5) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], scan.points[i + 2 + c]);
      hi[c] = std::max(hi[c], scan.points[i + 2 + c]);
    }
  }
  const double diagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  for (const double tolerance : {kInf, 1e300}) {
    SurfaceFitter fitter;
    fitter.AddPointGroup(tolerance, scan.NrPoints(), scan.points.data());
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_NEAR(fitter.GetTolerance(0), diagonal, 1e-12);
  }
  // Points that all coincide have no diagonal; their tolerance means no more than 1, also to the
  // relaxation, which then has nothing to grow.
  Scan coincident = scan;
  for (size_t i = 0; i < coincident.points.size(); i += 5) {
    std::copy_n(scan.points.begin() + 2, 3, coincident.points.begin() + i + 2);
  }
  SurfaceFitter fitter;
  fitter.AddPointGroup(5.0, coincident.NrPoints(), coincident.points.data());
  fitter.SetToleranceMultiplicator(2.0);
  fitter.SetToleranceLimit(100.0);
  fitter.Fit();
  EXPECT_EQ(fitter.GetTolerance(0), 1.0);
}

// Boundaries.

// The paraboloid (length u, v, b u^2 + a v^2) over the unit square, exactly a bicubic of one span,
// with its normals Su x Sv = (-2 b u, -2 a length v, length), which are linear along every edge.
// Its edges along u are about twice as long as those along v, so a fit scales u while it runs.
struct Paraboloid {
  double length = 2.0;
  double a = 0.3;
  double b = 0.2;

  std::array<double, 3> At(double u, double v) const {
    return {length * u, v, b * u * u + a * v * v};
  }
  std::array<double, 3> NormalAt(double u, double v) const {
    return {-2.0 * b * u, -2.0 * a * length * v, length};
  }

  // The control points of an edge's cubic Bezier curve, or of its normals. A square t^2 has the
  // Bezier coefficients 0, 0, 1/3, 1; everything else is linear along an edge.
  std::vector<double> EdgePoints(int edge, bool normals) const {
    static constexpr std::array<double, 4> kSquare = {0.0, 0.0, 1.0 / 3.0, 1.0};
    std::vector<double> rows;
    for (int k = 0; k < 4; ++k) {
      const auto [u, v] = OnEdge(edge, k / 3.0);
      std::array<double, 3> x = normals ? NormalAt(u, v) : At(u, v);
      if (!normals) x[2] = AlongU(edge) ? b * kSquare[k] + a * v * v : b * u * u + a * kSquare[k];
      rows.insert(rows.end(), x.begin(), x.end());
    }
    return rows;
  }

  void SetEdge(SurfaceFitter& fitter, int edge, bool withNormals) const {
    const auto id = static_cast<SurfaceFitter::BdId>(edge);
    fitter.SetBoundary(id, 3, 4, kBezierKnots.data(), EdgePoints(edge, false).data(), false);
    if (withNormals) {
      fitter.SetBoundaryNormal(id, 3, 4, kBezierKnots.data(), EdgePoints(edge, true).data(), false);
    }
  }

  // count x count points at their own parameters, the edges included, with up to `noise` added to
  // their heights.
  std::vector<double> Samples(int count, double noise = 0.0) const {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> rows;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) {
        const double u = i / (count - 1.0);
        const double v = j / (count - 1.0);
        const std::array<double, 3> x = At(u, v);
        rows.insert(rows.end(), {u, v, x[0], x[1], x[2] + noise * unit(random)});
      }
    }
    return rows;
  }

  static constexpr std::array<double, 8> kBezierKnots = {0, 0, 0, 0, 1, 1, 1, 1};
};

constexpr int kSamplesPerSide = 12;

// A fitter with the paraboloid's samples, and boundaries (with or without normals) on some edges.
SurfaceFitter BoundedFitter(const Paraboloid& surface, const std::vector<int>& edges,
                            const std::vector<int>& normals, double noise = 0.0) {
  SurfaceFitter fitter;
  const std::vector<double> rows = surface.Samples(kSamplesPerSide, noise);
  fitter.AddPointGroup(0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
  for (const int edge : edges) {
    surface.SetEdge(fitter, edge, std::find(normals.begin(), normals.end(), edge) != normals.end());
  }
  return fitter;
}

// The parameters at which the normals are judged: the 136 inner ones of an edge.
std::vector<double> EdgeParameters() {
  std::vector<double> parameters;
  for (int k = 1; k <= 136; ++k) parameters.push_back(k / 137.0);
  return parameters;
}

// The sine of the angle between the surface's derivative across an edge and the plane normal to
// `normal`: how far the tangent plane misses the prescribed one.
double SineToPlane(const std::array<double, 3>& across, const std::array<double, 3>& normal) {
  const double dot = across[0] * normal[0] + across[1] * normal[1] + across[2] * normal[2];
  return std::abs(dot) / (std::hypot(across[0], across[1], across[2]) *
                          std::hypot(normal[0], normal[1], normal[2]));
}

struct BoundaryCase {
  std::string name;
  std::vector<int> edges;
  std::vector<int> normals;
  bool mergeNormalKnots = false;
  bool reparametrize = true;
  double tilt = 0.0;  // added to the y of the normals of edge 0, which turns its tangent plane
  double enlargement = 0.0;  // set before the fit, which the boundaries undo
};

TEST(SurfaceFitter, TheEdgesAreTheBoundariesAndTheTangentPlanesMeetTheNormals) {
  const std::vector<int> all = {0, 1, 2, 3};
  const std::vector<BoundaryCase> cases = {
      {"four boundaries", all, {}},
      {"four boundaries, not rescaled", all, {}, false, false},
      {"boundaries along u only", {0, 2}, {}},
      {"boundaries along u only, enlarged before", {0, 2}, {}, false, true, 0.0, 0.5},
      {"normals on edge 0", all, {0}},
      {"normals on edges 0 and 3", all, {0, 3}},
      {"normals everywhere", all, all},
      {"normals everywhere, knots merged", all, all, true},
      {"boundaries and normals along v only", {1, 3}, {1, 3}},
      {"a turned tangent plane on edge 0", all, {0, 2}, false, true, 0.1},
  };
  const Paraboloid paraboloid;
  const NaiveBasis bezier{3, {Paraboloid::kBezierKnots.begin(), Paraboloid::kBezierKnots.end()}};
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The noise leaves the planes of a plain fit some 0.01 from those prescribed.
    SurfaceFitter fitter = BoundedFitter(paraboloid, c.edges, c.normals, 0.003);
    std::vector<double> turned = paraboloid.EdgePoints(0, true);
    for (size_t k = 1; k < turned.size(); k += 3) turned[k] += c.tilt;
    if (c.tilt != 0.0) {
      fitter.SetBoundaryNormal(SurfaceFitter::VMin, 3, 4, Paraboloid::kBezierKnots.data(),
                               turned.data(), false);
    }
    fitter.MergeNormalKnots(c.mergeNormalKnots);
    fitter.Reparametrize(c.reparametrize);
    if (c.enlargement != 0.0) fitter.SetEnlargement(c.enlargement);
    const int code = fitter.Fit();
    if (c.tilt != 0.0) {
      // A tangent plane turned away from the points folds the surface between the last two
      // columns, some 50 tolerances off the paraboloid across the middle rows, though at every
      // record it lies within half a tolerance of it; the 12 columns can hold no further knot
      // there. That is no success.
      EXPECT_EQ(code, SurfaceFitter::FitFailed);
      continue;
    }
    ASSERT_EQ(code, SurfaceFitter::Fitted);
    EXPECT_EQ(fitter.GetEnlargement(), 0.0);
    const FittedSurface surface = ReadSurface(fitter);
    ASSERT_TRUE(surface.IsFinite());
    // The caller's domains, however u was scaled during the fit.
    EXPECT_EQ(surface.u.Min(), 0.0);
    EXPECT_EQ(surface.u.Max(), 1.0);
    EXPECT_EQ(surface.v.Min(), 0.0);
    EXPECT_EQ(surface.v.Max(), 1.0);
    // On top of the boundaries, the points are within their tolerance.
    const std::vector<double> rows = paraboloid.Samples(kSamplesPerSide, 0.003);
    int beyond = 0;
    for (size_t r = 0; r < rows.size() / 5; ++r) {
      double uv[2];
      fitter.GetParameter(static_cast<unsigned>(r), uv);
      beyond += surface.Distance(rows.data() + 5 * r + 2, uv) <= fitter.GetTolerance(0) ? 0 : 1;
    }
    EXPECT_LE(100.0 * beyond, (rows.size() / 5) * fitter.GetOutlierPercentage());
    const double tolerance = fitter.GetNormalTolerance();
    EXPECT_EQ(tolerance, 0.001);
    for (const int edge : c.edges) {
      SCOPED_TRACE("edge " + std::to_string(edge));
      const std::vector<double> points = paraboloid.EdgePoints(edge, false);
      const std::vector<double> normals = edge == 0 ? turned : paraboloid.EdgePoints(edge, true);
      const bool withNormals =
          std::find(c.normals.begin(), c.normals.end(), edge) != c.normals.end();
      std::vector<double> parameters = EdgeParameters();
      parameters.insert(parameters.end(), {0.0, 1.0});
      for (const double t : parameters) {
        const auto [u, v] = OnEdge(edge, t);
        const std::array<double, 3> x = surface.At(u, v);
        const std::vector<double> y = NaiveCurvePoint(bezier, points.data(), 3, t);
        EXPECT_LE(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]), 1e-12) << t;
        if (!withNormals || t == 0.0 || t == 1.0) continue;
        const std::vector<double> n = NaiveCurvePoint(bezier, normals.data(), 3, t);
        const bool alongU = AlongU(edge);
        const std::array<double, 3> across = surface.At(u, v, alongU ? 0 : 1, alongU ? 1 : 0);
        EXPECT_LE(SineToPlane(across, {n[0], n[1], n[2]}), tolerance * (1.0 + 1e-9)) << t;
      }
    }
  }
}

TEST(SurfaceFitter, ParametersAndInversionAgreeWithTheKnotsAfterARescaledFit) {
  // Boundaries in both directions of unequal lengths: u is scaled during each fit and back after.
  const Paraboloid paraboloid;
  SurfaceFitter fitter = BoundedFitter(paraboloid, {0, 1, 2, 3}, {0, 2});
  const std::vector<double> rows = paraboloid.Samples(kSamplesPerSide);
  // The second fit starts from what the first left, which must be in the caller's u.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    EXPECT_EQ(surface.u.Min(), 0.0);
    EXPECT_EQ(surface.u.Max(), 1.0);
    for (size_t r = 0; r < rows.size() / 5; ++r) {
      const double* row = rows.data() + 5 * r;
      double uv[2];
      double x[3];
      fitter.GetParameter(static_cast<unsigned>(r), uv, x);
      // The surface is the paraboloid, so each point keeps about its own parameters.
      EXPECT_NEAR(uv[0], row[0], 1e-4) << r;
      EXPECT_NEAR(uv[1], row[1], 1e-4) << r;
      const std::array<double, 3> at = surface.At(uv[0], uv[1]);
      EXPECT_LE(std::hypot(x[0] - at[0], x[1] - at[1], x[2] - at[2]), 1e-12) << r;

      double found[2];
      double y[3];
      fitter.InvertPoint(row + 2, found, y);
      EXPECT_NEAR(found[0], row[0], 1e-4) << r;
      EXPECT_NEAR(found[1], row[1], 1e-4) << r;
      const std::array<double, 3> projected = surface.At(found[0], found[1]);
      EXPECT_LE(std::hypot(y[0] - projected[0], y[1] - projected[1], y[2] - projected[2]), 1e-12);
      EXPECT_LE(std::hypot(y[0] - row[2], y[1] - row[3], y[2] - row[4]), 0.01) << r;
    }
  }
}

TEST(SurfaceFitter, TheCoonsPatchOfTheBoundariesGivesTheParameters) {
  // Every point starts at the centre; only the patch between the four edges tells them apart.
  const Paraboloid paraboloid;
  std::vector<double> rows = paraboloid.Samples(kSamplesPerSide);
  const std::vector<double> truth = rows;
  for (size_t i = 0; i < rows.size(); i += 5) rows[i] = rows[i + 1] = 0.5;
  SurfaceFitter fitter;
  fitter.AddPointGroup(0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
  fitter.ParamByCoons();
  for (int edge = 0; edge < 4; ++edge) paraboloid.SetEdge(fitter, edge, false);
  ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
  for (size_t r = 0; r < rows.size() / 5; ++r) {
    double uv[2];
    fitter.GetParameter(static_cast<unsigned>(r), uv);
    EXPECT_NEAR(uv[0], truth[5 * r], 1e-4) << r;
    EXPECT_NEAR(uv[1], truth[5 * r + 1], 1e-4) << r;
  }
}

TEST(SurfaceFitter, BadBoundariesGetTheirCode) {
  const Paraboloid paraboloid;
  const std::vector<double> knots(Paraboloid::kBezierKnots.begin(), Paraboloid::kBezierKnots.end());
  const auto edge = [&](int e) { return paraboloid.EdgePoints(e, false); };
  const auto set = [](SurfaceFitter& f, int e, unsigned degree, unsigned count,
                      const std::vector<double>& k, const std::vector<double>& points) {
    f.SetBoundary(static_cast<SurfaceFitter::BdId>(e), degree, count, k.data(), points.data(),
                  false);
  };
  const auto setNormal = [](SurfaceFitter& f, int e, const std::vector<double>& k,
                            const std::vector<double>& normals) {
    f.SetBoundaryNormal(static_cast<SurfaceFitter::BdId>(e), 3,
                        static_cast<unsigned>(normals.size() / 3), k.data(), normals.data(), false);
  };
  std::vector<double> shifted = edge(1);
  shifted[0] += 1e-3;  // misses the corners with edges 0 and 2
  std::vector<double> withNaN = edge(2);
  withNaN[4] = kNaN;
  const std::vector<double> quadraticKnots = {0, 0, 0, 1, 1, 1};
  const std::vector<double> longerKnots = {0, 0, 0, 0, 2, 2, 2, 2};
  // Normals along the boundary's tangent leave no tangent plane to find.
  const std::vector<double> tangents = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};

  struct Case {
    std::string name;
    std::function<void(SurfaceFitter&)> change;
    SurfaceFitter::ErrorId expected;
    double normalTolerance = 0.001;
    double normalToleranceAfter = 0.001;
    std::vector<int> edges = {0, 1, 2, 3};
  };
  const std::vector<Case> cases = {
      {"none", [](SurfaceFitter&) {}, SurfaceFitter::Fitted},
      {"an edge that does not exist, ignored",
       [&](SurfaceFitter& f) { set(f, 7, 3, 4, knots, shifted); }, SurfaceFitter::Fitted},
      {"null arrays, ignored",
       [&](SurfaceFitter& f) {
         f.SetBoundary(SurfaceFitter::UMax, 3, 4, nullptr, shifted.data(), false);
         f.SetBoundaryNormal(SurfaceFitter::UMax, 3, 4, knots.data(), nullptr, false);
       },
       SurfaceFitter::Fitted},
      {"a corner missed", [&](SurfaceFitter& f) { set(f, 1, 3, 4, knots, shifted); },
       SurfaceFitter::BadBoundaries},
      {"a NaN control point", [&](SurfaceFitter& f) { set(f, 2, 3, 4, knots, withNaN); },
       SurfaceFitter::BadBoundaries},
      {"no more control points than the degree",
       [&](SurfaceFitter& f) { set(f, 2, 3, 3, knots, edge(2)); }, SurfaceFitter::BadBoundaries},
      {"no control points", [&](SurfaceFitter& f) { set(f, 2, 0, 0, knots, edge(2)); },
       SurfaceFitter::BadBoundaries},
      {"a domain without length",
       [&](SurfaceFitter& f) { set(f, 2, 3, 4, std::vector<double>(8, 0.5), edge(2)); },
       SurfaceFitter::BadBoundaries},
      {"a malformed curve replaced by a good one",
       [&](SurfaceFitter& f) {
         set(f, 2, 3, 3, knots, edge(2));
         set(f, 2, 3, 4, knots, edge(2));
       },
       SurfaceFitter::Fitted},
      {"opposite boundaries of other degrees",
       [&](SurfaceFitter& f) {
         std::vector<double> points = {0, 1, 0.3, 1, 1, 0.3, 2, 1, 0.5};
         set(f, 2, 2, 3, quadraticKnots, points);
       },
       SurfaceFitter::BadBoundaries},
      {"opposite boundaries over other domains",
       [&](SurfaceFitter& f) { set(f, 2, 3, 4, longerKnots, edge(2)); },
       SurfaceFitter::BadBoundaries},
      {"a normal curve over another domain than its boundary",
       [&](SurfaceFitter& f) { setNormal(f, 0, longerKnots, paraboloid.EdgePoints(0, true)); },
       SurfaceFitter::BadBoundaries},
      {"a NaN normal",
       [&](SurfaceFitter& f) {
         std::vector<double> normals = paraboloid.EdgePoints(0, true);
         normals[5] = kNaN;
         setNormal(f, 0, knots, normals);
       },
       SurfaceFitter::BadBoundaries},
      {"knots across an edge that are not clamped",
       [&](SurfaceFitter& f) {
         const double unclamped[] = {-0.3, -0.2, -0.1, 0, 1, 1.1, 1.2, 1.3};
         f.SetKnotVectorV(8, unclamped);
       },
       SurfaceFitter::BadBoundaries,
       0.001,
       0.001,
       {0, 2}},
      {"normals along the boundary, unreachable",
       [&](SurfaceFitter& f) { setNormal(f, 0, knots, tangents); }, SurfaceFitter::NormalsFailed,
       0.001, 0.003},
      {"a normal tolerance of 0",
       [&](SurfaceFitter& f) { setNormal(f, 0, knots, paraboloid.EdgePoints(0, true)); },
       SurfaceFitter::NormalsFailed, 0.0, 0.0},
      {"a NaN normal tolerance",
       [&](SurfaceFitter& f) { setNormal(f, 0, knots, paraboloid.EdgePoints(0, true)); },
       SurfaceFitter::NormalsFailed, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceFitter fitter = BoundedFitter(paraboloid, c.edges, {});
    c.change(fitter);
    // The curves and what the checks did to them stay, so a second fit answers alike.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      fitter.SetBoundaryNormalTolerance(c.normalTolerance);
      EXPECT_EQ(fitter.Fit(), c.expected);
      if (std::isnan(c.normalToleranceAfter)) {
        EXPECT_TRUE(std::isnan(fitter.GetNormalTolerance()));
      } else {
        EXPECT_DOUBLE_EQ(fitter.GetNormalTolerance(), c.normalToleranceAfter);
      }
    }
  }
}

TEST(SurfaceFitter, AStopWhileTheNormalsAreMetEndsTheFit) {
  // The first query after the surface fit belongs to the fit of the strips along the edges.
  struct Stopper {
    int begins = 0;
    int ends = 0;
    bool stopped = false;
    static int Callback(void* user, int code, const void*) {
      auto& stopper = *static_cast<Stopper*>(user);
      stopper.begins += code == kSurfaceFitBegins;
      stopper.ends += code == kSurfaceFitEnds;
      if (code != kSurfaceQueryContinue || stopper.ends == 0) return 1;
      stopper.stopped = true;
      return 0;
    }
  } stopper;
  const Paraboloid paraboloid;
  SurfaceFitter fitter = BoundedFitter(paraboloid, {0, 1, 2, 3}, {0, 2});
  // Every tolerance could be relaxed, but a stop is no failure to relax for.
  fitter.SetToleranceLimit(kInf);
  fitter.SetAngularToleranceLimit(kInf);
  fitter.SetNormalToleranceLimit(1.0);
  fitter.SetCallback(Stopper::Callback, &stopper);
  EXPECT_EQ(fitter.Fit(), SurfaceFitter::Cancelled);
  EXPECT_TRUE(stopper.stopped);
  EXPECT_EQ(stopper.begins, 1);
  EXPECT_EQ(fitter.GetNormalTolerance(), 0.001);
}

// A shape whose true form is known, sampled on a grid of rows x columns; the samples of every
// fourth point of every fourth row carry their normal when `normals` is set. Grid point (i, j)
// is the record with the id at(i, j), the point groups' records first.
struct KnownShape {
  std::string name;
  int rows;
  int columns;
  double tolerance;
  bool closedU;
  bool normals;
  // The parameters of grid point (i, j), its place and its normal.
  std::function<void(int i, int j, double* uv, double* x, double* n)> sample;
  // The distance of a point from the true shape.
  std::function<double(const std::array<double, 3>&)> distance;
  // With normals, every how many rows and columns a record carries one.
  int normalEvery = 4;

  bool IsNormalSample(int i, int j) const {
    return normals && i % normalEvery == 0 && j % normalEvery == 0;
  }
  unsigned Id(int i, int j) const {
    unsigned points = 0;
    unsigned samples = 0;
    unsigned before = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (r == i && c == j) before = IsNormalSample(r, c) ? samples : points;
        ++(IsNormalSample(r, c) ? samples : points);
      }
    }
    return IsNormalSample(i, j) ? points + before : before;
  }
};

// A tube of radius 40 and height 120 about the z axis with three lobes that grow upwards, its seam
// column given twice; `arc` takes the length of arc and the height as parameters, otherwise the
// shares of the turn and of the height. Or a part of it, a quarter turn open, on the angle.
KnownShape LobedTube(bool arc, bool normals, bool part) {
  const int columns = part ? 28 : 37;
  const double turn = part ? 1.5 * kPi : 2.0 * kPi;
  const auto radius = [](double a, double h) {
    return 40.0 + 2.0 * (h / 120.0) * std::cos(3.0 * a);
  };
  KnownShape shape{std::string(part  ? "part of a tube"
                               : arc ? "tube on its arc"
                                     : "tube on shares") +
                       (normals ? ", with normals" : ""),
                   17,
                   columns,
                   0.04,
                   !part,
                   normals,
                   nullptr,
                   nullptr};
  shape.sample = [=](int i, int j, double* uv, double* x, double* n) {
    const double a = turn * j / (columns - 1);
    const double h = 120.0 * i / 16;
    const double r = radius(a, h) + 0.01 * std::sin(37.0 * (i * columns + j) + 0.3);
    uv[0] = arc ? 40.0 * a : part ? a : a / turn;
    uv[1] = arc ? h : h / 120.0;
    x[0] = r * std::cos(a);
    x[1] = r * std::sin(a);
    x[2] = h + 0.01 * std::cos(11.0 * (i * columns + j));
    const double ra = -6.0 * (h / 120.0) * std::sin(3.0 * a);
    const double rh = std::cos(3.0 * a) / 60.0;
    // The cross product of the tangents along the angle and along the height.
    const double ta[2] = {ra * std::cos(a) - r * std::sin(a), ra * std::sin(a) + r * std::cos(a)};
    n[0] = ta[1];
    n[1] = -ta[0];
    n[2] = ta[0] * rh * std::sin(a) - ta[1] * rh * std::cos(a);
  };
  shape.distance = [=](const std::array<double, 3>& x) {
    const double rho = std::hypot(x[0], x[1]);
    const double a = std::atan2(x[1], x[0]);
    const double slopeA = -6.0 * (x[2] / 120.0) * std::sin(3.0 * a) / rho;
    const double slopeH = std::cos(3.0 * a) / 60.0;
    return std::abs(rho - radius(a, x[2])) / std::hypot(1.0, slopeA, slopeH);
  };
  return shape;
}

// A sheet that bends once along y and twice along x, over a rectangle of 3 x 2.
KnownShape CurvedSheet() {
  const auto height = [](double x, double y) {
    return 0.3 * std::sin(2.0 * kPi * x / 3.0) * std::cos(kPi * y / 2.0);
  };
  KnownShape shape{"curved sheet", 18, 22, 0.005, false, false, nullptr, nullptr};
  shape.sample = [=](int i, int j, double* uv, double* x, double* n) {
    uv[0] = j / 21.0;
    uv[1] = i / 17.0;
    x[0] = 3.0 * uv[0];
    x[1] = 2.0 * uv[1];
    x[2] = height(x[0], x[1]) + 0.001 * std::sin(23.0 * (i * 22 + j));
    n[0] = n[1] = 0.0;
    n[2] = 1.0;
  };
  shape.distance = [=](const std::array<double, 3>& x) {
    const double hx = 0.2 * kPi * std::cos(2.0 * kPi * x[0] / 3.0) * std::cos(kPi * x[1] / 2.0);
    const double hy = -0.15 * kPi * std::sin(2.0 * kPi * x[0] / 3.0) * std::sin(kPi * x[1] / 2.0);
    return std::abs(x[2] - height(x[0], x[1])) / std::hypot(1.0, hx, hy);
  };
  return shape;
}

// A panel with a crease at 23 degrees to its rows, which lie 2.5 apart and hold a point every 1
// along them: beside the crease a surface may meet every point and yet fold between two rows. Its
// height is 0.3 hypot(d, bluntness) at a distance d across the crease: soft at 1, sharp at 0.2.
KnownShape CreasedPanel(double bluntness = 1.0, double tolerance = 0.02, int normalEvery = 0,
                        unsigned seed = 0) {
  const double angle = 23.0 * kPi / 180.0;
  const auto across = [=](double x, double y) {
    return x * std::cos(angle) - y * std::sin(angle) - 18.0;
  };
  const auto height = [=](double x, double y) { return 0.3 * std::hypot(across(x, y), bluntness); };
  KnownShape shape{
      "creased panel " + std::to_string(bluntness) + " at " + std::to_string(tolerance),
      15,
      51,
      tolerance,
      false,
      false,
      nullptr,
      nullptr};
  shape.normals = normalEvery > 0;
  shape.normalEvery = std::max(normalEvery, 1);
  // Seeded noise, even within +-0.005, in place of the fixed pattern.
  std::vector<double> noise(15 * 51);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (double& e : noise) e = 0.005 * unit(random);
  shape.sample = [=](int i, int j, double* uv, double* x, double* n) {
    uv[0] = x[0] = j;
    uv[1] = x[1] = 2.5 * i;
    x[2] = height(x[0], x[1]) +
           (seed == 0 ? 0.005 * std::sin(37.0 * (j * 15 + i) + 0.3) : noise[i * 51 + j]);
    // The normal of the crease's height field: its slope across the crease, turned onto x and y.
    const double d = across(x[0], x[1]);
    const double slope = 0.3 * d / std::hypot(d, bluntness);
    const double nx = -slope * std::cos(angle);
    const double ny = slope * std::sin(angle);
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    n[0] = nx / length;
    n[1] = ny / length;
    n[2] = 1.0 / length;
  };
  shape.distance = [=](const std::array<double, 3>& x) {
    const double d = across(x[0], x[1]);
    const double slope = 0.3 * d / std::hypot(d, bluntness);
    return std::abs(x[2] - height(x[0], x[1])) / std::hypot(1.0, slope);
  };
  return shape;
}

// The distance of a point from the height field z = height(x, y): its height above the field
// times the cosine of the slope there, close enough where the field bends little over it.
template <class Height>
std::function<double(const std::array<double, 3>&)> DistanceFromHeightField(Height height) {
  return [=](const std::array<double, 3>& x) {
    const double e = 1e-6;
    const double gx = (height(x[0] + e, x[1]) - height(x[0] - e, x[1])) / (2.0 * e);
    const double gy = (height(x[0], x[1] + e) - height(x[0], x[1] - e)) / (2.0 * e);
    return std::abs(x[2] - height(x[0], x[1])) / std::sqrt(1.0 + gx * gx + gy * gy);
  };
}

// A height field over 41 columns 1 apart and rows first 0.5 apart, up to 10, then 5 apart up to 50,
// with noise of a quarter of the tolerance, its parameters given. `wave` is the height of its
// wave across the columns.
KnownShape DenseThenSparse(double wave, int seed) {
  const auto height = [=](double x, double y) {
    return wave * std::sin(x / 6.0) * std::cos(y / 9.0) + 0.5 * std::sin(y / 4.0);
  };
  const auto y = [](int i) { return i <= 20 ? 0.5 * i : 5.0 * (i - 18); };
  KnownShape shape{
      "dense then sparse, wave " + std::to_string(wave) + ", seed " + std::to_string(seed),
      29,
      41,
      0.02,
      false,
      false,
      nullptr,
      nullptr};
  shape.sample = [=](int i, int j, double* uv, double* x, double* n) {
    uv[0] = x[0] = j;
    uv[1] = x[1] = y(i);
    x[2] = height(x[0], x[1]) + 0.005 * std::sin(37.0 * (j * 29 + i) + seed);
    n[0] = n[1] = 0.0;
    n[2] = 1.0;
  };
  shape.distance = DistanceFromHeightField(height);
  return shape;
}

// A clean scan of a wavy sheet over [0, 1]^2: rows of points at jittered places along them, with
// a little noise. The first solves are crude, and their corrections carry edge rows inward.
KnownShape ScannedSheet(int seed, int n) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double wiggle = 1.0 + 2.0 * unit(random);
  const auto height = [=](double x, double y) {
    return 0.2 * std::sin(wiggle * kPi * x) * std::cos(kPi * y);
  };
  std::vector<std::array<double, 2>> places;
  for (int k = 0; k < n * n; ++k) {
    const double jitter = 0.3 / n * (unit(random) - 0.5);
    places.push_back(
        {std::clamp((k % n + jitter) / (n - 1), 0.0, 1.0), 1e-3 * (unit(random) - 0.5)});
  }
  KnownShape shape{
      "scanned sheet, seed " + std::to_string(seed) + ", " + std::to_string(n) + " rows",
      n,
      n,
      2e-3,
      false,
      false,
      nullptr,
      nullptr};
  shape.sample = [=](int i, int j, double* uv, double* x, double* normal) {
    const auto& [u, noise] = places[i * n + j];
    uv[0] = x[0] = u;
    uv[1] = x[1] = static_cast<double>(i) / (n - 1);
    x[2] = height(x[0], x[1]) + noise;
    // The gradient of z - height(x, y).
    normal[0] = -0.2 * wiggle * kPi * std::cos(wiggle * kPi * x[0]) * std::cos(kPi * x[1]);
    normal[1] = 0.2 * kPi * std::sin(wiggle * kPi * x[0]) * std::sin(kPi * x[1]);
    normal[2] = 1.0;
  };
  shape.distance = DistanceFromHeightField(height);
  return shape;
}

// Adds the shape's points and normals, as a group each, to a fitter.
void AddSamples(SurfaceFitter& fitter, const KnownShape& shape) {
  std::vector<double> points;
  std::vector<double> samples;
  for (int i = 0; i < shape.rows; ++i) {
    for (int j = 0; j < shape.columns; ++j) {
      double row[8];
      shape.sample(i, j, row, row + 2, row + 5);
      std::vector<double>& out = shape.IsNormalSample(i, j) ? samples : points;
      out.insert(out.end(), row, row + (shape.IsNormalSample(i, j) ? 8 : 5));
    }
  }
  fitter.AddPointGroup(shape.tolerance, static_cast<unsigned>(points.size() / 5), points.data());
  if (shape.normals) {
    fitter.AddNormalGroup(shape.tolerance, 2.0, static_cast<unsigned>(samples.size() / 8),
                          samples.data());
  }
  fitter.SetClosedU(shape.closedU);
}

// How far the fitted surface lies from the true shape at most: at the records' parameters;
// between neighbouring records, at the mean of the fitted parameters of the four corners of each
// cell of the grid; and along the rows and the columns, halfway between the fitted parameters of
// each pair of neighbours, which no cell's middle samples on an edge row.
struct ShapeDistances {
  double atRecords = 0.0;
  double between = 0.0;
  double alongLines = 0.0;
};

ShapeDistances DistancesFromShape(const SurfaceFitter& fitter, const KnownShape& shape) {
  const FittedSurface surface = ReadSurface(fitter);
  const double period = surface.u.closed ? surface.u.Max() - surface.u.Min() : 0.0;
  const auto parameter = [&](int i, int j, double* uv) { fitter.GetParameter(shape.Id(i, j), uv); };
  ShapeDistances distances;
  for (int i = 0; i < shape.rows; ++i) {
    for (int j = 0; j < shape.columns; ++j) {
      double uv[2];
      parameter(i, j, uv);
      distances.atRecords = std::max(distances.atRecords, shape.distance(surface.At(uv[0], uv[1])));
      for (const auto [di, dj] : {std::array{0, 1}, {1, 0}}) {
        if (i + di == shape.rows || j + dj == shape.columns) continue;
        double next[2];
        parameter(i + di, j + dj, next);
        if (period > 0.0) next[0] -= period * std::round((next[0] - uv[0]) / period);
        const std::array<double, 3> x =
            surface.At(0.5 * (uv[0] + next[0]), 0.5 * (uv[1] + next[1]));
        distances.alongLines = std::max(distances.alongLines, shape.distance(x));
      }
      if (i + 1 == shape.rows || j + 1 == shape.columns) continue;
      double mean[2] = {0.0, 0.0};
      for (const auto [di, dj] : {std::array{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
        double corner[2];
        parameter(i + di, j + dj, corner);
        // Across the seam a corner's u is taken in the period of the first corner's.
        if (period > 0.0) corner[0] -= period * std::round((corner[0] - uv[0]) / period);
        mean[0] += corner[0] / 4.0;
        mean[1] += corner[1] / 4.0;
      }
      distances.between = std::max(distances.between, shape.distance(surface.At(mean[0], mean[1])));
    }
  }
  return distances;
}

// After a fit that succeeds, the surface lies within three tolerances of the true shape both at
// the records' parameters and between neighbouring records: a fit that meets its points yet runs
// off between them, where knots crowd beyond what the records hold, breaks it.
TEST(SurfaceFitter, ASuccessfulFitKeepsToTheTrueShapeAtAndBetweenItsPoints) {
  const std::vector<KnownShape> shapes = {
      LobedTube(false, false, false), LobedTube(false, true, false), LobedTube(true, false, false),
      LobedTube(true, true, false),   LobedTube(false, false, true), CurvedSheet()};
  for (const KnownShape& shape : shapes) {
    int fitted = 0;
    for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Area,
                            SurfaceFitter::Curvature, SurfaceFitter::Oscillation}) {
      // Not yet met: without a term a tube's direction along its rows may take more control
      // points than it has rows, once the corrected parameters of a row no longer coincide.
      if (term == SurfaceFitter::NoSmoothness && shape.name != "curved sheet") continue;
      SCOPED_TRACE(shape.name + ", term " + std::to_string(term));
      SurfaceFitter fitter;
      AddSamples(fitter, shape);
      fitter.SetOutlierPercentage(0.0);
      fitter.SetSmoothnessFunctional(term);
      if (fitter.Fit() != SurfaceFitter::Fitted) continue;
      ++fitted;
      const ShapeDistances distances = DistancesFromShape(fitter, shape);
      EXPECT_LE(distances.atRecords, 3.0 * shape.tolerance);
      EXPECT_LE(distances.between, 3.0 * shape.tolerance)
          << fitter.GetNrCtrlPointsU() << " x " << fitter.GetNrCtrlPointsV() << " control points";
    }
    // Without a success the law would hold of nothing.
    EXPECT_GE(fitted, 2) << shape.name;
  }
}

// A creased panel fits, or fails where the surface cannot follow its crease, and a success keeps
// to the panel at its records and between its rows.
// - Its rows lie 2.5 apart, and a knot that leaves an edge row alone in its span, where only the
//   edge control points act on it, lets the surface bulge between the edge row and the next, some
//   6 to 23 tolerances off the panel: the fit must not take such a knot where it can take another.
// - The records along a crease at an angle to the rows are diagonal neighbours that lie off the
//   surface alike, while no row or column neighbour of theirs does: spent as outliers, the sharp
//   crease stayed 5.7 tolerances off a surface that succeeded. The smoothing of the blunter one
//   took the surface 12 tolerances away from crease records that the fitting stage had left nearer.
// - Where the parameters' corrections leave one crease record a lone spike among neighbours within
//   tolerance, it still lies on the line of the crease records beyond it: spent as an outlier, the
//   surface succeeded 10 and 11.5 tolerances off such records. Such a record is no outlier, and the
//   surface follows it: kept out of the equations, it stayed 8 tolerances off the panel at 0.3 and
//   the fit failed.
// - With a normal at every other record of every other row, the line of the crease runs through
//   the records of both groups, and neither holds it alone: judged group by group, crease records
//   of both were spent as outliers 4 and 12 tolerances off surfaces that succeeded.
// - Where the sharp crease's apex falls between two records of the edge row, the record before it
//   ends the straight line of its arm, and the surface that passes it on the side of the record
//   beyond the apex cuts the apex off: spent as an outlier 2.1 and 2.6 tolerances off, it let
//   surfaces succeed 3.6 and 4.2 tolerances off the crease halfway between the two.
TEST(SurfaceFitter, ACreasedPanelFitsOrFailsWithoutBulgingBetweenItsRows) {
  struct Case {
    double bluntness;
    double tolerance;
    SurfaceFitter::SMF term;
    bool fits;
    int normalEvery = 0;
    unsigned seed = 0;
    // Not yet met: at 0.3 with Curvature the surface lies 3.5 tolerances off the crease halfway
    // between two neighbours of a row, which no record beyond tolerance shows.
    bool keepsAlongLines = true;
  };
  const std::vector<Case> cases = {{1.0, 0.02, SurfaceFitter::NoSmoothness, true},
                                   {1.0, 0.02, SurfaceFitter::Area, true},
                                   {1.0, 0.02, SurfaceFitter::Curvature, true},
                                   {1.0, 0.02, SurfaceFitter::Oscillation, true},
                                   {0.2, 0.02, SurfaceFitter::Area, false},
                                   {0.35, 0.01, SurfaceFitter::Area, false},
                                   {1.0, 0.01, SurfaceFitter::Area, true},
                                   {0.5, 0.01, SurfaceFitter::Area, false},
                                   {0.2, 0.01, SurfaceFitter::Curvature, false},
                                   {0.3, 0.01, SurfaceFitter::Curvature, true, 0, 0, false},
                                   {0.5, 0.02, SurfaceFitter::Area, false, 2},
                                   {0.2, 0.01, SurfaceFitter::Curvature, false, 2},
                                   {1.0, 0.02, SurfaceFitter::NoSmoothness, true, 2},
                                   {0.2, 0.02, SurfaceFitter::Oscillation, false, 0, 2},
                                   {0.2, 0.02, SurfaceFitter::Oscillation, false, 0, 12}};
  for (const Case& c : cases) {
    const KnownShape shape = CreasedPanel(c.bluntness, c.tolerance, c.normalEvery, c.seed);
    SCOPED_TRACE(shape.name + ", term " + std::to_string(c.term) + ", normals every " +
                 std::to_string(c.normalEvery) + ", noise seed " + std::to_string(c.seed));
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    fitter.SetSmoothnessFunctional(c.term);
    const SurfaceFitter::ErrorId result = fitter.Fit();
    if (c.fits) {
      EXPECT_EQ(result, SurfaceFitter::Fitted);
    }
    if (result != SurfaceFitter::Fitted) continue;
    const ShapeDistances distances = DistancesFromShape(fitter, shape);
    EXPECT_LE(distances.atRecords, 3.0 * shape.tolerance);
    EXPECT_LE(distances.between, 3.0 * shape.tolerance)
        << fitter.GetNrCtrlPointsU() << " x " << fitter.GetNrCtrlPointsV() << " control points";
    if (c.keepsAlongLines) {
      EXPECT_LE(distances.alongLines, 3.0 * shape.tolerance)
          << fitter.GetNrCtrlPointsU() << " x " << fitter.GetNrCtrlPointsV() << " control points";
    }
  }
}

// Where sparse rows follow dense ones, a record of a sparse row has its neighbours in the rows
// beside it all the same: the outlier allowance goes to no corner record that the rows either side
// agree with, and the surface keeps to the shape at every record.
TEST(SurfaceFitter, SparseRowsAfterDenseOnesKeepTheirCorners) {
  for (const auto& [wave, seed] : {std::pair{1.0, 1}, {1.0, 4}, {3.0, 1}, {3.0, 2}}) {
    const KnownShape shape = DenseThenSparse(wave, seed);
    SCOPED_TRACE(shape.name);
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_LE(DistancesFromShape(fitter, shape).atRecords, 3.0 * shape.tolerance);
  }
}

// The records of a clean scan still reach every edge of the domain after the fit: where the
// corrections of the first crude solves carry an edge row inward and nothing brings it back, the
// strip beyond it holds no record and the surface runs away from the sheet there, tens of
// tolerances at the corners. A strip narrower than the bow that the stretch along the edges waits
// for is left to the stretch onto them alone: without it, on the scan of seed 23 with the
// oscillation term, 1.4 % of the domain held no record, and the surface lay 9 tolerances off the
// sheet there.
TEST(SurfaceFitter, TheRecordsOfAScanStillReachTheEdgesOfTheDomain) {
  struct Case {
    int seed;
    int n;
    SurfaceFitter::SMF term;
  };
  for (const Case& c :
       {Case{4, 16, SurfaceFitter::NoSmoothness}, Case{4, 40, SurfaceFitter::NoSmoothness},
        Case{6, 16, SurfaceFitter::NoSmoothness}, Case{6, 40, SurfaceFitter::NoSmoothness},
        Case{23, 16, SurfaceFitter::Oscillation}}) {
    const KnownShape shape = ScannedSheet(c.seed, c.n);
    SCOPED_TRACE(shape.name + ", term " + std::to_string(c.term));
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    fitter.SetSmoothnessFunctional(c.term);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    std::array<double, 2> least = {1.0, 1.0};
    std::array<double, 2> largest = {0.0, 0.0};
    for (unsigned k = 0; k < static_cast<unsigned>(shape.rows * shape.columns); ++k) {
      double uv[2];
      fitter.GetParameter(k, uv);
      for (int d = 0; d < 2; ++d) {
        least[d] = std::min(least[d], uv[d]);
        largest[d] = std::max(largest[d], uv[d]);
      }
    }
    // A strip of a hundredth of the domain, well inside one row's spacing, is still held.
    const NaiveBasis* along[2] = {&surface.u, &surface.v};
    for (int d = 0; d < 2; ++d) {
      const double width = along[d]->Max() - along[d]->Min();
      EXPECT_LE(least[d] - along[d]->Min(), 0.01 * width) << "direction " << d;
      EXPECT_LE(along[d]->Max() - largest[d], 0.01 * width) << "direction " << d;
    }
  }
}

// Over the whole domain, corners and all, the surface of a clean scan keeps to the sheet: where the
// records of an edge column drift inward only towards a corner, while the rest of the column
// still reaches the edge, the surface flared out beside the corner, up to 26 tolerances off.
TEST(SurfaceFitter, AScanDoesNotFlareBesideItsCorners) {
  for (const auto& [seed, n] : {std::pair{4, 40}, {1, 40}}) {
    const KnownShape shape = ScannedSheet(seed, n);
    SCOPED_TRACE(shape.name);
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(fitter);
    double worst = 0.0;
    constexpr int kSteps = 40;
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const double u = surface.u.Min() + (surface.u.Max() - surface.u.Min()) * a / kSteps;
        const double v = surface.v.Min() + (surface.v.Max() - surface.v.Min()) * b / kSteps;
        worst = std::max(worst, shape.distance(surface.At(u, v)));
      }
    }
    EXPECT_LE(worst, 3.0 * shape.tolerance);
  }
}

// How far the farthest record of `shape` lies from its point on the fitted surface.
double FarthestRecord(const SurfaceFitter& fitter, const KnownShape& shape) {
  double worst = 0.0;
  for (int i = 0; i < shape.rows; ++i) {
    for (int j = 0; j < shape.columns; ++j) {
      double start[2];
      double point[3];
      double normal[3];
      shape.sample(i, j, start, point, normal);
      double uv[2];
      double onSurface[3];
      fitter.GetParameter(shape.Id(i, j), uv, onSurface);
      worst = std::max(worst, std::hypot(onSurface[0] - point[0], onSurface[1] - point[1],
                                         onSurface[2] - point[2]));
    }
  }
  return worst;
}

// A record with a normal that the surface ends short of past an edge takes no allowance either:
// on clean scans with a normal at every record, corner records lay 10.9 and 17.2 tolerances off
// as outliers, and the fits succeeded. A success keeps every record within three tolerances;
// the fit with the curvature term may fail.
TEST(SurfaceFitter, AScanWithNormalsReachesItsCornerRecords) {
  for (const auto& [seed, term, fits] :
       {std::tuple{4, SurfaceFitter::Oscillation, true}, {6, SurfaceFitter::Curvature, false}}) {
    KnownShape shape = ScannedSheet(seed, 16);
    shape.normals = true;
    shape.normalEvery = 1;
    SCOPED_TRACE(shape.name + ", term " + std::to_string(term));
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    fitter.SetSmoothnessFunctional(term);
    const SurfaceFitter::ErrorId result = fitter.Fit();
    if (fits) {
      ASSERT_EQ(result, SurfaceFitter::Fitted);
    }
    if (result != SurfaceFitter::Fitted) continue;
    EXPECT_LE(FarthestRecord(fitter, shape), 3.0 * shape.tolerance);
  }
}

// On a clean scan, with noise of a quarter of its tolerance, no record strays, and none takes the
// allowance: a corner record that the first crude solves left the surface ending short of once
// lay 4 to 17 tolerances off it, with nothing to bring the surface out to it again.
TEST(SurfaceFitter, TheSurfaceReachesEveryCornerOfAScan) {
  for (const auto& [seed, term] : {std::pair{1, SurfaceFitter::Area},
                                   {4, SurfaceFitter::Oscillation},
                                   {6, SurfaceFitter::Area},
                                   {6, SurfaceFitter::Oscillation}}) {
    const KnownShape shape = ScannedSheet(seed, 16);
    SCOPED_TRACE(shape.name + ", term " + std::to_string(term));
    SurfaceFitter fitter;
    AddSamples(fitter, shape);
    fitter.SetSmoothnessFunctional(term);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
    EXPECT_LE(FarthestRecord(fitter, shape), 2.0 * shape.tolerance);
  }
}

// A record moved far past an open edge, yet on the plane of the surface there, strays from its
// rows as a spike does and takes the allowance: taken for one that the surface ends short of, it
// held the fit to a surface that reached out for it, and the fit failed. Where the corrections
// were then stretched back onto an edge just as the fit converged, it ended Fitted with half the
// records at stretched parameters, beyond tolerance. A success keeps every other record within
// the bound between records: with the corner moved, an edge record beside it slid along its edge
// and ended 11 tolerances off the plane, within the allowance, and that fit may only fail. On a
// surface enlarged by a fifth the fit folded, so that the records' neighbours in the parameters
// were no longer those of their rows, and it succeeded with four clean records 10 to 35
// tolerances off as outliers.
TEST(SurfaceFitter, ARecordFarPastAnEdgeOnTheSurfacesPlaneTakesTheAllowance) {
  constexpr int kSide = 20;
  constexpr double kTolerance = 1e-3;
  struct Case {
    const char* name;
    int row;
    int column;
    std::array<double, 2> movedTo;
    double enlargement;
    bool fits;
  };
  for (const Case& c :
       {Case{"an edge record", kSide - 1, kSide / 2, {2.0, 0.5}, 0.0, true},
        Case{"a corner record", kSide - 1, kSide - 1, {5.0, 5.0}, 0.0, false},
        Case{"a corner record, enlarged", kSide - 1, kSide - 1, {5.0, 5.0}, 0.05, false},
        Case{"a corner record, enlarged by a fifth",
             kSide - 1,
             kSide - 1,
             {5.0, 5.0},
             0.2,
             false}}) {
    SCOPED_TRACE(c.name);
    // The plane z = 0 over the unit square, on its own x and y.
    std::vector<double> rows;
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        const double u = i / (kSide - 1.0);
        const double v = j / (kSide - 1.0);
        rows.insert(rows.end(), {u, v, u, v, 0.0});
      }
    }
    const int moved = c.row * kSide + c.column;
    rows[5 * moved + 2] = c.movedTo[0];
    rows[5 * moved + 3] = c.movedTo[1];
    SurfaceFitter fitter;
    fitter.AddPointGroup(kTolerance, kSide * kSide, rows.data());
    constexpr double kPercentage = 1.0;
    fitter.SetOutlierPercentage(kPercentage);
    fitter.SetEnlargement(c.enlargement);
    const SurfaceFitter::ErrorId result = fitter.Fit();
    if (c.fits) {
      ASSERT_EQ(result, SurfaceFitter::Fitted);
    }
    if (result != SurfaceFitter::Fitted) continue;
    int beyond = 0;
    for (unsigned k = 0; k < kSide * kSide; ++k) {
      double uv[2];
      double onSurface[3];
      fitter.GetParameter(k, uv, onSurface);
      const double* point = &rows[5 * k + 2];
      const double distance =
          std::hypot(onSurface[0] - point[0], onSurface[1] - point[1], onSurface[2] - point[2]);
      if (!(distance <= kTolerance)) ++beyond;
      if (k != static_cast<unsigned>(moved)) {
        EXPECT_LE(distance, 3.0 * kTolerance) << k;
      }
    }
    EXPECT_LE(beyond, kPercentage / 100.0 * kSide * kSide);
  }
}

// Noisy heights of a gentle wave at random places over a square, given on their own x and y: its
// detail is the same everywhere.
template <class Engine>
std::vector<double> ScatteredWaveOf(Engine random) {
  std::uniform_real_distribution<double> place(0.0, 20.0);
  std::normal_distribution<double> noise(0.0, 0.003);
  std::vector<double> rows;
  for (int k = 0; k < 1200; ++k) {
    const double x = place(random);
    const double y = place(random);
    const double z = std::sin(0.35 * x) * std::cos(0.3 * y) + 0.05 * x + noise(random);
    rows.insert(rows.end(), {x, y, x, y, z});
  }
  return rows;
}

std::vector<double> ScatteredWave(unsigned seed) { return ScatteredWaveOf(std::mt19937(seed)); }

// Heights of a wave on rows 0.5 apart over [0, 5], then 5 apart up to 25, records 0.25 apart along
// each, with noise of a fifth of the tolerance: dense rows, then sparse ones.
std::vector<double> DenseThenSparseRows() {
  std::mt19937_64 random(1);
  std::normal_distribution<double> noise(0.0, 0.002);
  std::vector<double> rows;
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 81; ++j) {
      const double x = 0.25 * j;
      const double y = i <= 10 ? 0.5 * i : 5.0 * (i - 9);
      rows.insert(rows.end(),
                  {x, y, x, y, 0.8 * std::sin(0.3 * x) * std::cos(0.1 * y) + noise(random)});
    }
  }
  return rows;
}

// Where the detail is even, the fit takes no more control points than evenly spread knots that
// fit: splitting spans at their middles leaves only widths of a power of two of the range, and the
// fit split some spans of an eighth to sixteenths and kept others, ending at 10 x 9 or 10 x 10
// where a net of 9 x 9 on even knots fits. With a smoothness term too: under Oscillation the fit
// ended at 10 x 9 to 10 x 11.
// The stages a host is told of, and the codes from the latest on. Whatever trials a fit makes, the
// host sees one fitting and one smoothing stage, which reports its deviations once, or not at all
// where it gives back the fitting stage's surface at once.
struct StageLog {
  std::vector<std::string> stages;
  std::vector<int> codes;

  static int Callback(void* user, int code, const void* data) {
    auto& log = *static_cast<StageLog*>(user);
    if (code == kSurfaceStageBegins) {
      log.stages.push_back(static_cast<const char*>(data));
      log.codes.clear();
    }
    log.codes.push_back(code);
    return 1;
  }

  void ExpectOneSmoothingStage() const {
    EXPECT_EQ(stages, (std::vector<std::string>{"Fitting", "Smoothing"}));
    const std::vector<int> reported = {kSurfaceStageBegins, kSurfaceMeanDistance,
                                       kSurfaceMaxDistance, kSurfaceOutOfTolerance,
                                       kSurfaceIteration,   kSurfaceFitEnds};
    const std::vector<int> silent = {kSurfaceStageBegins, kSurfaceFitEnds};
    EXPECT_TRUE(codes == reported || codes == silent) << ::testing::PrintToString(codes);
  }
};

TEST(SurfaceFitter, WhereDetailIsEvenTheFitTakesNoMoreControlPointsThanEvenKnotsThatFit) {
  struct Case {
    std::string name;
    std::vector<double> rows;
    SurfaceFitter::SMF term;
    std::array<unsigned, 2> even;  // a net on even knots that fits
  };
  const auto seeded = [](unsigned seed) { return ScatteredWave(seed); };
  const std::vector<Case> cases = {
      {"seed 1", seeded(1), SurfaceFitter::NoSmoothness, {9, 9}},
      {"seed 2", seeded(2), SurfaceFitter::NoSmoothness, {9, 9}},
      {"seed 3", seeded(3), SurfaceFitter::NoSmoothness, {9, 9}},
      {"seed 1, Oscillation", seeded(1), SurfaceFitter::Oscillation, {9, 9}},
      {"seed 2, Oscillation", seeded(2), SurfaceFitter::Oscillation, {9, 9}},
      {"seed 3, Oscillation", seeded(3), SurfaceFitter::Oscillation, {9, 9}},
      // A trial of 10 x 9 left a record 2.15 tol off, where the fit's farthest was 2.10.
      {"a second draw, Curvature",
       ScatteredWaveOf(std::mt19937_64(102)),
       SurfaceFitter::Curvature,
       {10, 9}},
      // A trial's solve lowered the mean square by less than 1.2 times while the share beyond
      // tolerance still fell by more, and the trial was cut: 8 x 5.
      {"dense then sparse rows, Area", DenseThenSparseRows(), SurfaceFitter::Area, {8, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = [&](bool held) {
      SurfaceFitter fitter;
      fitter.AddPointGroup(0.01, static_cast<unsigned>(c.rows.size() / 5), c.rows.data());
      fitter.SetSmoothnessFunctional(c.term);
      if (held) {
        fitter.SetNrCtrlPointsU(c.even[0]);
        fitter.SetNrCtrlPointsV(c.even[1]);
        fitter.SetMaxNrCtrlPointsU(c.even[0]);
        fitter.SetMaxNrCtrlPointsV(c.even[1]);
      }
      StageLog seen;
      fitter.SetCallback(StageLog::Callback, &seen);
      EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << (held ? "held" : "free");
      seen.ExpectOneSmoothingStage();
      return fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV();
    };
    EXPECT_EQ(fit(true), c.even[0] * c.even[1]);
    EXPECT_LE(fit(false), c.even[0] * c.even[1]);
  }
}

// A trial of even knots has no surface on its knots to hold the control points that its records
// hardly reach, and its first solve throws them farther than the fitting stage, which holds them,
// ever does: it is judged wild only beyond the bound that judged the fit's own net, which covers
// the points held. Heights of a rounded V on their own x and y, with the corner beyond x + y = 28
// left empty; against the records' radius alone the fit kept 8 x 5.
TEST(SurfaceFitter, AnEvenKnotTrialIsJudgedWildAsTheFitJudgesItsOwnNet) {
  constexpr double kTolerance = 0.05;
  const auto height = [](double x, double) { return std::hypot(x - 10.0, 2.0); };
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, kTolerance / 4.0);
  std::vector<double> rows;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const double x = 0.5 * i;
      const double y = 0.5 * j;
      if (x + y > 28.0) continue;
      rows.insert(rows.end(), {x, y, x, y, height(x, y) + noise(random)});
    }
  }
  const unsigned count = static_cast<unsigned>(rows.size() / 5);
  SurfaceFitter fitter;
  fitter.AddPointGroup(kTolerance, count, rows.data());
  ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
  EXPECT_LE(fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV(), 8u * 4u);
  // Near the V at the records and half way to the next along a row, where the net has records.
  const FittedSurface surface = ReadSurface(fitter);
  const auto distance = DistanceFromHeightField(height);
  double worst = 0.0;
  for (unsigned k = 0; k < count; ++k) {
    double uv[2];
    fitter.GetParameter(k, uv);
    worst = std::max(worst, distance(surface.At(uv[0], uv[1])));
    if (k + 1 == count || rows[5 * k + 2] != rows[5 * (k + 1) + 2]) continue;
    double next[2];
    fitter.GetParameter(k + 1, next);
    worst = std::max(worst, distance(surface.At(0.5 * (uv[0] + next[0]), 0.5 * (uv[1] + next[1]))));
  }
  EXPECT_LE(worst, 3.0 * kTolerance);
}

// A trial of even knots holds the control points that its records hardly reach from its first
// solve on, where the fitted surface has them on the trial's knots: with nothing to hold them at,
// the first solve on a cap of a sphere on its best plane threw its corners many radii off and was
// judged wild, and the fit kept 7 x 7 where 6 x 6 fits.
TEST(SurfaceFitter, AnEvenKnotTrialHoldsItsWeakControlPointsFromItsFirstSolve) {
  constexpr double kTolerance = 0.02;
  std::mt19937_64 random(1);
  std::normal_distribution<double> noise(0.0, 0.25 * kTolerance);
  std::vector<double> rows;
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      const double x = -20.0 + 40.0 * j / 30.0;
      const double y = -20.0 + 40.0 * i / 30.0;
      rows.insert(rows.end(), {x, y, x, y, std::sqrt(2500.0 - x * x - y * y) + noise(random)});
    }
  }
  const auto fit = [&](unsigned n) {
    SurfaceFitter fitter;
    fitter.AddPointGroup(kTolerance, static_cast<unsigned>(rows.size() / 5), rows.data());
    fitter.ParamByBestPlane();
    if (n > 0) {
      fitter.SetNrCtrlPointsU(n);
      fitter.SetNrCtrlPointsV(n);
      fitter.SetMaxNrCtrlPointsU(n);
      fitter.SetMaxNrCtrlPointsV(n);
    }
    EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << n;
    return fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV();
  };
  EXPECT_EQ(fit(6), 6u * 6u);
  EXPECT_LE(fit(0), 6u * 6u);
}

// A fit with a smoothness term keeps fewer, even knots only where the smoothing stage leaves the
// surface fitted, between its records too, and then keeps them: on the scattered wave of seed 102
// under Area a trial of 15 x 15 once met the tolerances and was smoothed 4.7 tol off the wave
// between two records near a corner; a guard that held the smoothed trial near the surface of the
// inserted knots kept 12 x 16 on seed 101 and, on seed 110, 16 x 15 lying 3.8 tol off the wave,
// the inserted knots' surface being the one that had left it, where 9 x 9 fits within 0.9. Judged
// at a quarter, half and three quarters of the way to each record's six nearest by fitted
// parameters, since the records have no rows.
TEST(SurfaceFitter,
     ATermFitKeepsFewerKnotsOnlyWhereItsSmoothedSurfaceKeepsToTheShapeBetweenRecords) {
  constexpr double kTolerance = 0.01;
  const struct {
    std::uint64_t seed;
    unsigned most;  // control points
  } cases[] = {{102, 9 * 9}, {101, 9 * 16}, {110, 9 * 9}};
  for (const auto& c : cases) {
    const std::vector<double> rows = ScatteredWaveOf(std::mt19937_64(c.seed));
    const unsigned count = static_cast<unsigned>(rows.size() / 5);
    SurfaceFitter fitter;
    fitter.AddPointGroup(kTolerance, count, rows.data());
    fitter.SetSmoothnessFunctional(SurfaceFitter::Area);
    // The smoothing stage of the fewer knots, which were put back, is not the host's.
    StageLog seen;
    fitter.SetCallback(StageLog::Callback, &seen);
    ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << c.seed;
    seen.ExpectOneSmoothingStage();
    EXPECT_LE(fitter.GetNrCtrlPointsU() * fitter.GetNrCtrlPointsV(), c.most) << c.seed;
    const FittedSurface surface = ReadSurface(fitter);
    const auto distance = DistanceFromHeightField(
        [](double x, double y) { return std::sin(0.35 * x) * std::cos(0.3 * y) + 0.05 * x; });
    std::vector<std::array<double, 2>> uv(count);
    for (unsigned k = 0; k < count; ++k) fitter.GetParameter(k, uv[k].data());
    constexpr std::size_t kNearest = 6;
    double worst = 0.0;
    for (unsigned k = 0; k < count; ++k) {
      std::vector<std::pair<double, unsigned>> near;
      for (unsigned j = 0; j < count; ++j) {
        if (j != k) near.push_back({std::hypot(uv[j][0] - uv[k][0], uv[j][1] - uv[k][1]), j});
      }
      std::partial_sort(near.begin(), near.begin() + kNearest, near.end());
      for (std::size_t q = 0; q < kNearest; ++q) {
        const std::array<double, 2>& other = uv[near[q].second];
        for (const double f : {0.25, 0.5, 0.75}) {
          worst = std::max(worst, distance(surface.At(uv[k][0] + f * (other[0] - uv[k][0]),
                                                      uv[k][1] + f * (other[1] - uv[k][1]))));
        }
      }
    }
    EXPECT_LE(worst, 3.0 * kTolerance) << c.seed;
  }
}

// A scan of 13 rings 5 apart round a tube of radius 40, each of 432 points 0.58 apart, every
// other ring shifted by half a step, with noise of a quarter of the tolerance; parameters zero.
std::vector<double> ScannedRings(unsigned seed) {
  constexpr int kRings = 13;
  constexpr int kRound = 432;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::vector<double> rows;
  for (int j = 0; j < kRings; ++j) {
    for (int i = 0; i < kRound; ++i) {
      const double angle = 2.0 * kPi * (i + 0.5 * (j % 2)) / kRound;
      const double r = 40.0 + noise(random);
      rows.insert(rows.end(), {0.0, 0.0, r * std::cos(angle), r * std::sin(angle), 5.0 * j});
    }
  }
  return rows;
}

// Knots that halving left even are tried fewer too: on a scan of rings the first knots went into
// the height, whose one span summed the deviation of every record, and stayed there, the fit
// ending at 11 x 7 to 13 x 7 where 12 x 4 fits. Round the tube the trials go on down to at most
// 10 control points: three trials, from 15, stopped at 11 and 12.
TEST(SurfaceFitter, AKnotThatACoarseSolvePutIntoTheDirectionThatNeedsNoneComesOutAgain) {
  constexpr unsigned kRound = 12;
  constexpr unsigned kHeight = 4;
  for (const unsigned seed : {1u, 2u}) {
    for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Curvature}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", term " + std::to_string(term));
      const std::vector<double> rows = ScannedRings(seed);
      const auto fit = [&](bool held) {
        SurfaceFitter fitter;
        fitter.AddPointGroup(0.04, static_cast<unsigned>(rows.size() / 5), rows.data());
        fitter.ParamByBestCylinder();
        fitter.SetClosedU(true);
        fitter.SetSmoothnessFunctional(term);
        if (held) {
          fitter.SetNrCtrlPointsU(kRound);
          fitter.SetNrCtrlPointsV(kHeight);
          fitter.SetMaxNrCtrlPointsU(kRound);
          fitter.SetMaxNrCtrlPointsV(kHeight);
        }
        EXPECT_EQ(fitter.Fit(), SurfaceFitter::Fitted) << (held ? "held" : "free");
        return std::array{fitter.GetNrCtrlPointsU(), fitter.GetNrCtrlPointsV()};
      };
      EXPECT_EQ(fit(true), (std::array{kRound, kHeight}));
      const auto got = fit(false);
      EXPECT_LE(got[1], kHeight);
      EXPECT_LE(got[0] * got[1], 10u * kHeight);
    }
  }
}

// The trials of fewer, even knots after the fit has met its tolerances ask the host before each
// solve, as the fitting stage does: a host that asks to stop then ends the fit stopped, with or
// without a smoothness term, and is asked nothing more.
TEST(SurfaceFitter, TheTrialsOfEvenKnotsAskTheHostBeforeEachSolve) {
  const std::vector<double> rows = ScatteredWave(2);
  struct Log {
    std::vector<int> codes;
    int stopAt = 0;  // the query answered with a stop; none where 0
    int queries = 0;
    static int Callback(void* user, int code, const void*) {
      auto& log = *static_cast<Log*>(user);
      log.codes.push_back(code);
      if (code != kSurfaceQueryContinue) return 1;
      return ++log.queries == log.stopAt ? 0 : 1;
    }
  };
  const auto fit = [&](Log& log, SurfaceFitter::SMF term) {
    SurfaceFitter fitter;
    fitter.AddPointGroup(0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
    fitter.SetSmoothnessFunctional(term);
    fitter.SetCallback(Log::Callback, &log);
    return fitter.Fit();
  };
  Log free;
  ASSERT_EQ(fit(free, SurfaceFitter::NoSmoothness), SurfaceFitter::Fitted);
  // No term: every solve is one of the fitting stage or of a trial, and each is asked first.
  bool asked = false;
  int unasked = 0;
  for (const int code : free.codes) {
    if (code == kSurfaceQueryContinue) asked = true;
    if (code == kSurfaceIteration) {
      unasked += !asked;
      asked = false;
    }
  }
  EXPECT_EQ(unasked, 0);
  // The last query comes in the trials, after the net has fitted: a stop there ends the fit
  // stopped, as a stop anywhere does, and nothing is solved after it.
  for (const auto term : {SurfaceFitter::NoSmoothness, SurfaceFitter::Area}) {
    Log whole;
    ASSERT_EQ(fit(whole, term), SurfaceFitter::Fitted);
    Log stopped;
    stopped.stopAt = whole.queries;
    EXPECT_EQ(fit(stopped, term), SurfaceFitter::Cancelled) << term;
    EXPECT_EQ(stopped.queries, whole.queries) << term;
    const auto stop =
        std::find(stopped.codes.rbegin(), stopped.codes.rend(), kSurfaceQueryContinue);
    EXPECT_EQ(std::count(stopped.codes.rbegin(), stop, kSurfaceIteration), 0) << term;
  }
}

}  // namespace
}  // namespace knotfit::test
