#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/CurveFitterChecks.h"
#include "knotfit/knotfit.h"

namespace knotfit::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Rows (t, x, y) along a wave, with a bit of noise.
std::vector<double> Wave(int count, double scale = 1.0, double noise = 1e-3) {
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double t = 6.0 * i / (count - 1);
    rows.insert(rows.end(), {t, scale * t, scale * (std::sin(t) + noise * std::sin(37.0 * i))});
  }
  return rows;
}

int Beyond(const FittedCurve& curve, const std::vector<double>& rows, int dimension,
           double tolerance) {
  return CountBeyond(curve, rows, dimension, tolerance);
}

// Fitted means fitted.

struct RandomCase {
  std::string name;
  std::vector<std::vector<double>> groups;  // rows of (t, x, y) or (t, x, y, z)
  std::vector<double> tolerances;
  bool closed;
  int smoothness;
  int parametrization;
};

// Seeded shapes at several scales, with uneven sampling, gaps, duplicates and stray points.
RandomCase MakeRandomCase(int seed, int dimension) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  RandomCase c;
  c.closed = seed % 4 == 3;
  c.smoothness = seed % 4;
  c.parametrization = (seed / 4) % 3;
  const double scale = std::pow(10.0, std::floor(unit(random) * 7.0) - 3.0);
  const double wiggle = 1.0 + 3.0 * unit(random);
  const int count = 60 + static_cast<int>(unit(random) * 300);
  const bool gap = seed % 5 == 1;
  const bool duplicates = seed % 7 == 2;
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    double s = unit(random);
    s = seed % 3 == 0 ? s * s : s;  // uneven
    if (gap && s > 0.4 && s < 0.6) continue;
    if (c.closed) s = static_cast<double>(i) / count;
    const double a = 2.0 * kPi * s;
    const double noise = 1e-3 * (unit(random) - 0.5);
    std::vector<double> point = {std::cos(a) + noise, std::sin(wiggle * a) * 0.7 + noise,
                                 0.3 * std::cos(wiggle * a)};
    if (!c.closed) point[0] = 4.0 * s;
    rows.push_back(s);
    for (int k = 0; k < dimension; ++k) rows.push_back(scale * point[k]);
    if (duplicates && i % 5 == 0) rows.insert(rows.end(), rows.end() - dimension - 1, rows.end());
  }
  if (!c.closed) {
    // Keep the rows in parameter order, so that chord lengths follow the curve.
    std::vector<std::vector<double>> sorted;
    for (size_t i = 0; i < rows.size(); i += dimension + 1) {
      sorted.emplace_back(rows.begin() + i, rows.begin() + i + dimension + 1);
    }
    std::sort(sorted.begin(), sorted.end());
    rows.clear();
    for (const auto& row : sorted) rows.insert(rows.end(), row.begin(), row.end());
  } else {
    rows.insert(rows.end(), rows.begin(), rows.begin() + dimension + 1);
    rows[rows.size() - dimension - 1] = 1.0;
  }
  // Two groups with their own tolerances.
  const size_t half = (rows.size() / (dimension + 1) / 2) * (dimension + 1);
  c.groups = {std::vector<double>(rows.begin(), rows.begin() + half),
              std::vector<double>(rows.begin() + half, rows.end())};
  c.tolerances = {scale * (2e-3 + 0.02 * unit(random)), scale * (2e-3 + 0.02 * unit(random))};
  c.name = "seed " + std::to_string(seed);
  return c;
}

template <class Fitter>
Fitter MakeFitter(int dimension);
template <>
GeneralCurveFitter MakeFitter<GeneralCurveFitter>(int dimension) {
  return GeneralCurveFitter(dimension);
}
template <>
PlanarCurveFitter MakeFitter<PlanarCurveFitter>(int) {
  return {};
}
template <>
SpatialCurveFitter MakeFitter<SpatialCurveFitter>(int) {
  return {};
}

template <class Fitter>
void CheckFittedMeansFitted(int dimension, int seeds) {
  int fitted = 0;
  for (int seed = 0; seed < seeds; ++seed) {
    const RandomCase c = MakeRandomCase(seed, dimension);
    SCOPED_TRACE(c.name);
    Fitter fresh = MakeFitter<Fitter>(dimension);
    for (size_t g = 0; g < c.groups.size(); ++g) {
      fresh.AddPointGroup(c.tolerances[g],
                          static_cast<unsigned>(c.groups[g].size() / (dimension + 1)),
                          c.groups[g].data());
    }
    fresh.SetClosed(c.closed);
    fresh.SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(c.smoothness));
    fresh.Parametrize(static_cast<typename Fitter::PMT>(c.parametrization));
    fresh.SetOutlierPercentage(1.0);
    if (fresh.Fit() != Fitter::Fitted) continue;
    ++fitted;
    const FittedCurve curve = ReadCurve(fresh, dimension);
    ASSERT_TRUE(curve.IsFinite());
    for (size_t g = 0; g < c.groups.size(); ++g) {
      const int count = static_cast<int>(c.groups[g].size() / (dimension + 1));
      const int allowed = count * 1 / 100;
      EXPECT_LE(Beyond(curve, c.groups[g], dimension, fresh.GetTolerance(g)), allowed)
          << "group " << g;
    }
  }
  // Most of the shapes can be fitted, so the check above is not empty.
  EXPECT_GT(fitted, seeds * 2 / 3);
}

TEST(CurveFitter, FittedMeansFittedInThePlane) { CheckFittedMeansFitted<PlanarCurveFitter>(2, 60); }

TEST(CurveFitter, FittedMeansFittedInSpace) { CheckFittedMeansFitted<SpatialCurveFitter>(3, 24); }

TEST(CurveFitter, FittedMeansFittedInAnyDimension) {
  CheckFittedMeansFitted<GeneralCurveFitter>(3, 12);
}

// One and a half turns of a helix narrowing from radius 30 to 15 while it rises 40, with a wobble
// in height, in 250 rows (t, x, y, z) with noise of a third of the tolerance 0.03, all in the unit
// that `factor` gives.
std::vector<double> NarrowingHelix(double factor) {
  std::vector<double> rows;
  for (int i = 0; i < 250; ++i) {
    const double s = i / 249.0;
    const double a = 3.0 * kPi * s;
    const double r = 30.0 - 15.0 * s;
    const double noise = i > 0 && i < 249 ? 0.01 : 0.0;
    rows.insert(rows.end(),
                {0.0, factor * (r * std::cos(a) + noise * std::sin(37.0 * i)),
                 factor * (r * std::sin(a) + noise * std::sin(53.0 * i)),
                 factor * (40.0 * s + 0.8 * std::sin(5.0 * kPi * s) + noise * std::sin(71.0 * i))});
  }
  return rows;
}

// Held at its ends with their tangents, the helix's first curves are crude, and the feet of some
// points slide to the held start or onto another turn, from where Newton steps cannot bring them
// back. Once the curve passes such a point within tolerance, its parameter must follow, or it
// stays an outlier far from its foot, and knots go in for it until the maximum.
TEST(CurveFitter, APointThatTheCurvePassesWithinToleranceIsWithinToleranceAtItsParameter) {
  for (const double factor : {1.0, 0.15, 3.0}) {
    SCOPED_TRACE(factor);
    const std::vector<double> rows = NarrowingHelix(factor);
    const auto at = [&](int i) { return &rows[4 * i + 1]; };
    const double slope = factor * 3.0 * kPi * 30.0;
    const double startTangent[3] = {-15.0 * factor, slope, factor * (40.0 + 4.0 * kPi)};
    const double endTangent[3] = {15.0 * factor, -0.5 * slope, factor * (40.0 - 4.0 * kPi)};
    SpatialCurveFitter fitter;
    fitter.AddPointGroup(factor * 0.03, 250, rows.data());
    fitter.Parametrize(SpatialCurveFitter::ChordLength);
    fitter.SetStartPoint(at(0));
    fitter.SetEndPoint(at(249));
    fitter.SetStartTangent(startTangent);
    fitter.SetEndTangent(endTangent);
    fitter.SetSmoothnessFunctional(SpatialCurveFitter::Curvature);
    const SpatialCurveFitter::ErrorId code = fitter.Fit();
    EXPECT_EQ(code, SpatialCurveFitter::Fitted);
    const FittedCurve curve = ReadCurve(fitter, 3);
    const double tolerance = fitter.GetTolerance(0) * (1.0 + 1e-9);
    for (unsigned i = 0; i < 250; ++i) {
      if (!(curve.Distance(at(i)) <= tolerance)) continue;
      double onCurve[3];
      fitter.GetParameter(i, onCurve);
      const double* point = at(i);
      EXPECT_LE(std::hypot(onCurve[0] - point[0], onCurve[1] - point[1], onCurve[2] - point[2]),
                tolerance)
          << "point " << i;
    }
  }
}

// Squares of distances vanish at tiny scales, yet every point must still be judged by its distance.
TEST(CurveFitter, FittedMeansFittedAtTinyScales) {
  for (const auto method : {PlanarCurveFitter::KeepParameters, PlanarCurveFitter::ChordLength,
                            PlanarCurveFitter::SqrtChordLength}) {
    for (const double scale : {1e-150, 1e-200, 1e-300}) {
      SCOPED_TRACE(scale);
      SCOPED_TRACE(method);
      const std::vector<double> rows = Wave(200, scale, 1e-2);
      PlanarCurveFitter fitter;
      fitter.AddPointGroup(1e-3 * scale, 200, rows.data());
      fitter.Parametrize(method);
      ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
      int beyond = 0;
      for (unsigned i = 0; i < 200; ++i) {
        double onCurve[2];
        fitter.GetParameter(i, onCurve);
        const double distance = std::hypot((onCurve[0] - rows[3 * i + 1]) / scale,
                                           (onCurve[1] - rows[3 * i + 2]) / scale);
        if (!(distance <= fitter.GetTolerance(0) / scale * (1.0 + 1e-9))) ++beyond;
      }
      EXPECT_LE(beyond, 1);  // the 0.5 % allowed of 200 points
    }
  }
}

// Near the largest double squares of distances overflow; an independent evaluator judges the fit.
TEST(CurveFitter, FittedMeansFittedAtHugeScales) {
  for (const double scale : {1e150, 1e300}) {
    SCOPED_TRACE(scale);
    const std::vector<double> rows = Wave(200, scale, 1e-2);
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(1e-3 * scale, 200, rows.data());
    fitter.Parametrize(PlanarCurveFitter::ChordLength);
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    EXPECT_LE(Beyond(ReadCurve(fitter, 2), rows, 2, fitter.GetTolerance(0) * (1.0 + 1e-9)), 1);
  }
}

// The scale of the parameters is the host's: given parameters a thousand orders of magnitude apart
// fit alike under every term. The squared derivatives of a smoothness term once overflowed or
// vanished with the parameters' length to the power -2r, and the fit failed or lost its term.
TEST(CurveFitter, GivenParametersFitAtAnyScale) {
  const std::vector<double> rows = Wave(200, 1.0, 1e-2);
  for (const auto term : {PlanarCurveFitter::NoSmoothness, PlanarCurveFitter::Arc,
                          PlanarCurveFitter::Curvature, PlanarCurveFitter::Oscillation}) {
    for (const double scale : {1e-300, 1e-200, 1e-100, 1e100, 1e200, 1e300}) {
      SCOPED_TRACE(testing::Message() << "term " << term << ", parameters times " << scale);
      std::vector<double> scaled = rows;
      for (size_t i = 0; i < scaled.size(); i += 3) scaled[i] *= scale;
      PlanarCurveFitter fitter;
      fitter.AddPointGroup(1e-3, 200, scaled.data());
      fitter.Parametrize(PlanarCurveFitter::KeepParameters);
      fitter.SetSmoothnessFunctional(term);
      ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
      EXPECT_LE(Beyond(ReadCurve(fitter, 2), scaled, 2, fitter.GetTolerance(0) * (1.0 + 1e-9)), 1);
    }
  }
}

// Bad input.

struct BadInput {
  std::string name;
  std::function<void(PlanarCurveFitter&)> prepare;
  PlanarCurveFitter::ErrorId expected = PlanarCurveFitter::FitFailed;
  // Rows that a fit which succeeds must hold within tolerance. A second fit may then also succeed
  // from the parameters that a failed first one corrected.
  const std::vector<double>* refitRows = nullptr;
};

TEST(CurveFitter, BadInputGetsItsCodeAndLeavesTheFitterUsable) {
  const std::vector<double> rows = Wave(50);
  const auto add = [](PlanarCurveFitter& f, double tolerance, std::vector<double> data) {
    f.AddPointGroup(tolerance, static_cast<unsigned>(data.size() / 3), data.data());
  };
  const auto with = [&](int row, int column, double value) {
    return [&, row, column, value](PlanarCurveFitter& f) {
      std::vector<double> data = rows;
      data[3 * row + column] = value;
      add(f, 0.01, data);
    };
  };
  const double start[2] = {0.0, 0.0};
  std::vector<double> hugeParameters = rows;
  for (size_t i = 0; i < hugeParameters.size(); i += 3) hugeParameters[i] *= 2e307;
  std::vector<double> largestParameters = rows;  // up to 1.5e308
  for (size_t i = 0; i < largestParameters.size(); i += 3) largestParameters[i] *= 2.5e307;
  const std::vector<BadInput> cases = {
      {"no points", [](PlanarCurveFitter&) {}},
      {"zero tolerance", [&](PlanarCurveFitter& f) { add(f, 0.0, rows); }},
      {"negative tolerance", [&](PlanarCurveFitter& f) { add(f, -0.01, rows); }},
      {"NaN tolerance", [&](PlanarCurveFitter& f) { add(f, kNaN, rows); }},
      {"NaN coordinate", with(7, 2, kNaN)},
      {"infinite coordinate", with(7, 1, kInf)},
      {"NaN parameter", with(3, 0, kNaN)},
      {"equal parameters",
       [&](PlanarCurveFitter& f) {
         std::vector<double> data = rows;
         for (size_t i = 0; i < data.size(); i += 3) data[i] = 1.0;
         add(f, 0.01, data);
       }},
      {"NaN knot",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 0, 0, 0, kNaN, 6, 6, 6, 6};
         f.SetKnotVector(9, knots);
       }},
      {"too few knots",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 6};
         f.SetKnotVector(2, knots);
       }},
      {"no knots",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0};
         f.SetKnotVector(0, knots);
       }},
      {"no knots, then an enlargement, which has no ends to widen",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0};
         f.SetKnotVector(0, knots);
         f.SetEnlargement(0.5);
       }},
      {"end point on unclamped knots",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {-3, -2, -1, 0, 2, 4, 6, 7, 8, 9};
         f.SetKnotVector(10, knots);
         f.SetStartPoint(start);
       }},
      {"end point on knots that repeat it once too often",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 0, 0, 0, 2, 4, 6, 6, 6, 6, 6};
         f.SetKnotVector(11, knots);
         const double end[2] = {6.0, std::sin(6.0)};
         f.SetEndPoint(end);
       }},
      // The sums of the knots that bound a span pass the largest double; their midpoints do not.
      {"parameters near the largest double, with end conditions",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, hugeParameters);
         const double tangent[2] = {1.0, 1.0};
         f.SetStartPoint(start);
         f.SetStartTangent(tangent);
       },
       PlanarCurveFitter::Fitted, &hugeParameters},
      {"parameters up to 1.5e308", [&](PlanarCurveFitter& f) { add(f, 0.01, largestParameters); },
       PlanarCurveFitter::Fitted, &largestParameters},
      // A widening that would carry knots past the largest double widens nothing, and leaves
      // none of them infinite for later fits.
      {"an enlargement that would carry the knots of huge parameters past the largest double",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, hugeParameters);
         f.SetEnlargement(4.0);
       },
       PlanarCurveFitter::Fitted, &hugeParameters},
      {"an enlargement that would carry given knots past the largest double",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, hugeParameters);
         const double end = hugeParameters[hugeParameters.size() - 3];
         const double knots[] = {0, 0, 0, 0, end, end, end, end};
         f.SetKnotVector(8, knots);
         f.SetEnlargement(4.0);
       },
       PlanarCurveFitter::Fitted, &hugeParameters},
      {"an enlargement whose ends stay finite but whose span does not",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetEnlargement(3e307);
       },
       PlanarCurveFitter::Fitted},
      {"an infinite enlargement of given knots",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 0, 0, 0, 6, 6, 6, 6};
         f.SetKnotVector(8, knots);
         f.SetEnlargement(kInf);
       },
       PlanarCurveFitter::Fitted},
      {"a multiplicator that is NaN",
       [&](PlanarCurveFitter& f) {
         add(f, 1e-9, rows);
         f.SetMaxNrCtrlPoints(6);
         f.SetToleranceMultiplicator(kNaN);
         f.SetToleranceLimit(kInf);
       }},
      {"a limit that is infinite",
       [&](PlanarCurveFitter& f) {
         add(f, 1e-300, rows);
         f.SetMaxNrCtrlPoints(5);
         f.SetToleranceMultiplicator(1e300);
         f.SetToleranceLimit(kInf);
       },
       PlanarCurveFitter::Fitted},
      {"a huge degree, ignored",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetDegree(UINT_MAX);
         f.SetNrCtrlPoints(UINT_MAX - 2);
       },
       PlanarCurveFitter::Fitted},
      {"a degree above 32, ignored",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetDegree(33);
         EXPECT_EQ(f.GetDegree(), 3u);
         f.SetDegree(1u << 20);
         EXPECT_EQ(f.GetDegree(), 3u);
       },
       PlanarCurveFitter::Fitted},
      {"degrees 12 and 20",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetDegree(12);
         PlanarCurveFitter other(f);
         EXPECT_EQ(other.Fit(), PlanarCurveFitter::Fitted);
         f.SetDegree(20);
       },
       PlanarCurveFitter::Fitted},
      {"unclamped knots, with points at the end of their domain",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {-3, -2, -1, 0, 2, 4, 6, 7, 8, 9};
         f.SetKnotVector(10, knots);
       },
       PlanarCurveFitter::Fitted},
      {"a degree after knots, which then count one more function",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 0, 0, 0, 2, 4, 6, 6, 6, 6};
         f.SetKnotVector(10, knots);
         f.SetDegree(2);
         EXPECT_EQ(f.GetNrCtrlPoints(), 7u);
       }},
      {"closed after knots",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double knots[] = {0, 0, 0, 0, 2, 4, 6, 6, 6, 6};
         f.SetKnotVector(10, knots);
         f.SetClosed(true);
         EXPECT_EQ(f.GetNrCtrlPoints(), 9u);
       }},
      {"a zero tangent, which asks for nothing",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double zero[2] = {0.0, 0.0};
         f.SetStartPoint(start);
         f.SetStartTangent(zero);
       },
       PlanarCurveFitter::Fitted},
      {"a start point that is infinite, which cannot be met",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double far[2] = {-kInf, 0.0};
         f.SetStartPoint(far);
       }},
      {"an end point with a NaN after its first coordinate",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double end[2] = {6.0, kNaN};
         f.SetEndPoint(end);
       }},
      {"an end point whose first coordinate is NaN, which asks for nothing",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double end[2] = {kNaN, kInf};
         f.SetEndPoint(end);
       },
       PlanarCurveFitter::Fitted},
      // The line of the tangent is so far from the origin that its direction is lost against its
      // distance: the layout of the unknowns would leave the control point free.
      {"a start tangent at a point 1e20 from the origin",
       [&](PlanarCurveFitter& f) {
         std::vector<double> far = rows;
         for (size_t i = 0; i < far.size(); i += 3) {
           far[i + 1] = 1e20 + 1e7 * far[i + 1];
           far[i + 2] = 1e20 + 1e7 * far[i + 2];
         }
         add(f, 1e5, far);
         const double across[2] = {1.0, -1.0};  // the wave leaves along (1, 1)
         f.SetStartPoint(&far[1]);
         f.SetStartTangent(across);
       }},
      {"a tangent that is not a number",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         const double direction[2] = {kNaN, 1.0};
         f.SetStartPoint(start);
         f.SetStartTangent(direction);
       },
       PlanarCurveFitter::Fitted},
      {"a huge outlier percentage",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetOutlierPercentage(1e300);
       },
       PlanarCurveFitter::Fitted},
      {"a negative outlier percentage",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetOutlierPercentage(-50.0);
       },
       PlanarCurveFitter::Fitted},
      {"a NaN outlier percentage",
       [&](PlanarCurveFitter& f) {
         add(f, 0.01, rows);
         f.SetOutlierPercentage(kNaN);
       },
       PlanarCurveFitter::Fitted},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarCurveFitter fitter;
    c.prepare(fitter);
    // The fitter stays usable: a second fit answers alike, and the results read back into
    // exactly as much room as the getters say.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const int code = fitter.Fit();
      if (!(round == 1 && c.refitRows && code == PlanarCurveFitter::Fitted)) {
        EXPECT_EQ(code, c.expected);
      }
      if (c.refitRows && code == PlanarCurveFitter::Fitted) {
        EXPECT_EQ(Beyond(ReadCurve(fitter, 2), *c.refitRows, 2, fitter.GetTolerance(0)), 0);
      }
      std::vector<double> knots(fitter.GetNrKnots());
      fitter.GetKnotVector(knots.data());
      std::vector<double> points(2 * fitter.GetNrCtrlPoints());
      fitter.GetControlPoints(points.data());
      double out[2];
      fitter.GetParameter(7, out);
      fitter.InvertPoint(start, out);
      if (c.expected == PlanarCurveFitter::Fitted) {
        EXPECT_TRUE(ReadCurve(fitter, 2).IsFinite());
      }
    }
  }
}

TEST(CurveFitter, DegenerateTangentPlanesLeaveTheirControlPointFree) {
  std::vector<double> rows;
  for (int i = 0; i < 60; ++i) {
    const double t = 4.0 * i / 59;
    rows.insert(rows.end(), {t, std::cos(t), std::sin(t), 0.0});
  }
  const double start[3] = {1.0, 0.0, 0.0};
  const double zero[3] = {0.0, 0.0, 0.0};
  const double up[3] = {0.0, 0.0, 1.0};
  const double alongUp[3] = {0.0, 0.0, 2.0};  // parallel to the normal: no tangent follows
  for (const bool curvature : {false, true}) {
    SCOPED_TRACE(curvature);
    SpatialCurveFitter fitter;
    fitter.AddPointGroup(0.01, 60, rows.data());
    fitter.SetStartPoint(start);
    fitter.SetStartTangentPlane(curvature ? up : zero);
    if (curvature) fitter.SetStartCurvature(alongUp);
    ASSERT_EQ(fitter.Fit(), SpatialCurveFitter::Fitted);
    const FittedCurve curve = ReadCurve(fitter, 3);
    EXPECT_TRUE(curve.IsFinite());
    EXPECT_EQ(CountBeyond(curve, rows, 3, fitter.GetTolerance(0)), 0);
    const std::vector<double> begin = curve.At(curve.basis.Min());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(begin[c], start[c], 1e-12);
  }
}

TEST(CurveFitter, ANewParametrizationRefitsOverItsOwnRange) {
  // The given parameters span [0, 6], chord lengths about [0, 7.2]: knots over the old range would
  // leave the last points out.
  const std::vector<double> rows = Wave(80);
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.005, 80, rows.data());
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, 2);
  EXPECT_EQ(curve.basis.Min(), 0.0);
  EXPECT_GT(curve.basis.Max(), 7.0);
  EXPECT_EQ(CountBeyond(curve, rows, 2, fitter.GetTolerance(0)), 0);
}

TEST(CurveFitter, ResultsWithoutACurveAreNaN) {
  PlanarCurveFitter fitter;
  double point[2] = {1.0, 2.0};
  double out[2] = {0.0, 0.0};
  EXPECT_TRUE(std::isnan(fitter.InvertPoint(point, out)));
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  EXPECT_TRUE(std::isnan(fitter.GetTolerance(0)));
  EXPECT_TRUE(std::isnan(fitter.GetParameter(0, out)));
  // Nothing is written before there is a curve.
  std::vector<double> points(8, 5.0);
  fitter.GetControlPoints(points.data());
  EXPECT_THAT(points, testing::Each(5.0));

  const std::vector<double> rows = Wave(40);
  fitter.AddPointGroup(0.01, 40, rows.data());
  EXPECT_EQ(fitter.GetParameter(39), rows[3 * 39]);
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_TRUE(std::isnan(fitter.GetParameter(40)));
  EXPECT_TRUE(std::isnan(fitter.GetTolerance(1)));
  // Neither a NaN parameter nor a point that is not finite has a place on the curve.
  out[0] = out[1] = 0.0;
  EXPECT_TRUE(std::isnan(fitter.InvertPoint(point, kNaN, out)));
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  for (const double bad : {kNaN, kInf}) {
    const double far[2] = {1.0, bad};
    out[0] = out[1] = 0.0;
    EXPECT_TRUE(std::isnan(fitter.InvertPoint(far, out)));
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  }
  // After a setter changes the number, the old curve is not written either.
  fitter.SetNrCtrlPoints(fitter.GetNrCtrlPoints() + 3);
  points.assign(2 * fitter.GetNrCtrlPoints(), 5.0);
  fitter.GetControlPoints(points.data());
  EXPECT_THAT(points, testing::Each(5.0));
}

// Reproduction.

struct KnownSpline {
  std::string name;
  int degree;
  std::vector<double> knots;  // given through SetKnotVector
  bool closed;
  bool endConditions;  // the start point and tangent, taken from the spline
};

TEST(CurveFitter, ReproducesSamplesOfAKnownSplineInOneSolve) {
  const std::vector<KnownSpline> cases = {
      {"dense", 3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, false, false},
      {"band", 3, {0, 0, 0, 0, 0.1, 0.3, 0.4, 0.5, 0.7, 0.8, 0.9, 1, 1, 1, 1}, false, false},
      {"cyclic", 3, {0, 0.1, 0.2, 0.35, 0.4, 0.5, 0.6, 0.7, 0.85, 0.9, 1}, true, false},
      {"bordered", 3, {0, 0, 0, 0, 0.1, 0.3, 0.4, 0.5, 0.7, 0.8, 0.9, 1, 1, 1, 1}, false, true},
  };
  for (const KnownSpline& c : cases) {
    SCOPED_TRACE(c.name);
    NaiveBasis basis{c.degree, c.knots, c.closed};
    std::vector<double> control;
    for (int i = 0; i < basis.Count(); ++i) {
      control.insert(control.end(), {i + std::sin(2.3 * i), 2.0 * std::cos(1.7 * i)});
    }
    std::vector<double> rows;
    const int count = 400;
    for (int i = 0; i < count; ++i) {
      const double t = basis.Min() + (basis.Max() - basis.Min()) * (i + 0.5) / count;
      const std::vector<double> x = NaiveCurvePoint(basis, control.data(), 2, t);
      rows.insert(rows.end(), {t, x[0], x[1]});
    }
    PlanarCurveFitter fitter;
    int iterations = 0;
    fitter.SetCallback(
        [](void* user, int code, const void*) {
          if (code == kCurveIteration) ++*static_cast<int*>(user);
          return 1;
        },
        &iterations);
    fitter.AddPointGroup(1e-6, count, rows.data());
    fitter.SetDegree(c.degree);
    fitter.SetKnotVector(static_cast<unsigned>(c.knots.size()), c.knots.data());
    fitter.SetClosed(c.closed);
    if (c.endConditions) {
      const double tangent[2] = {control[2] - control[0], control[3] - control[1]};
      fitter.SetStartPoint(control.data());
      fitter.SetStartTangent(tangent);
    }
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    EXPECT_EQ(iterations, 1);
    ASSERT_EQ(fitter.GetNrCtrlPoints(), static_cast<unsigned>(basis.Count()));
    std::vector<double> fitted(control.size());
    fitter.GetControlPoints(fitted.data());
    for (size_t i = 0; i < control.size(); ++i) EXPECT_NEAR(fitted[i], control[i], 1e-10) << i;
  }
}

// Between and beyond the points.

/// A shape whose true form is known, sampled at its own parameters `s`.
struct TrueShape {
  const char* name;
  int dimension;
  bool closed;
  double tolerance;
  std::function<std::vector<double>(double)> at;
  std::vector<double> s;
  /// The smoothness terms under which a law still fails: at the sharp trailing edge of the closed
  /// profile the points of both sides may change places.
  std::vector<int> weak = {};
  /// Whether the first point lies a hundred tolerances off the shape, an outlier that the curve
  /// must neither reach for nor run on past.
  bool strayStart = false;
  /// The fit starts from the points' own parameters, s, rather than from chord lengths.
  bool ownParameters = false;
  /// The smoothness terms under which the fit may end FitFailed; where it ends Fitted, the laws
  /// hold all the same.
  std::vector<int> mayFail = {};
  /// The noise on each coordinate, up to this share of the tolerance either way.
  double noise = 0.5;
  /// The host lists the rows from the last point of the shape to the first: on their own
  /// parameters, s, against them.
  bool against = false;
  /// The host lists the rows in a shuffled order, on their own parameters.
  bool shuffled = false;
  /// The host splits the rows between groups of these sizes and one of the rest.
  std::vector<unsigned> groups = {};
  /// The shuffled rows begin all the same with the shape's first point.
  bool firstRowFirst = false;
};

std::vector<double> Evenly(double from, double to, int count) {
  std::vector<double> s;
  for (int i = 0; i < count; ++i) s.push_back(from + (to - from) * i / (count - 1));
  return s;
}

/// The parameters at which points lie evenly along `at` over [from, to].
std::vector<double> AlongArc(const std::function<std::vector<double>(double)>& at, double from,
                             double to, int count) {
  constexpr int kSteps = 20000;
  std::vector<double> length(kSteps + 1, 0.0);
  for (int k = 1; k <= kSteps; ++k) {
    const auto a = at(from + (to - from) * (k - 1) / kSteps);
    const auto b = at(from + (to - from) * k / kSteps);
    double squared = 0.0;
    for (size_t c = 0; c < a.size(); ++c) squared += (b[c] - a[c]) * (b[c] - a[c]);
    length[k] = length[k - 1] + std::sqrt(squared);
  }
  std::vector<double> s;
  for (int i = 0, k = 0; i < count; ++i) {
    const double wanted = length[kSteps] * i / (count - 1);
    while (k < kSteps && length[k + 1] < wanted) ++k;
    s.push_back(from + (to - from) * std::min(k + (i > 0 ? 1 : 0), kSteps) / kSteps);
  }
  return s;
}

// Five turns from a radius of 30 to one of 0.5.
std::vector<double> ConeHelix(double s) {
  const double r = 30.0 - 29.5 * s;
  return {r * std::cos(10.0 * kPi * s), r * std::sin(10.0 * kPi * s), 40.0 * s};
}

std::vector<TrueShape> TrueShapes() {
  // A clothoid of three turns, its tangent angle 6 pi (s / 100)^2, by the midpoint rule.
  const auto clothoid = [](double s) {
    constexpr int kSteps = 400;
    double x = 0.0;
    double y = 0.0;
    for (int k = 0; k < kSteps; ++k) {
      const double u = (k + 0.5) * s / kSteps;
      const double angle = 6.0 * kPi * (u / 100.0) * (u / 100.0);
      x += std::cos(angle) * s / kSteps;
      y += std::sin(angle) * s / kSteps;
    }
    return std::vector<double>{x, y};
  };
  const auto spiral = [](double a) {
    return std::vector<double>{a * std::cos(a), a * std::sin(a)};
  };
  // Its inner loop crosses its outer one.
  const auto limacon = [](double s) {
    const double r = 10.0 * (1.0 + 2.0 * std::cos(s));
    return std::vector<double>{r * std::cos(s), r * std::sin(s)};
  };
  const auto sine = [](double s) { return std::vector<double>{s, 0.2 * std::sin(s)}; };
  // Three cusps inside, where the curve turns back on itself, and two near its ends.
  const auto astroid = [](double s) {
    const double c = std::cos(s);
    const double n = std::sin(s);
    return std::vector<double>{10.0 * c * c * c, 10.0 * n * n * n};
  };
  // Two cusps, where the curve turns back on itself.
  const auto cycloid = [](double s) {
    return std::vector<double>{10.0 * (s - std::sin(s)), 10.0 * (1.0 - std::cos(s))};
  };
  // A cambered profile of thickness 0.12 and chord 1000 with a sharp trailing edge: s runs from the
  // trailing edge over the upper side to the nose and back under it, clustered at both edges.
  const auto profile = [](double s) {
    const double x = 0.5 * (1.0 - std::cos(kPi * (s <= 1.0 ? 1.0 - s : s - 1.0)));
    const double half = 0.6 * (0.2969 * std::sqrt(x) - 0.126 * x - 0.3516 * x * x +
                               0.2843 * x * x * x - 0.1036 * x * x * x * x);
    const double camber =
        x < 0.4 ? 0.125 * (0.8 * x - x * x) : 0.02 / 0.36 * (0.2 + 0.8 * x - x * x);
    return std::vector<double>{1000.0 * x, 1000.0 * (camber + (s <= 1.0 ? half : -half))};
  };
  return {
      {"sine", 2, false, 1e-3,
       [](double s) {
         return std::vector<double>{s, std::sin(s)};
       },
       Evenly(0.0, 10.0, 101)},
      {"clothoid", 2, false, 0.2, clothoid, Evenly(0.0, 100.0, 300)},
      {"spiral", 2, false, 0.2, spiral, AlongArc(spiral, 2.0 * kPi, 10.0 * kPi, 400)},
      {"conical helix", 3, false, 0.2,
       [](double s) {
         const double r = 30.0 - 28.0 * s;
         return std::vector<double>{r * std::cos(10.0 * kPi * s), r * std::sin(10.0 * kPi * s),
                                    40.0 * s};
       },
       Evenly(0.0, 1.0, 300)},
      {"trefoil knot", 3, true, 0.02,
       [](double s) {
         return std::vector<double>{10.0 * (std::sin(s) + 2.0 * std::sin(2.0 * s)),
                                    10.0 * (std::cos(s) - 2.0 * std::cos(2.0 * s)),
                                    -10.0 * std::sin(3.0 * s)};
       },
       Evenly(0.0, 2.0 * kPi, 201)},
      {"open profile", 2, false, 0.2, profile, Evenly(0.0, 2.0, 100)},
      {"closed profile", 2, true, 0.2, profile, Evenly(0.0, 2.0, 101), {0, 2, 3}},
      // Seven turns on their angles. With no term, corrections on the crude first curves bunch
      // points, the knots that part them leave control points that no point holds, and the curve
      // once ran 20 tolerances off the spiral between two points of a fit that counted as right.
      {"spiral on its own parameters",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 16.0 * kPi, 1000),
       {},
       false,
       true,
       {0}},
      {"limacon, crossing itself", 2, true, 0.02, limacon, Evenly(0.0, 2.0 * kPi, 401)},
      // Rows against their parameters once got none of the rules that keep a group in order: the
      // spiral failed, and the limacon's points left their part of the curve.
      {"spiral on its own parameters, rows against them",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 16.0 * kPi, 1000),
       {},
       false,
       true,
       {0},
       0.5,
       true},
      {"limacon on its own parameters, rows against them",
       2,
       true,
       0.02,
       limacon,
       Evenly(0.0, 2.0 * kPi, 401),
       {},
       false,
       true,
       {},
       0.5,
       true},
      // A group's end records once kept no order against the next group's: corrections carried
      // them onto the next turn, and the fit failed.
      {"spiral, its rows split between two groups",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 10.0 * kPi, 400),
       {},
       false,
       false,
       {},
       0.5,
       false,
       false,
       {200}},
      // Its points lie farther apart than the spiral bends at its centre: the first lies more than
      // three tolerances off the line through the next two, and was taken as an outlier 12
      // tolerances off, though it lies on the arc through the next three.
      {"sparse spiral on its own parameters",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 10.0 * kPi, 200),
       {},
       false,
       true},
      // Rows in no order kept none of the rules that keep a group in order, and the outliers were
      // chosen among neighbours in rows: the fit failed, or took the first point as an outlier.
      {"spiral on its own parameters, rows shuffled",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 10.0 * kPi, 400),
       {},
       false,
       true,
       {},
       0.5,
       false,
       true},
      // Its first row holds its first point, whose next rows are no neighbours of it: taken as
      // they were, that true end point stayed an outlier 12 tolerances off.
      {"sparse spiral on its own parameters, rows shuffled but for the first",
       2,
       false,
       0.2,
       spiral,
       AlongArc(spiral, 2.0 * kPi, 10.0 * kPi, 200),
       {},
       false,
       true,
       {},
       0.5,
       false,
       true,
       {},
       true},
      {"cycloid with cusps", 2, false, 0.02, cycloid, AlongArc(cycloid, 0.3, 6.0 * kPi - 0.3, 300)},
      // Corrections bunched the points at a cusp and left a wide step before them, or a wide step
      // at the narrow end of the helix, where no knot could be held: the curve strayed in it and
      // the fit added knots elsewhere until it failed.
      {"astroid with cusps",
       2,
       false,
       0.05,
       astroid,
       AlongArc(astroid, 0.05, 2.0 * kPi - 0.05, 300),
       {},
       false,
       false,
       {},
       0.0},
      {"quickly narrowing helix", 3, false, 0.2, ConeHelix, Evenly(0.0, 1.0, 300)},
      {"open profile on its own parameters",
       2,
       false,
       0.2,
       profile,
       Evenly(0.0, 2.0, 100),
       {},
       false,
       true},
      {"sine with a stray first point", 2, false, 0.01, sine, Evenly(0.0, 10.0, 200), {}, true},
      // Exact points: the end record that takes over from the stray point once kept the wide step
      // to its neighbour, and the curve hooked back in it or ran far off.
      {"sine with a stray first point, on exact points",
       2,
       false,
       0.01,
       sine,
       Evenly(0.0, 10.0, 200),
       {},
       true,
       false,
       {},
       0.0},
  };
}

double Gap(const std::vector<double>& a, const std::vector<double>& b) {
  double squared = 0.0;
  for (size_t c = 0; c < a.size(); ++c) squared += (a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(squared);
}

// The distance from `point` to the polygon through `polygon`.
double GapToPolygon(const std::vector<double>& point,
                    const std::vector<std::vector<double>>& polygon) {
  double nearest = kInf;
  for (size_t k = 0; k + 1 < polygon.size(); ++k) {
    const auto& a = polygon[k];
    const auto& b = polygon[k + 1];
    double along = 0.0;
    double squared = 0.0;
    for (size_t c = 0; c < a.size(); ++c) {
      along += (point[c] - a[c]) * (b[c] - a[c]);
      squared += (b[c] - a[c]) * (b[c] - a[c]);
    }
    const double u = squared > 0.0 ? std::clamp(along / squared, 0.0, 1.0) : 0.0;
    std::vector<double> foot(a.size());
    for (size_t c = 0; c < a.size(); ++c) foot[c] = a[c] + u * (b[c] - a[c]);
    nearest = std::min(nearest, Gap(point, foot));
  }
  return nearest;
}

/// With `outliers` < 0 the fitter's own outlier percentage.
template <class Fitter>
void ExpectRightBetweenAndBeyondThePoints(const TrueShape& shape, int smoothness, double outliers) {
  const int d = shape.dimension;
  const size_t n = shape.s.size();
  // Noise on each coordinate; a closed curve repeats its first point.
  std::mt19937 random(7);
  std::vector<std::vector<double>> points;
  for (size_t i = 0; i < n; ++i) {
    std::vector<double> p = shape.at(shape.s[i]);
    for (double& x : p) {
      x += 2.0 * shape.noise * shape.tolerance *
           (static_cast<double>(random()) / 4294967295.0 - 0.5);
    }
    if (shape.closed && i + 1 == n) p = points.front();
    if (shape.strayStart && i == 0) p[1] += 100.0 * shape.tolerance;
    points.push_back(p);
  }
  // The point of each row, and the row of each point.
  std::vector<size_t> pointOf(n);
  for (size_t k = 0; k < n; ++k) pointOf[k] = shape.against ? n - 1 - k : k;
  if (shape.shuffled) std::shuffle(pointOf.begin(), pointOf.end(), std::mt19937(5));
  if (shape.firstRowFirst) {
    std::iter_swap(pointOf.begin(), std::find(pointOf.begin(), pointOf.end(), size_t{0}));
  }
  std::vector<size_t> rowOf(n);
  for (size_t k = 0; k < n; ++k) rowOf[pointOf[k]] = k;
  const auto row = [&](size_t i) { return rowOf[i]; };
  std::vector<double> rows;
  for (size_t k = 0; k < n; ++k) {
    rows.push_back(shape.s[pointOf[k]]);
    rows.insert(rows.end(), points[pointOf[k]].begin(), points[pointOf[k]].end());
  }
  Fitter fitter;
  unsigned given = 0;
  for (const unsigned count : shape.groups) {
    fitter.AddPointGroup(shape.tolerance, count, rows.data() + given * (d + 1));
    given += count;
  }
  fitter.AddPointGroup(shape.tolerance, static_cast<unsigned>(n) - given,
                       rows.data() + given * (d + 1));
  fitter.Parametrize(shape.ownParameters ? Fitter::KeepParameters : Fitter::ChordLength);
  fitter.SetClosed(shape.closed);
  if (outliers >= 0.0) fitter.SetOutlierPercentage(outliers);
  fitter.SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(smoothness));
  // Every shape of the table fits, but where it may fail; the laws are those of a fitted curve.
  const auto result = fitter.Fit();
  const bool mayFail = std::count(shape.mayFail.begin(), shape.mayFail.end(), smoothness) != 0;
  if (mayFail && result == Fitter::FitFailed) return;
  ASSERT_EQ(result, Fitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, d);
  const double tolerance = fitter.GetTolerance(0);
  const double from = curve.basis.Min();
  const double period = curve.basis.Max() - from;
  const auto at = [&](double t) {
    return curve.At(shape.closed ? t - period * std::floor((t - from) / period) : t);
  };
  std::vector<double> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = fitter.GetParameter(static_cast<unsigned>(row(i)));
  // The step from one parameter to the next, once round a closed curve at most.
  const auto step = [&](double a, double b) {
    return shape.closed ? std::remainder(b - a, period) : b - a;
  };

  // The points of the shape, from the first that is no outlier.
  const size_t first = shape.strayStart ? 1 : 0;
  // No point has passed the next one farther than a few tolerances from it.
  const size_t distinct = shape.closed ? n - 1 : n;
  for (size_t i = first; i < distinct; ++i) {
    for (size_t k = 1; k < distinct && (shape.closed || i + k < n); ++k) {
      const size_t j = (i + k) % distinct;
      if (Gap(points[i], points[j]) <= 3.0 * tolerance) continue;
      EXPECT_GT(step(t[i], t[j]), 0.0) << "point " << i << " against " << j;
      break;
    }
  }
  // The curve runs on at most a tolerance beyond its end points.
  if (!shape.closed) {
    for (int k = 0; k <= 50; ++k) {
      const double before = from + (t[first] - from) * k / 50.0;
      const double after = curve.basis.Max() - (curve.basis.Max() - t[n - 1]) * k / 50.0;
      EXPECT_LE(Gap(at(before), points[first]), tolerance * (1.0 + 1e-9)) << "start " << before;
      EXPECT_LE(Gap(at(after), points.back()), tolerance * (1.0 + 1e-9)) << "end " << after;
    }
  }
  // Between neighbouring points it lies within three tolerances of the true shape there.
  for (size_t i = first; i + 1 < n; ++i) {
    std::vector<std::vector<double>> truth;
    const double low = shape.s[i > 0 ? i - 1 : 0];
    const double high = shape.s[std::min(i + 2, n - 1)];
    for (int k = 0; k <= 24; ++k) truth.push_back(shape.at(low + (high - low) * k / 24.0));
    for (int k = 1; k < 4; ++k) {
      const double between = t[i] + step(t[i], t[i + 1]) * k / 4.0;
      EXPECT_LE(GapToPolygon(at(between), truth), 3.0 * tolerance) << "after point " << i;
    }
  }
}

TEST(CurveFitter, AFittedCurveIsRightBetweenAndBeyondItsPoints) {
  // Without outliers, and with the default allowance, which lets an end point count as one and
  // takes the stray point.
  for (const double outliers : {0.0, -1.0}) {
    for (const TrueShape& shape : TrueShapes()) {
      for (const int smoothness : {0, 1, 2, 3}) {
        if (std::count(shape.weak.begin(), shape.weak.end(), smoothness) != 0) continue;
        if (shape.strayStart && outliers == 0.0) continue;
        SCOPED_TRACE(std::string(shape.name) + ", smoothness " + std::to_string(smoothness) +
                     (outliers < 0.0 ? ", default outliers" : ", no outliers"));
        if (shape.dimension == 2) {
          ExpectRightBetweenAndBeyondThePoints<PlanarCurveFitter>(shape, smoothness, outliers);
        } else {
          ExpectRightBetweenAndBeyondThePoints<SpatialCurveFitter>(shape, smoothness, outliers);
        }
      }
    }
  }
}

TEST(CurveFitter, FollowsTheShapeWhereItsPointsSampleItFinely) {
  // Eight turns from the centre of a spiral, 1,000 points evenly along it, clean or with noise of
  // up to half the tolerance. At the centre the points lie about as far apart as the spiral's
  // radius of curvature: corrections crowded the first few into a sliver of the domain, and the
  // curve ran far off the spiral between them while it kept near the segments that join them. The
  // law holds between every two points within tolerance that neighbour in parameter and lie no
  // farther apart than the spiral's radius of curvature between them, as nearly all do.
  const auto spiral = [](double a) {
    return std::vector<double>{a * std::cos(a), a * std::sin(a)};
  };
  // Least at the centre, and growing outwards.
  const auto radius = [](double a) { return std::pow(1.0 + a * a, 1.5) / (2.0 + a * a); };
  const std::vector<double> s = AlongArc(spiral, 0.0, 16.0 * kPi, 1000);
  const double tolerance = 0.02;
  struct Case {
    const char* name;
    PlanarCurveFitter::PMT parametrization;
    PlanarCurveFitter::SMF term;
    unsigned seed;  // of the noise
    double noise;   // its largest size, in tolerances
  };
  for (const auto& [name, parametrization, term, seed, noise] : std::vector<Case>{
           // These once ended FitFailed, and 56 and 9 tolerances off the spiral at its centre.
           {"square roots of chord lengths, no term", PlanarCurveFitter::SqrtChordLength,
            PlanarCurveFitter::NoSmoothness, 1, 0.5},
           {"square roots of chord lengths, oscillation", PlanarCurveFitter::SqrtChordLength,
            PlanarCurveFitter::Oscillation, 7, 0.5},
           {"angles as given, no term", PlanarCurveFitter::KeepParameters,
            PlanarCurveFitter::NoSmoothness, 7, 0.5},
           // The allowance once went to a clean point beside the first bend, far off a curve that
           // cut it, and the curve then swung 4 tolerances off the spiral beyond it.
           {"clean, angles as given, curvature", PlanarCurveFitter::KeepParameters,
            PlanarCurveFitter::Curvature, 1, 0.0},
           // Near the centre the curve passed every point and kept near the arcs through a step
           // and either neighbour, but 3.2 and 4 tolerances off the spiral, beyond the band
           // between those arcs, which the bound let it stray from by as much as the band is wide.
           {"clean, chord lengths, arc length", PlanarCurveFitter::ChordLength,
            PlanarCurveFitter::Arc, 1, 0.0},
           {"square roots of chord lengths, arc length", PlanarCurveFitter::SqrtChordLength,
            PlanarCurveFitter::Arc, 2, 0.5},
           // A point on the spiral, whose parameter step had opened to five times its distance
           // from the point before, took the allowance 4.8 tolerances off a curve that bulged out
           // past it between its neighbours, as far off the spiral.
           {"chord lengths, no term", PlanarCurveFitter::ChordLength,
            PlanarCurveFitter::NoSmoothness, 2, 0.5},
           // Once the spans at the centre held a record each, a knot at the middle of one left a
           // part without records, the solve put control points thousands of tolerances off
           // between the points there, and the fit ended FitFailed.
           {"square roots of chord lengths, no term, spans as fine as the points",
            PlanarCurveFitter::SqrtChordLength, PlanarCurveFitter::NoSmoothness, 19, 0.5},
       }) {
    SCOPED_TRACE(name);
    std::mt19937 random(seed);
    std::vector<std::vector<double>> points;
    std::vector<double> rows;
    for (const double a : s) {
      points.push_back(spiral(a));
      for (double& x : points.back()) {
        x += 2.0 * noise * tolerance * (static_cast<double>(random()) / 4294967295.0 - 0.5);
      }
      rows.insert(rows.end(), {a, points.back()[0], points.back()[1]});
    }
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(tolerance, static_cast<unsigned>(s.size()), rows.data());
    fitter.Parametrize(parametrization);
    fitter.SetSmoothnessFunctional(term);
    fitter.SetMaxNrCtrlPoints(400);
    const auto result = fitter.Fit();
    EXPECT_EQ(result, PlanarCurveFitter::Fitted);
    if (result != PlanarCurveFitter::Fitted) continue;
    const FittedCurve curve = ReadCurve(fitter, 2);
    // The points within tolerance, in the order of their parameters.
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < points.size(); ++i) {
      std::vector<double> foot(2);
      const double t = fitter.GetParameter(static_cast<unsigned>(i), foot.data());
      if (Gap(foot, points[i]) <= tolerance * (1.0 + 1e-9)) order.emplace_back(t, i);
    }
    std::sort(order.begin(), order.end());
    size_t fine = 0;
    for (size_t k = 0; k + 1 < order.size(); ++k) {
      const auto [a, i] = order[k];
      const auto [b, j] = order[k + 1];
      const double low = s[std::min(i, j)];
      const double high = s[std::max(i, j)];
      if (Gap(points[i], points[j]) > radius(low)) continue;
      ++fine;
      std::vector<std::vector<double>> truth;
      for (int n = 0; n <= 24; ++n) truth.push_back(spiral(low + (high - low) * n / 24.0));
      for (int n = 1; n < 8; ++n) {
        EXPECT_LE(GapToPolygon(curve.At(a + (b - a) * n / 8.0), truth), 3.0 * tolerance)
            << "between points " << i << " and " << j;
      }
    }
    EXPECT_GT(fine, 990u);
  }
}

/// Fits points of `at` at the parameters `s`, kept as given or on chord lengths, and checks that
/// the curve keeps within three tolerances, or their distance apart where that is more, of the
/// segment between any two points within tolerance that neighbour in parameter. Each coordinate
/// lies off the shape by up to `noise` times the tolerance either way; exact points may not be
/// outliers, noisy ones as many as the fitter allows.
template <class Fitter>
void ExpectNearTheSegmentsBetweenNeighbours(const std::function<std::vector<double>(double)>& at,
                                            const std::vector<double>& s, double tolerance,
                                            bool keepParameters, int smoothness,
                                            double noise = 0.0) {
  std::mt19937 random(7);
  std::vector<std::vector<double>> points;
  std::vector<double> rows;
  for (const double a : s) {
    points.push_back(at(a));
    for (double& x : points.back()) {
      x += 2.0 * noise * tolerance * (static_cast<double>(random()) / 4294967295.0 - 0.5);
    }
    rows.push_back(a);
    rows.insert(rows.end(), points.back().begin(), points.back().end());
  }
  const int dimension = static_cast<int>(points.front().size());
  Fitter fitter;
  fitter.AddPointGroup(tolerance, static_cast<unsigned>(s.size()), rows.data());
  fitter.Parametrize(keepParameters ? Fitter::KeepParameters : Fitter::ChordLength);
  if (noise == 0.0) fitter.SetOutlierPercentage(0.0);
  fitter.SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(smoothness));
  ASSERT_EQ(fitter.Fit(), Fitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, dimension);
  std::vector<std::pair<double, size_t>> order;
  for (size_t i = 0; i < points.size(); ++i) {
    std::vector<double> foot(static_cast<size_t>(dimension));
    const double t = fitter.GetParameter(static_cast<unsigned>(i), foot.data());
    if (Gap(foot, points[i]) <= tolerance * (1.0 + 1e-9)) order.emplace_back(t, i);
  }
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const auto [a, i] = order[k];
    const auto [b, j] = order[k + 1];
    const double allowed = std::max(3.0 * tolerance, Gap(points[i], points[j]));
    for (int n = 1; n < 8; ++n) {
      EXPECT_LE(GapToPolygon(curve.At(a + (b - a) * n / 8.0), {points[i], points[j]}), allowed)
          << "between points " << i << " and " << j;
    }
  }
}

TEST(CurveFitter, CorrectionsOpenNoStepFarWiderThanItsPointsLieApart) {
  // Eight turns from the centre on their angles: corrections once bunched the first points and
  // opened a step to the next far wider than their distance apart, and the curve strayed there.
  // Of 120 points, those at the centre lie farther apart than the spiral bends; there the steps
  // opened so far that the fit failed. Rows listed against their parameters keep the same rules:
  // with the curvature term the sparse spiral fails where the wide-step rule walks its rows only
  // one way.
  const auto spiral = [](double a) {
    return std::vector<double>{a * std::cos(a), a * std::sin(a)};
  };
  for (const auto& [count, term] :
       {std::pair{1000, PlanarCurveFitter::Arc}, std::pair{120, PlanarCurveFitter::Arc},
        std::pair{120, PlanarCurveFitter::Curvature}}) {
    for (const bool against : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + " points, term " + std::to_string(term) +
                   (against ? ", rows against them" : ""));
      std::vector<double> s = AlongArc(spiral, 0.0, 16.0 * kPi, count);
      if (against) std::reverse(s.begin(), s.end());
      ExpectNearTheSegmentsBetweenNeighbours<PlanarCurveFitter>(spiral, s, 0.02, true, term);
    }
  }
}

TEST(CurveFitter, ParametersThatAreNotOptimisedStayAsGiven) {
  // 120 points eight turns out from the centre of a spiral, on their angles, with the rows along
  // the spiral and against it: the fit once spaced the gaps where its curve strayed anew with
  // parameter optimisation off.
  const auto spiral = [](double a) {
    return std::vector<double>{a * std::cos(a), a * std::sin(a)};
  };
  const std::vector<double> s = AlongArc(spiral, 0.0, 16.0 * kPi, 120);
  const size_t count = s.size();
  for (const auto term :
       {PlanarCurveFitter::NoSmoothness, PlanarCurveFitter::Arc, PlanarCurveFitter::Curvature}) {
    for (const bool against : {false, true}) {
      SCOPED_TRACE(std::string("smoothness ") + std::to_string(term) +
                   (against ? ", rows against the spiral" : ", rows along it"));
      const auto row = [&](size_t i) { return against ? count - 1 - i : i; };
      std::vector<double> rows;
      for (size_t k = 0; k < count; ++k) {
        const std::vector<double> p = spiral(s[row(k)]);
        rows.insert(rows.end(), {s[row(k)], p[0], p[1]});
      }
      PlanarCurveFitter fitter;
      fitter.AddPointGroup(0.02, static_cast<unsigned>(count), rows.data());
      fitter.Parametrize(PlanarCurveFitter::KeepParameters);
      fitter.SetOutlierPercentage(0.0);
      fitter.SetOptimizeParameters(false);
      fitter.SetSmoothnessFunctional(term);
      fitter.Fit();
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(fitter.GetParameter(static_cast<unsigned>(row(i))), s[i]) << "point " << i;
      }
    }
  }
}

TEST(CurveFitter, ACurveMayCutACuspThatItsPointsDoNotSample) {
  // Points 1.6 apart along a cycloid, at a tolerance of 0.01: two of them lie about 0.3 apart
  // across each cusp, whose tip runs 0.8 beyond them. The curve that cuts the cusp between them
  // once counted as straying, and the knots that the fit then put there left the curve loose.
  const auto cycloid = [](double s) {
    return std::vector<double>{10.0 * (s - std::sin(s)), 10.0 * (1.0 - std::cos(s))};
  };
  // On their own parameters, and with noise of up to half a tolerance, these fits failed where a
  // pair across a cusp was judged as any wide step is, against its whole distance apart.
  struct Case {
    bool keepParameters;
    double noise;
    int smoothness;
  };
  for (const auto& [keep, noise, smoothness] : std::vector<Case>{{false, 0.0, 0},
                                                                 {false, 0.0, 1},
                                                                 {false, 0.0, 2},
                                                                 {false, 0.0, 3},
                                                                 {true, 0.0, 0},
                                                                 {true, 0.0, 1},
                                                                 {true, 0.0, 2},
                                                                 {true, 0.0, 3},
                                                                 {false, 0.5, 0},
                                                                 {true, 0.5, 1}}) {
    SCOPED_TRACE(std::string(keep ? "own parameters" : "chord length") + ", noise " +
                 std::to_string(noise) + ", smoothness " + std::to_string(smoothness));
    ExpectNearTheSegmentsBetweenNeighbours<PlanarCurveFitter>(
        cycloid, AlongArc(cycloid, 0.3, 6.0 * kPi - 0.3, 150), 0.01, keep, smoothness, noise);
  }
}

TEST(CurveFitter, AnEndThatTwoPointsShareIsSpacedAnew) {
  // At a tolerance of 0.1 the helix's first points lie 30 tolerances apart. The first two came to
  // share the end's parameter, the curve ended between them, and the knots that went in elsewhere
  // never brought it to either.
  ExpectNearTheSegmentsBetweenNeighbours<SpatialCurveFitter>(ConeHelix, Evenly(0.0, 1.0, 300), 0.1,
                                                             false, 0, 0.5);
}

/// Rows (t, x, y) of a closed outline of radius 100 with 24 spikes 30 long and 1.6 wide at their
/// feet: 1,200 points evenly along it, t their arc length, and the first point again at the end.
std::vector<double> SpikedOutline() {
  const auto radius = [](double angle) {
    const double period = 2.0 * std::numbers::pi / 24.0;
    const double phase = std::fmod(angle + 0.5 * period, period) - 0.5 * period;
    return 100.0 + 30.0 * std::max(0.0, 1.0 - std::abs(phase) / 0.008);
  };
  std::vector<std::array<double, 2>> outline;
  std::vector<double> along{0.0};
  for (const double angle : Evenly(0.0, 2.0 * std::numbers::pi, 120000)) {
    outline.push_back({radius(angle) * std::cos(angle), radius(angle) * std::sin(angle)});
    if (outline.size() > 1) {
      const auto& [x, y] = outline[outline.size() - 2];
      along.push_back(along.back() + std::hypot(outline.back()[0] - x, outline.back()[1] - y));
    }
  }
  std::vector<double> rows;
  size_t k = 0;
  for (int i = 0; i < 1200; ++i) {
    const double length = along.back() * i / 1200.0;
    while (k + 2 < along.size() && along[k + 1] < length) ++k;
    const double share = std::clamp((length - along[k]) / (along[k + 1] - along[k]), 0.0, 1.0);
    const auto& a = outline[k];
    const auto& b = outline[k + 1];
    rows.insert(rows.end(), {length, a[0] + share * (b[0] - a[0]), a[1] + share * (b[1] - a[1])});
  }
  rows.insert(rows.end(), {along.back(), rows[1], rows[2]});
  return rows;
}

TEST(CurveFitter, AFitThatMoreKnotsCannotHelpEndsEarly) {
  // None of the points is allowed as an outlier but where `outliers` says, and the fit ends where
  // more knots no longer help, not at its maximum.
  const auto expectEarlyEnd = [](const std::vector<double>& rows, PlanarCurveFitter::SMF term,
                                 double tolerance = 0.01, bool closed = false,
                                 bool outliers = false) {
    PlanarCurveFitter fitter;
    fitter.SetClosed(closed);
    fitter.AddPointGroup(tolerance, static_cast<unsigned>(rows.size() / 3), rows.data());
    fitter.Parametrize(PlanarCurveFitter::ChordLength);
    if (!outliers) fitter.SetOutlierPercentage(0.0);
    fitter.SetSmoothnessFunctional(term);
    fitter.SetMaxNrCtrlPoints(2000);
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::FitFailed);
    EXPECT_LT(fitter.GetNrCtrlPoints(), 400u);
  };
  // 400 points of a sine 0.025 apart with noise of up to six tolerances either way: a curve that
  // passes within tolerance of each swings between them, and where it swings less it misses some,
  // wherever the knots go. At four tolerances a curve of 515 control points could still thread
  // every point, depending on the last bits of the sine.
  std::mt19937 random(7);
  std::vector<double> rows;
  for (const double x : Evenly(0.0, 10.0, 400)) {
    const auto noise = [&] { return 0.12 * (static_cast<double>(random()) / 4294967295.0 - 0.5); };
    rows.insert(rows.end(), {x, x + noise(), 0.2 * std::sin(x) + noise()});
  }
  {
    SCOPED_TRACE("noisy sine");
    expectEarlyEnd(rows, PlanarCurveFitter::Arc);
  }
  // 200 exact points of a sine and, at three of them, a second point three tolerances higher: the
  // curve must spike to pass within tolerance of both, which the curvature term holds down
  // wherever the knots go. Without the end of passes that gain nothing, this fit ran on to 588
  // control points.
  const std::vector<double> s = Evenly(0.0, 10.0, 200);
  rows.clear();
  for (const double x : s) rows.insert(rows.end(), {x, x, 0.2 * std::sin(x)});
  for (const size_t at : {50, 100, 150}) {
    rows.insert(rows.end(), {s[at], s[at], 0.2 * std::sin(s[at]) + 0.03});
  }
  {
    SCOPED_TRACE("sine with points given twice");
    expectEarlyEnd(rows, PlanarCurveFitter::Curvature);
  }
  // The spiked outline at a tolerance of 0.2, with the default allowance: the curvature and the
  // oscillation terms keep the curve from turning as sharply as the tips. Near its tolerances a
  // few records stayed beyond them while the stray between points fell by half a percent a pass,
  // and the fit ran on to 576 control points under the curvature term, half as many again as at
  // its last gain, and to 515 under the oscillation term, where it now ends at about 300.
  for (const auto& [term, name] : {std::pair{PlanarCurveFitter::Curvature, "curvature"},
                                   std::pair{PlanarCurveFitter::Oscillation, "oscillation"}}) {
    SCOPED_TRACE(std::string("spiked outline, ") + name);
    expectEarlyEnd(SpikedOutline(), term, 0.2, true, true);
  }
}

// Fits the spiked outline, closed on chord lengths, at `tolerance` under `term`, and checks that a
// Fitted curve stays within three tolerances, or the points' distance apart where that is more, of
// the segment between any two points that neighbour in parameter. With `mayFail` the fit may end
// FitFailed instead.
void ExpectSpikedOutlineRightBetweenItsPoints(double tolerance, PlanarCurveFitter::SMF term,
                                              bool mayFail) {
  const std::vector<double> rows = SpikedOutline();
  const unsigned count = static_cast<unsigned>(rows.size() / 3);
  PlanarCurveFitter fitter;
  fitter.SetClosed(true);
  fitter.AddPointGroup(tolerance, count, rows.data());
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  fitter.SetSmoothnessFunctional(term);
  fitter.SetMaxNrCtrlPoints(600);
  const auto result = fitter.Fit();
  if (mayFail && result == PlanarCurveFitter::FitFailed) return;
  ASSERT_EQ(result, PlanarCurveFitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, 2);
  const double from = curve.basis.Min();
  const double period = curve.basis.Max() - from;
  // The points by their parameters, once round the curve, but for the few that the allowance lets
  // lie farthest from the curve at their parameters or near them.
  std::vector<std::pair<double, std::vector<double>>> order;
  std::vector<std::pair<double, unsigned>> off;
  for (unsigned i = 0; i + 1 < count; ++i) {
    std::vector<double> foot(2);
    std::vector<double> near(2);
    const double t = fitter.GetParameter(i, foot.data());
    const std::vector<double> point{rows[3 * i + 1], rows[3 * i + 2]};
    fitter.InvertPoint(point.data(), t, near.data());
    order.emplace_back(t - period * std::floor((t - from) / period), point);
    off.emplace_back(std::min(Gap(foot, point), Gap(near, point)), i);
  }
  std::sort(off.begin(), off.end(), std::greater<>());
  const size_t spared = static_cast<size_t>(fitter.GetOutlierPercentage() * (count - 1) / 100.0);
  for (size_t k = 0; k < spared; ++k) order[off[k].second].first = kNaN;
  std::erase_if(order, [](const auto& point) { return std::isnan(point.first); });
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k < order.size(); ++k) {
    const auto& [a, p] = order[k];
    const auto& [b, q] = order[(k + 1) % order.size()];
    const double step = k + 1 < order.size() ? b - a : b + period - a;
    const double allowed = std::max(3.0 * tolerance, Gap(p, q));
    for (int n = 1; n < 64; ++n) {
      double t = a + step * n / 64.0;
      if (t >= from + period) t -= period;
      EXPECT_LE(GapToPolygon(curve.At(t), {p, q}), allowed) << "after the point at " << a;
    }
  }
}

TEST(CurveFitter, ARecordHeldBackFromAFarFootMeetsTheCurveBetweenItsNeighbours) {
  // Beside the tips of the spiked outline at a tolerance of 1, the foot of a point on one flank
  // lies on the other, past far neighbours, and the order rule holds the point back. Held where
  // it was, while the curve passed within tolerance of it between its neighbours, it stayed
  // beyond tolerance there: three such points sat together where their neighbours had moved on,
  // and the curve strayed between them two and a half times as far as their bound.
  ExpectSpikedOutlineRightBetweenItsPoints(1.0, PlanarCurveFitter::Curvature, false);
}

TEST(CurveFitter, AFitJudgesItsCurveBetweenItsPointsBeforeItCountsAsFitted) {
  // At the tips of the spiked outline a curve can pass within tolerance of every point and yet
  // swing far out between two of them. Judged at its points alone, each of these fits ended Fitted
  // with its curve 10 to 14 times its bound off the segment between two neighbours; it may fail.
  const struct {
    const char* name;
    double tolerance;
    PlanarCurveFitter::SMF term;
  } cases[] = {{"tolerance 0.5, no term", 0.5, PlanarCurveFitter::NoSmoothness},
               {"tolerance 1, no term", 1.0, PlanarCurveFitter::NoSmoothness},
               {"tolerance 1, oscillation", 1.0, PlanarCurveFitter::Oscillation}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSpikedOutlineRightBetweenItsPoints(c.tolerance, c.term, true);
  }
}

TEST(CurveFitter, WhereverAFitStopsItLeavesOneCurve) {
  // A fit stopped at any query, and one that fails, leaves knots, a count and control points that
  // make the curve on which GetParameter() puts the points: a host reads them after either. Knots
  // that came out after the last solve once left a count and knots that no curve had, and
  // GetControlPoints() then wrote nothing.
  struct Case {
    const char* name;
    std::vector<double> rows;
    bool closed;
    PlanarCurveFitter::SMF term;
  };
  std::vector<double> astroid;
  for (const double s : Evenly(0.0, 2.0 * kPi, 401)) {
    astroid.insert(astroid.end(),
                   {0.0, 10.0 * std::pow(std::cos(s), 3), 10.0 * std::pow(std::sin(s), 3)});
  }
  std::vector<double> spiral;
  for (const double s : Evenly(0.5, 6.0 * kPi, 150)) {
    spiral.insert(spiral.end(), {0.0, 0.1 * s * std::cos(s), 0.1 * s * std::sin(s)});
  }
  const std::vector<Case> cases = {{"closed astroid", astroid, true, PlanarCurveFitter::Curvature},
                                   {"spiral", spiral, false, PlanarCurveFitter::Oscillation}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned count = static_cast<unsigned>(c.rows.size() / 3);
    struct Stop {
      int at = 0;
      int queries = 0;
    };
    // Stopped at each query in turn, until a fit ends before it is stopped.
    for (Stop stop{1}; stop.queries == stop.at - 1; ++stop.at) {
      stop.queries = 0;
      SCOPED_TRACE(stop.at);
      PlanarCurveFitter fitter;
      fitter.AddPointGroup(0.01, count, c.rows.data());
      fitter.Parametrize(PlanarCurveFitter::ChordLength);
      fitter.SetClosed(c.closed);
      fitter.SetSmoothnessFunctional(c.term);
      fitter.SetCallback(
          [](void* user, int code, const void*) {
            auto& s = *static_cast<Stop*>(user);
            return code == kCurveQueryContinue && ++s.queries == s.at ? 0 : 1;
          },
          &stop);
      fitter.Fit();
      const unsigned degree = fitter.GetDegree();
      const unsigned n = fitter.GetNrCtrlPoints();
      std::vector<double> knots(fitter.GetNrKnots());
      fitter.GetKnotVector(knots.data());
      ASSERT_EQ(knots.size(), c.closed ? n + 1 : n + degree + 1);
      std::vector<double> control(2 * n, kNaN);
      fitter.GetControlPoints(control.data());
      // Stopped before its first solve, a fit has no curve: no control points, and no point on it.
      const auto finite = [](double x) { return std::isfinite(x); };
      if (std::none_of(control.begin(), control.end(), finite)) {
        double at[2];
        fitter.GetParameter(0, at);
        EXPECT_TRUE(std::isnan(at[0]));
        continue;
      }
      ASSERT_TRUE(std::all_of(control.begin(), control.end(), finite));
      const NaiveBasis basis{static_cast<int>(degree), knots, c.closed};
      for (unsigned i = 0; i < count; i += 7) {
        double at[2];
        const double t = fitter.GetParameter(i, at);
        const std::vector<double> x = NaiveCurvePoint(basis, control.data(), 2, t);
        EXPECT_NEAR(x[0], at[0], 1e-9) << i;
        EXPECT_NEAR(x[1], at[1], 1e-9) << i;
      }
    }
  }
}

/// Fits points evenly round a closed shape over s in [0, 2 pi), its first point not given again at
/// the end, with noise of up to half the tolerance, and checks that the parameters go once round
/// the curve in the order of the points and that the curve keeps to the shape between them.
template <class Fitter>
void ExpectInOrderRoundAClosedCurve(const std::function<std::vector<double>(double)>& at,
                                    int dimension, int count, double tolerance, int smoothness) {
  std::mt19937 random(7);
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    std::vector<double> p = at(2.0 * kPi * i / count);
    for (double& x : p) x += tolerance * (static_cast<double>(random()) / 4294967295.0 - 0.5);
    rows.push_back(0.0);
    rows.insert(rows.end(), p.begin(), p.end());
  }
  Fitter fitter;
  fitter.AddPointGroup(tolerance, static_cast<unsigned>(count), rows.data());
  fitter.Parametrize(Fitter::ChordLength);
  fitter.SetClosed(true);
  fitter.SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(smoothness));
  ASSERT_EQ(fitter.Fit(), Fitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, dimension);
  const double from = curve.basis.Min();
  const double period = curve.basis.Max() - from;
  const auto seated = [&](double t) { return t - period * std::floor((t - from) / period); };
  std::vector<double> t(count);
  for (int i = 0; i < count; ++i) t[i] = seated(fitter.GetParameter(static_cast<unsigned>(i)));
  // The points lie farther apart than three tolerances: in order, the parameters fall only once,
  // where they pass the seam.
  int falls = 0;
  for (int i = 0; i < count; ++i) falls += t[(i + 1) % count] < t[i] ? 1 : 0;
  EXPECT_LE(falls, 1);
  // Between neighbouring points it lies within three tolerances of the shape there.
  double widest = 0.0;
  int worst = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<std::vector<double>> truth;
    for (int k = 0; k <= 36; ++k) truth.push_back(at(2.0 * kPi * (i - 1 + k / 12.0) / count));
    const double step = seated(t[(i + 1) % count] - t[i] + from) - from;
    for (int k = 1; k < 4; ++k) {
      const double gap = GapToPolygon(curve.At(seated(t[i] + step * k / 4.0)), truth);
      if (!(gap <= widest)) widest = gap, worst = i;
    }
  }
  EXPECT_LE(widest, 3.0 * tolerance) << "after point " << worst;
}

TEST(CurveFitter, AClosedCurveKeepsItsPointsInOrderRoundIt) {
  // The two ends of each group start at the same parameter. The limacon's inner loop crosses its
  // outer one, where the foot of a point may lie on the other strand.
  const auto trefoil = [](double s) {
    return std::vector<double>{10.0 * (std::sin(s) + 2.0 * std::sin(2.0 * s)),
                               10.0 * (std::cos(s) - 2.0 * std::cos(2.0 * s)),
                               -10.0 * std::sin(3.0 * s)};
  };
  const auto limacon = [](double s) {
    const double r = 10.0 * (1.0 + 2.0 * std::cos(s));
    return std::vector<double>{r * std::cos(s), r * std::sin(s)};
  };
  for (const int smoothness : {0, 1, 2, 3}) {
    SCOPED_TRACE("smoothness " + std::to_string(smoothness));
    {
      SCOPED_TRACE("trefoil knot");
      ExpectInOrderRoundAClosedCurve<SpatialCurveFitter>(trefoil, 3, 300, 0.02, smoothness);
    }
    {
      SCOPED_TRACE("limacon");
      ExpectInOrderRoundAClosedCurve<PlanarCurveFitter>(limacon, 2, 400, 0.02, smoothness);
    }
  }
}

TEST(CurveFitter, AStrayPointCostsNoControlPoints) {
  // 200 exact points of 0.2 sin x over [0, 10] at tolerance 0.01, and the same with one point
  // moved up by 1, an outlier within an allowance of 5 %. Nine control points fit them: with the
  // stray point at an end, the curve takes no more than without it; in the middle, with the
  // oscillation term, it takes 11. Left in the measure of the fit's progress, the outlier
  // outweighed the others' improvement, and the fit took knots after one solve on each set; and
  // with an end record held at its end while its neighbours followed the curve, the end came back
  // by a little in each solve. Either way the fit took knots before its ends had come to their
  // points: 10 control points for the clean sine, 11 to 13 with the stray point.
  const auto fit = [](int stray, int smoothness) {
    std::vector<double> rows;
    for (int i = 0; i < 200; ++i) {
      const double x = 10.0 * i / 199;
      rows.insert(rows.end(), {0.0, x, 0.2 * std::sin(x) + (i == stray ? 1.0 : 0.0)});
    }
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(0.01, 200, rows.data());
    fitter.Parametrize(PlanarCurveFitter::ChordLength);
    fitter.SetOutlierPercentage(5.0);
    fitter.SetSmoothnessFunctional(static_cast<PlanarCurveFitter::SMF>(smoothness));
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    return fitter.GetNrCtrlPoints();
  };
  for (int smoothness = 0; smoothness < 4; ++smoothness) {
    SCOPED_TRACE("smoothness " + std::to_string(smoothness));
    const unsigned clean = fit(-1, smoothness);
    EXPECT_LE(clean, 9u);
    for (const int stray : {0, 199}) EXPECT_LE(fit(stray, smoothness), clean) << stray;
    EXPECT_LE(fit(100, smoothness), clean + 2);
  }
}

TEST(CurveFitter, TwoNeighboursOffTheShapeAreNoPairOfOutliersHoweverTheRowsListThem) {
  // 200 exact points of 0.2 sin x over [0, 10] at tolerance 0.01 on their own parameters, with
  // points 99 and 100 moved up by 0.1 together, or point 100 alone, and an allowance of 1 %, two
  // points. The two agree with each other and show a shape that the fit must follow; the one
  // strays, an outlier. Listed in rows of no order, or split between two groups at the pair, the
  // points fit as in one group in order. Neighbours were once those in the rows: in rows of no
  // order any point beyond tolerance strayed, and in two groups each of the pair was the end of
  // its group beside no other; both became outliers, and the fit took 9 control points, ignoring
  // them, where in order it takes 19.
  struct Case {
    const char* name;
    bool shuffled;
    unsigned split;  // the rows of the first group; all where 200
  };
  const auto fit = [](const Case& c, bool pair) {
    std::vector<size_t> pointOf(200);
    for (size_t k = 0; k < 200; ++k) pointOf[k] = k;
    if (c.shuffled) std::shuffle(pointOf.begin(), pointOf.end(), std::mt19937(3));
    std::vector<double> rows;
    for (const size_t i : pointOf) {
      const double x = 10.0 * static_cast<double>(i) / 199;
      const bool off = i == 100 || (pair && i == 99);
      rows.insert(rows.end(), {x, x, 0.2 * std::sin(x) + (off ? 0.1 : 0.0)});
    }
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(0.01, c.split, rows.data());
    if (c.split < 200) fitter.AddPointGroup(0.01, 200 - c.split, rows.data() + 3 * c.split);
    fitter.Parametrize(PlanarCurveFitter::KeepParameters);
    fitter.SetOutlierPercentage(1.0);
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    return std::pair{Beyond(ReadCurve(fitter, 2), rows, 2, 0.01 * (1.0 + 1e-9)),
                     fitter.GetNrCtrlPoints()};
  };
  for (const bool pair : {true, false}) {
    const auto inOrder = fit({"in order", false, 200}, pair);
    EXPECT_EQ(inOrder.first, 1);
    for (const Case& c : {Case{"shuffled", true, 200}, Case{"split between them", false, 100}}) {
      SCOPED_TRACE(std::string(c.name) + (pair ? ", two points off" : ", one point off"));
      EXPECT_EQ(fit(c, pair), inOrder);
    }
  }
}

TEST(CurveFitter, NoiseLargerThanTheSpacingOfThePointsCostsNoControlPoints) {
  // 100 points of y(x) over [-2, 2] with Gaussian noise of deviation 1 in y, capped at 3: the
  // noise scatters neighbours farther than three tolerances apart, and a point's foot on the curve
  // may pass several of them. The counts are those of fits that refuse no correction for the
  // order of the points, by tolerance and then by smoothness term, with the end points kept at the
  // ends of the curve (which costs the fits at 1.2 up to seven control points against fits that
  // let the curve run on beyond them); refusing the corrections that pass points 3 scatters away
  // took 17 to 33.
  struct Case {
    double tolerance;
    std::vector<unsigned> counts;
  };
  const std::vector<Case> cases = {
      {1.2, {9, 14, 13, 11}}, {0.9, {10, 14, 16, 10}}, {0.6, {21, 21, 21, 21}}};
  std::mt19937 random(1);
  const auto uniform = [&] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
  std::vector<double> rows;
  for (int i = 0; i < 100; ++i) {
    const double x = -2.0 + 4.0 * i / 99;
    const double noise = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * kPi * uniform());
    rows.insert(rows.end(),
                {0.0, x, 3.0 * std::sin(1.5 * x) + 0.5 * x * x + std::clamp(noise, -3.0, 3.0)});
  }
  for (const Case& c : cases) {
    for (int smoothness = 0; smoothness < 4; ++smoothness) {
      SCOPED_TRACE("tolerance " + std::to_string(c.tolerance) + ", smoothness " +
                   std::to_string(smoothness));
      PlanarCurveFitter fitter;
      fitter.AddPointGroup(c.tolerance, 100, rows.data());
      fitter.Parametrize(PlanarCurveFitter::ChordLength);
      fitter.SetSmoothnessFunctional(static_cast<PlanarCurveFitter::SMF>(smoothness));
      ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
      const unsigned count = c.counts[smoothness];
      EXPECT_LE(fitter.GetNrCtrlPoints(), count + count / 10 + 1);
    }
  }
}

// The callback.

struct Recorder {
  std::string codes;
  int answerToQuery = 1;
  double lastMaxDistance = 0.0;

  static int Record(void* user, int code, const void* data) {
    auto& self = *static_cast<Recorder*>(user);
    if (!self.codes.empty()) self.codes += ' ';
    self.codes += std::to_string(code);
    if (code == kCurveMaxDistance) self.lastMaxDistance = *static_cast<const double*>(data);
    return code == kCurveQueryContinue ? self.answerToQuery : 0;
  }
};

TEST(CurveFitter, ReportsInTheOrderOfTheProtocol) {
  const std::regex protocol(
      "2 3 4 0 1( 12 2 3 4 5 7 8 6 11)+( 1( 7 8 6 11)?)? 10( 2 3 4 0 1( 12 2 3 4 5 7 8 6 11)+( "
      "1( 7 8 6 11)?)? 10)*");
  const std::vector<double> rows = Wave(120);
  for (const int smoothness : {0, 2}) {
    SCOPED_TRACE(smoothness);
    PlanarCurveFitter fitter;
    Recorder recorder;
    fitter.SetCallback(Recorder::Record, &recorder);
    fitter.AddPointGroup(0.002, 120, rows.data());
    fitter.SetSmoothnessFunctional(static_cast<PlanarCurveFitter::SMF>(smoothness));
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    EXPECT_TRUE(std::regex_match(recorder.codes, protocol)) << recorder.codes;
    EXPECT_EQ(smoothness != 0, recorder.codes.find("1 7 8 6 11 10") != std::string::npos);
    if (smoothness == 0) {
      // The largest distance reported last is that of the points from the curve returned, where
      // their parameters place them.
      double largest = 0.0;
      for (unsigned i = 0; i < 120; ++i) {
        double at[2];
        fitter.GetParameter(i, at);
        largest = std::max(largest, std::hypot(at[0] - rows[3 * i + 1], at[1] - rows[3 * i + 2]));
      }
      EXPECT_NEAR(recorder.lastMaxDistance, largest, 1e-9);
    }
  }
}

TEST(CurveFitter, AZeroAnswerToTheQueryCancels) {
  const std::vector<double> rows = Wave(60);
  PlanarCurveFitter fitter;
  Recorder recorder;
  recorder.answerToQuery = 0;
  fitter.SetCallback(Recorder::Record, &recorder);
  fitter.AddPointGroup(0.01, 60, rows.data());
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Cancelled);
  EXPECT_EQ(recorder.codes, "2 3 4 0 1 12 10");
  // The host's callback is back in place for the next fit.
  recorder = {};
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_EQ(recorder.codes.substr(0, 12), "2 3 4 0 1 12");
}

TEST(CurveFitter, APassiveCallbackChangesNothing) {
  const std::vector<double> rows = Wave(150);
  const auto fit = [&](bool withCallback) {
    PlanarCurveFitter fitter;
    Recorder recorder;
    if (withCallback) fitter.SetCallback(Recorder::Record, &recorder);
    fitter.AddPointGroup(0.003, 150, rows.data());
    fitter.SetSmoothnessFunctional(PlanarCurveFitter::Curvature);
    fitter.Parametrize(PlanarCurveFitter::ChordLength);
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    fitter.Fit();  // a second fit starts from the first one's result
    return ReadCurve(fitter, 2);
  };
  const FittedCurve with = fit(true);
  const FittedCurve without = fit(false);
  EXPECT_EQ(with.basis.knots, without.basis.knots);
  EXPECT_EQ(with.controlPoints, without.controlPoints);
}

TEST(CurveFitter, ACallbackCannotChangeTheFitThatCallsIt) {
  const std::vector<double> rows = Wave(60);
  struct Host {
    PlanarCurveFitter* fitter;
    int nested = -1;
  } host;
  PlanarCurveFitter fitter;
  host.fitter = &fitter;
  fitter.AddPointGroup(0.01, 60, rows.data());
  fitter.SetCallback(
      [](void* user, int code, const void*) {
        auto& h = *static_cast<Host*>(user);
        if (code == kCurveQueryContinue) {
          h.fitter->SetDegree(1);
          h.fitter->AddPointGroup(0.01, 1, std::vector<double>{0, 99, 99}.data());
          h.nested = h.fitter->Fit();
        }
        return 1;
      },
      &host);
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_EQ(host.nested, PlanarCurveFitter::FitFailed);
  EXPECT_EQ(fitter.GetDegree(), 3u);
  EXPECT_TRUE(std::isnan(fitter.GetParameter(60)));
}

TEST(CurveFitter, TheDomainIsTheRangeOfTheParametersOrItsEnlargement) {
  // Without enlargement the domain ends are the extreme parameters themselves, which a formula
  // about the midpoint would round inwards here, leaving an end point out.
  std::vector<double> rows;
  for (int i = 0; i <= 60; ++i) {
    const double t = 0.1 + 0.6 * i / 60;
    rows.insert(rows.end(), {i == 60 ? 0.7 : t, t, std::sin(5.0 * t)});
  }
  // An enlargement that is negative or not finite widens nothing.
  for (const double enlargement : {0.0, 0.2, -0.5, kNaN, kInf, -kInf}) {
    SCOPED_TRACE(enlargement);
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(0.001, 61, rows.data());
    fitter.SetEnlargement(enlargement);
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    const FittedCurve curve = ReadCurve(fitter, 2);
    if (enlargement != 0.2) {
      EXPECT_EQ(curve.basis.Min(), 0.1);
      EXPECT_EQ(curve.basis.Max(), 0.7);
    } else {
      EXPECT_NEAR(curve.basis.Min(), 0.04, 1e-15);
      EXPECT_NEAR(curve.basis.Max(), 0.76, 1e-15);
    }
    EXPECT_EQ(CountBeyond(curve, rows, 2, fitter.GetTolerance(0)), 0);
  }
}

TEST(CurveFitter, ACallbackThatThrowsLeavesAUsableFitter) {
  const std::vector<double> rows = Wave(60);
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.01, 60, rows.data());
  struct Host {
    int throws = 1;
    int queries = 0;
  } host;
  fitter.SetCallback(
      [](void* user, int code, const void*) -> int {
        auto& h = *static_cast<Host*>(user);
        if (code != kCurveQueryContinue) return 1;
        ++h.queries;
        if (h.throws-- > 0) throw std::runtime_error("stop");
        return 1;
      },
      &host);
  EXPECT_THROW(fitter.Fit(), std::runtime_error);
  // The second fit reaches the host's callback itself, not a frame of the first.
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_GT(host.queries, 1);
}

// End conditions.

// The curvature vector of a plane or space curve from its first two derivatives.
std::vector<double> CurvatureVector(const std::vector<double>& d1, const std::vector<double>& d2) {
  double speed = 0.0;
  double along = 0.0;
  for (size_t c = 0; c < d1.size(); ++c) speed += d1[c] * d1[c], along += d1[c] * d2[c];
  std::vector<double> k(d1.size());
  for (size_t c = 0; c < d1.size(); ++c) k[c] = (d2[c] - along / speed * d1[c]) / speed;
  return k;
}

double Sine(const std::vector<double>& a, const std::vector<double>& b) {
  // |a x b| / (|a| |b|) in the plane or in space.
  std::vector<double> a3 = a;
  std::vector<double> b3 = b;
  a3.resize(3, 0.0);
  b3.resize(3, 0.0);
  const double x = a3[1] * b3[2] - a3[2] * b3[1];
  const double y = a3[2] * b3[0] - a3[0] * b3[2];
  const double z = a3[0] * b3[1] - a3[1] * b3[0];
  const double norm = [](const std::vector<double>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }(a3) * [](const std::vector<double>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }(b3);
  return std::sqrt(x * x + y * y + z * z) / norm;
}

struct FullEnds {
  std::string name;
  unsigned degree;
  double tolerance;
  std::vector<double> knots;   // given through SetKnotVector when not empty
  double tangentLength = 1.0;  // of the start tangent; the end tangent has its reciprocal
  double scale = 1.0;          // of the wave's coordinates and of the end points
};

TEST(CurveFitter, MeetsPointTangentAndCurvatureAtBothEnds) {
  const std::vector<double> wave = Wave(200, 1.0, 0.0);
  // The wave's own end conditions: y = sin x, with curvature vector y'' (-y', 1) / (1 + y'^2)^2.
  const auto curvature = [](double x) {
    const double slope = std::cos(x);
    const double factor = -std::sin(x) / std::pow(1.0 + slope * slope, 2);
    return std::vector<double>{-factor * slope, factor};
  };
  const double origin[2] = {0.0, 0.0};
  const double startTangent[2] = {1.0, 1.0};
  const std::vector<double> startBend = curvature(0.0);
  const double finish[2] = {6.0, std::sin(6.0)};
  const double endTangent[2] = {1.0, std::cos(6.0)};
  const std::vector<double> endBend = curvature(6.0);
  // At degree 2 the refit keeps the first and last span of the first fit as they are, so the
  // ends are given short spans.
  const std::vector<FullEnds> cases = {
      {"degree 2",
       2,
       0.003,
       {0, 0, 0, 0.05, 0.15, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 5.85, 5.95, 6, 6, 6}},
      {"degree 3", 3, 0.003, {}},
      {"degree 5", 5, 0.003, {}},
      {"tangents whose lengths under- and overflow their squares", 3, 0.003, {}, 1e-200},
      {"coordinates near 1e8, whose squares lose the tangent's digits", 3, 0.003, {}, 1.0, 1e8},
  };
  // Scales the coordinates of rows (t, x, y), not their parameters.
  const auto scaled = [](std::vector<double> data, double scale) {
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 3 != 0) data[i] *= scale;
    }
    return data;
  };
  for (const FullEnds& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> rows = scaled(wave, c.scale);
    const double start[2] = {c.scale * origin[0], c.scale * origin[1]};
    const double end[2] = {c.scale * finish[0], c.scale * finish[1]};
    const std::vector<double> startCurvature = {startBend[0] / c.scale, startBend[1] / c.scale};
    const std::vector<double> endCurvature = {endBend[0] / c.scale, endBend[1] / c.scale};
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(c.scale * c.tolerance, 200, rows.data());
    fitter.SetDegree(c.degree);
    if (!c.knots.empty()) {
      fitter.SetKnotVector(static_cast<unsigned>(c.knots.size()), c.knots.data());
    }
    const double scaledStart[2] = {c.tangentLength * startTangent[0],
                                   c.tangentLength * startTangent[1]};
    const double scaledEnd[2] = {endTangent[0] / c.tangentLength, endTangent[1] / c.tangentLength};
    fitter.SetStartPoint(start);
    fitter.SetStartTangent(scaledStart);
    fitter.SetStartCurvature(startCurvature.data());
    fitter.SetEndPoint(end);
    fitter.SetEndTangent(scaledEnd);
    fitter.SetEndCurvature(endCurvature.data());
    const unsigned given = std::max<unsigned>(7, fitter.GetNrCtrlPoints());
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
      const FittedCurve curve = ReadCurve(fitter, 2);
      EXPECT_GT(fitter.GetNrCtrlPoints(), given);  // knots were inserted
      EXPECT_EQ(CountBeyond(curve, rows, 2, fitter.GetTolerance(0)), 0);
      const double a = curve.basis.Min();
      const double b = curve.basis.Max();
      const auto near = [](const std::vector<double>& x, const double* y, double tolerance) {
        EXPECT_NEAR(x[0], y[0], tolerance);
        EXPECT_NEAR(x[1], y[1], tolerance);
      };
      near(curve.At(a), start, 1e-12 * c.scale);
      near(curve.At(b), end, 1e-12 * c.scale);
      EXPECT_LT(Sine(curve.At(a, 1), {startTangent[0], startTangent[1]}), 1e-9);
      EXPECT_LT(Sine(curve.At(b, 1), {endTangent[0], endTangent[1]}), 1e-9);
      near(CurvatureVector(curve.At(a, 1), curve.At(a, 2)), startCurvature.data(), 1e-7 / c.scale);
      near(CurvatureVector(curve.At(b, 1), curve.At(b, 2)), endCurvature.data(), 1e-7 / c.scale);
      // A second fit after more points keeps every condition.
      const std::vector<double> more = scaled(Wave(31, 1.0, 0.0), c.scale);
      fitter.AddPointGroup(c.scale * c.tolerance, 31, more.data());
    }
  }
}

TEST(CurveFitter, EndPointsHoldWhenPointsComeBetweenFits) {
  // End points alone ask for no more control points than the default, which therefore stays
  // unset; the knots inserted by the first fit must not leave the flats of the second one with a
  // count that the recount of the new points then changes.
  const std::vector<double> rows = Wave(200);
  const double start[2] = {0.0, 0.0};
  const double end[2] = {6.0, std::sin(6.0)};
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.003, 200, rows.data());
  fitter.SetStartPoint(start);
  fitter.SetEndPoint(end);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    const FittedCurve curve = ReadCurve(fitter, 2);
    const std::vector<double> a = curve.At(curve.basis.Min());
    const std::vector<double> b = curve.At(curve.basis.Max());
    EXPECT_NEAR(a[0], start[0], 1e-12);
    EXPECT_NEAR(a[1], start[1], 1e-12);
    EXPECT_NEAR(b[0], end[0], 1e-12);
    EXPECT_NEAR(b[1], end[1], 1e-12);
    const std::vector<double> more = Wave(31);
    fitter.AddPointGroup(0.003, 31, more.data());
  }
}

TEST(CurveFitter, EndConditionsInsertTheControlPointsTheyNeedIntoKnotsOnceGiven) {
  // All six planar conditions need seven control points. A caller who ever gave knots keeps the
  // knots in force and gets knots inserted evenly between them, even where a count has spaced
  // them anew since; else the knots are spaced evenly for seven.
  struct Case {
    std::string name;
    std::function<void(PlanarCurveFitter&)> shape;
    std::vector<double> knots;  // when the fit begins
  };
  const std::vector<double> twelve = {0, 0, 0, 0, 1, 2, 3, 4, 6, 6, 6, 6};
  const std::vector<Case> cases = {
      {"five control points over given knots",
       [](PlanarCurveFitter& f) {
         const double knots[] = {0, 0, 0, 0, 3, 6, 6, 6, 6};
         f.SetKnotVector(9, knots);
       },
       {0, 0, 0, 0, 1.5, 3, 4.5, 6, 6, 6, 6}},
      {"given knots spaced anew for four control points",
       [&](PlanarCurveFitter& f) {
         f.SetKnotVector(12, twelve.data());
         f.SetDegree(2);
         f.SetNrCtrlPoints(4);
       },
       {0, 0, 0, 1, 2, 3, 4.5, 6, 6, 6}},
      {"no knots given",
       [](PlanarCurveFitter& f) {
         f.SetDegree(2);
         f.SetNrCtrlPoints(4);
       },
       {0, 0, 0, 1.2, 2.4, 3.6, 4.8, 6, 6, 6}},
  };
  const std::vector<double> rows = Wave(60);
  const double start[2] = {0.0, 0.0};
  const double end[2] = {6.0, std::sin(6.0)};
  const double tangent[2] = {1.0, 1.0};
  const double bend[2] = {0.0, -0.1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(0.01, 60, rows.data());
    c.shape(fitter);
    fitter.SetStartPoint(start);
    fitter.SetStartTangent(tangent);
    fitter.SetStartCurvature(bend);
    fitter.SetEndPoint(end);
    fitter.SetEndTangent(tangent);
    fitter.SetEndCurvature(bend);
    // Stopped at the first query, the fit shows the knots that it started from.
    Recorder recorder;
    recorder.answerToQuery = 0;
    fitter.SetCallback(Recorder::Record, &recorder);
    ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Cancelled);
    std::vector<double> knots(fitter.GetNrKnots());
    fitter.GetKnotVector(knots.data());
    EXPECT_THAT(knots, testing::Pointwise(testing::DoubleNear(1e-12), c.knots));
  }
}

TEST(CurveFitter, AFullStartAlsoRefinesACurvatureAloneAtTheEnd) {
  // Both ends are refined, so three control points at each end are fixed and at least one more
  // stays free: five control points would not do. A curvature alone, without point and tangent,
  // is only drawn towards: the last control point stays free.
  const std::vector<double> rows = Wave(200, 1.0, 0.0);
  const double start[2] = {0.0, 0.0};
  const double startTangent[2] = {1.0, 1.0};
  const double startCurvature[2] = {0.0, 0.0};  // y = sin x is straight at 0
  const double slope = std::cos(6.0);
  const double factor = -std::sin(6.0) / std::pow(1.0 + slope * slope, 2);
  const double endCurvature[2] = {-factor * slope, factor};
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.003, 200, rows.data());
  fitter.SetNrCtrlPoints(5);
  fitter.SetStartPoint(start);
  fitter.SetStartTangent(startTangent);
  fitter.SetStartCurvature(startCurvature);
  fitter.SetEndCurvature(endCurvature);
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_GE(fitter.GetNrCtrlPoints(), 7u);
  const FittedCurve curve = ReadCurve(fitter, 2);
  EXPECT_EQ(CountBeyond(curve, rows, 2, fitter.GetTolerance(0)), 0);
  const double a = curve.basis.Min();
  const double b = curve.basis.Max();
  const std::vector<double> begin = curve.At(a);
  EXPECT_NEAR(begin[0], 0.0, 1e-12);
  EXPECT_NEAR(begin[1], 0.0, 1e-12);
  EXPECT_LT(Sine(curve.At(a, 1), {1.0, 1.0}), 1e-9);
  const std::vector<double> k0 = CurvatureVector(curve.At(a, 1), curve.At(a, 2));
  const std::vector<double> k1 = CurvatureVector(curve.At(b, 1), curve.At(b, 2));
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(k0[c], startCurvature[c], 1e-7);
    EXPECT_NEAR(k1[c], endCurvature[c], 0.02);
  }
}

TEST(CurveFitter, AnEndCurvatureThatTheRefitCannotMeetIsNoFit) {
  // At degree 2 the refit keeps the end spans of the first fit, which this curvature, against the
  // wave's own, bends away from the points.
  const std::vector<double> rows = Wave(200, 1.0, 0.0);
  const double end[2] = {6.0, std::sin(6.0)};
  const double endTangent[2] = {1.0, std::cos(6.0)};
  const double endCurvature[2] = {0.2 * std::cos(6.0), -0.2};
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.01, 200, rows.data());
  fitter.SetDegree(2);
  fitter.SetEndPoint(end);
  fitter.SetEndTangent(endTangent);
  fitter.SetEndCurvature(endCurvature);
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::RefitFailed);
}

TEST(CurveFitter, MeetsATangentPlaneInSpace) {
  std::vector<double> rows;
  for (int i = 0; i < 150; ++i) {
    const double t = 4.0 * i / 149;
    rows.insert(rows.end(), {t, std::cos(t), std::sin(t), 0.3 * t});
  }
  const double normal[3] = {0.0, 0.3, -1.0};
  // Only the normal's direction counts, also where its length under- or overflows its square,
  // and far from the origin, in coordinates near 1e8, the plane keeps its digits.
  struct PlaneCase {
    bool withCurvature;
    double length;  // of the normal
    double scale;   // the coordinates are scale * (x + shift)
    double shift;
  };
  const std::vector<PlaneCase> cases = {
      {false, 1.0, 1.0, 0.0},   {true, 1.0, 1.0, 0.0},  {true, 1e-200, 1.0, 0.0},
      {false, 1e200, 1.0, 0.0}, {false, 1.0, 1e8, 1.0},
  };
  for (const auto& [withCurvature, length, scale, shift] : cases) {
    SCOPED_TRACE(testing::Message() << withCurvature << " " << length << " " << scale);
    std::vector<double> data = rows;
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 4 != 0) data[i] = scale * (data[i] + shift);
    }
    const double start[3] = {scale * (1.0 + shift), scale * shift, scale * shift};
    SpatialCurveFitter fitter;
    fitter.AddPointGroup(0.01 * scale, 150, data.data());
    fitter.SetStartPoint(start);
    const double scaled[3] = {length * normal[0], length * normal[1], length * normal[2]};
    fitter.SetStartTangentPlane(scaled);
    const double curvature[3] = {-0.9 / scale, 0.0, 0.0};
    if (withCurvature) fitter.SetStartCurvature(curvature);
    ASSERT_EQ(fitter.Fit(), SpatialCurveFitter::Fitted);
    const FittedCurve curve = ReadCurve(fitter, 3);
    const double a = curve.basis.Min();
    const std::vector<double> tangent = curve.At(a, 1);
    const double speed =
        std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2]);
    EXPECT_NEAR((tangent[0] * normal[0] + tangent[1] * normal[1] + tangent[2] * normal[2]) / speed,
                0.0, 1e-10);
    if (withCurvature) {
      const std::vector<double> k = CurvatureVector(tangent, curve.At(a, 2));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(k[c], curvature[c], 1e-7 / scale);
    }
  }
}

TEST(CurveFitter, AClosedCurveIgnoresTheEndConditionsOfEarlierFits) {
  std::vector<double> rows;
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0;
    rows.insert(rows.end(), {t, std::cos(2 * kPi * t), std::sin(2 * kPi * t)});
  }
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.005, 101, rows.data());
  const double start[2] = {1.2, 0.0};
  const double tangent[2] = {1.0, 1.0};
  fitter.SetStartPoint(start);
  fitter.SetStartTangent(tangent);
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_NEAR(ReadCurve(fitter, 2).At(0.0)[0], 1.2, 1e-12);
  // As many control points as the open curve had, so that its flats would fit the closed one. The
  // open curve left a gap in the parameters where it ran out to the start point; on the closed
  // curve that gap, which no point holds, folds back on itself, so the points start afresh.
  fitter.SetNrCtrlPoints(fitter.GetNrCtrlPoints());
  fitter.SetClosed(true);
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  ASSERT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  const FittedCurve curve = ReadCurve(fitter, 2);
  EXPECT_EQ(CountBeyond(curve, rows, 2, fitter.GetTolerance(0)), 0);
  // Nothing holds a control point at the start point any longer.
  for (size_t i = 0; i < curve.controlPoints.size(); i += 2) {
    EXPECT_FALSE(curve.controlPoints[i] == start[0] && curve.controlPoints[i + 1] == start[1]) << i;
  }
}

// The fit loop.

TEST(CurveFitter, ARelaxedFitIsAFreshFitAtTheRelaxedTolerance) {
  // A wave drawn out along x, so that projections onto the first, coarse curves stay on their
  // stretch of it; twelve control points meet its noise only after several relaxations.
  std::vector<double> rows;
  for (int i = 0; i < 300; ++i) {
    const double t = 100.0 + 100.0 * i / 299;
    rows.insert(rows.end(), {t, t / 5.0, std::sin(t / 5.0) + 0.01 * std::sin(91.0 * i)});
  }
  const auto setUp = [&](PlanarCurveFitter& f, double tolerance) {
    f.AddPointGroup(tolerance, 300, rows.data());
    f.SetOutlierPercentage(0.0);
    f.SetMaxNrCtrlPoints(12);
  };
  PlanarCurveFitter relaxed;
  setUp(relaxed, 1e-4);
  relaxed.SetToleranceMultiplicator(4.0);
  relaxed.SetToleranceLimit(1.0);
  ASSERT_EQ(relaxed.Fit(), PlanarCurveFitter::Fitted);
  const double tolerance = relaxed.GetTolerance(0);
  EXPECT_GE(tolerance, 4.0 * 1e-4);  // relaxed at least once

  PlanarCurveFitter fresh;
  setUp(fresh, tolerance);
  ASSERT_EQ(fresh.Fit(), PlanarCurveFitter::Fitted);
  const FittedCurve a = ReadCurve(relaxed, 2);
  const FittedCurve b = ReadCurve(fresh, 2);
  EXPECT_EQ(a.basis.knots, b.basis.knots);
  EXPECT_EQ(a.controlPoints, b.controlPoints);
  EXPECT_EQ(a.basis.knots.front(), 100.0);
  EXPECT_EQ(a.basis.knots.back(), 200.0);
  // The retries did not make the knots the caller's: a new degree builds new ones for both.
  relaxed.SetDegree(2);
  fresh.SetDegree(2);
  EXPECT_EQ(relaxed.GetNrKnots(), fresh.GetNrKnots());
  EXPECT_EQ(relaxed.GetNrCtrlPoints(), 3u);
}

// A relaxation serves the fit that made it: the next fit asks for the tolerances given again, and
// fits as a fresh fitter does.
TEST(CurveFitter, AFitAfterARelaxedOneStartsFromTheGivenTolerances) {
  std::vector<double> rows;
  for (int i = 0; i < 300; ++i) {
    const double t = 100.0 + 100.0 * i / 299;
    rows.insert(rows.end(), {t, t / 5.0, std::sin(t / 5.0) + 0.01 * std::sin(91.0 * i)});
  }
  const auto setUp = [&](PlanarCurveFitter& f, unsigned most) {
    f.AddPointGroup(1e-4, 300, rows.data());
    f.SetOutlierPercentage(0.0);
    f.SetToleranceMultiplicator(4.0);
    f.SetToleranceLimit(1.0);
    f.SetMaxNrCtrlPoints(most);
  };
  PlanarCurveFitter relaxed;
  setUp(relaxed, 12);
  ASSERT_EQ(relaxed.Fit(), PlanarCurveFitter::Fitted);
  ASSERT_GT(relaxed.GetTolerance(0), 1e-4);
  // Control points, knots and parameters from the start again, and room for many more.
  relaxed.SetMaxNrCtrlPoints(100);
  relaxed.SetNrCtrlPoints(4);
  relaxed.Parametrize(PlanarCurveFitter::ChordLength);
  ASSERT_EQ(relaxed.Fit(), PlanarCurveFitter::Fitted);

  PlanarCurveFitter fresh;
  setUp(fresh, 100);
  fresh.Parametrize(PlanarCurveFitter::ChordLength);
  ASSERT_EQ(fresh.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_EQ(relaxed.GetTolerance(0), fresh.GetTolerance(0));
  const FittedCurve a = ReadCurve(relaxed, 2);
  const FittedCurve b = ReadCurve(fresh, 2);
  EXPECT_EQ(a.basis.knots, b.basis.knots);
  EXPECT_EQ(a.controlPoints, b.controlPoints);
}

TEST(CurveFitter, ALimitStopsTheRelaxation) {
  const std::vector<double> rows = Wave(200, 1.0, 0.05);
  PlanarCurveFitter fitter;
  fitter.AddPointGroup(0.3e-3, 200, rows.data());
  fitter.SetOutlierPercentage(0.0);
  fitter.SetMaxNrCtrlPoints(6);
  fitter.SetToleranceMultiplicator(2.0);
  fitter.SetToleranceLimit(1e-3);
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::FitFailed);
  // The product that passed the limit.
  EXPECT_DOUBLE_EQ(fitter.GetTolerance(0), 1.2e-3);
  fitter.SetToleranceMultiplicator(1.0);
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::FitFailed);
  EXPECT_EQ(fitter.GetToleranceLimit(), 0.0);
}

TEST(CurveFitter, ARelaxationLoosensTheGroupsThatKeepTheFitFromConverging) {
  // 200 exact points of 0.2 sin x over [0, 10] at tolerance 0.01, with room for 6 control points,
  // a multiplicator of 3 and a limit of 10. At 0.03 the group lies within its allowance, but an end
  // record does not: a relaxation that read the allowance alone loosened nothing there, and the fit
  // failed where convergence asked for more.
  std::vector<double> rows;
  for (int i = 0; i < 200; ++i) {
    const double x = 10.0 * i / 199;
    rows.insert(rows.end(), {0.0, x, 0.2 * std::sin(x)});
  }
  for (const auto term : {PlanarCurveFitter::NoSmoothness, PlanarCurveFitter::Oscillation}) {
    SCOPED_TRACE(term == PlanarCurveFitter::NoSmoothness ? "no term" : "oscillation");
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(0.01, 200, rows.data());
    fitter.Parametrize(PlanarCurveFitter::ChordLength);
    fitter.SetSmoothnessFunctional(term);
    fitter.SetMaxNrCtrlPoints(6);
    fitter.SetToleranceMultiplicator(3.0);
    fitter.SetToleranceLimit(10.0);
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
    EXPECT_GT(fitter.GetTolerance(0), 0.03);
  }
  // The spiked outline at 0.5 without a term, a multiplicator of 2 and a limit of 100: within its
  // allowance, its ends its own, the curve strays between two points at a tip, which only a
  // looser tolerance lets it meet; judged by the allowance and the ends alone, no group was
  // loosened and the fit failed at 0.5.
  const std::vector<double> spiked = SpikedOutline();
  PlanarCurveFitter fitter;
  fitter.SetClosed(true);
  fitter.AddPointGroup(0.5, static_cast<unsigned>(spiked.size() / 3), spiked.data());
  fitter.Parametrize(PlanarCurveFitter::ChordLength);
  fitter.SetMaxNrCtrlPoints(600);
  fitter.SetToleranceMultiplicator(2.0);
  fitter.SetToleranceLimit(100.0);
  EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_GT(fitter.GetTolerance(0), 0.5);
}

TEST(CurveFitter, OnlyAFiniteGrowthOfATolerancePerAttemptIsARelaxation) {
  // A fit that no tolerance within reach of the multiplicator can save: each row says how many
  // attempts the fit loop makes before it gives up.
  struct Case {
    const char* name;
    double multiplicator;
    double limit;
    int attempts;
  };
  const std::vector<Case> cases = {
      {"a NaN multiplicator", kNaN, kInf, 1},
      {"a NaN limit", 2.0, kNaN, 1},
      {"an infinite multiplicator", kInf, kInf, 1},
      {"growth by ten, up to the limit", 10.0, 1.5e-6, 4},
      {"a multiplicator just above 1, which would retry almost without end", 1.0001, 1.0, 1001},
  };
  const std::vector<double> rows = Wave(200, 1.0, 0.05);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarCurveFitter fitter;
    fitter.AddPointGroup(1e-9, 200, rows.data());
    fitter.SetOutlierPercentage(0.0);
    fitter.SetMaxNrCtrlPoints(6);
    fitter.SetToleranceMultiplicator(c.multiplicator);
    fitter.SetToleranceLimit(c.limit);
    Recorder recorder;
    fitter.SetCallback(Recorder::Record, &recorder);
    EXPECT_EQ(fitter.Fit(), PlanarCurveFitter::FitFailed);
    const std::regex attempt("\\b0\\b");
    const auto begun =
        std::distance(std::sregex_iterator(recorder.codes.begin(), recorder.codes.end(), attempt),
                      std::sregex_iterator());
    EXPECT_EQ(begun, c.attempts);
  }
}

// The three classes.

// Each class fits the same points alike, whatever the dimension of its points is fixed at. The
// end records of the sine, on chord lengths, are brought to the ends by a stretch that once read
// no coordinate of a point of run-time dimension: there the general class took 10 control points
// where the others took 9.
TEST(CurveFitter, TheThreeClassesAgree) {
  std::vector<double> sine;
  for (int i = 0; i < 200; ++i) {
    const double x = 10.0 * i / 199;
    sine.insert(sine.end(), {0.0, x, 0.2 * std::sin(x)});
  }
  struct Case {
    std::string name;
    std::vector<double> plane;
    double tolerance;
    PlanarCurveFitter::SMF smoothness;
    PlanarCurveFitter::PMT parametrization;
  };
  const std::vector<Case> cases = {
      {"wave", Wave(120, 1.0, 0.01), 0.005, PlanarCurveFitter::Arc,
       PlanarCurveFitter::KeepParameters},
      {"sine on chord lengths", sine, 0.01, PlanarCurveFitter::NoSmoothness,
       PlanarCurveFitter::ChordLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double>& plane = c.plane;
    const auto count = static_cast<unsigned>(plane.size() / 3);
    std::vector<double> space;
    for (size_t i = 0; i < plane.size(); i += 3) {
      space.insert(space.end(), {plane[i], plane[i + 1], plane[i + 2], 0.0});
    }
    GeneralCurveFitter general(2);
    PlanarCurveFitter planar;
    SpatialCurveFitter spatial;
    general.AddPointGroup(c.tolerance, count, plane.data());
    planar.AddPointGroup(c.tolerance, count, plane.data());
    spatial.AddPointGroup(c.tolerance, count, space.data());
    general.SetSmoothnessFunctional(static_cast<GeneralCurveFitter::SMF>(c.smoothness));
    planar.SetSmoothnessFunctional(c.smoothness);
    spatial.SetSmoothnessFunctional(static_cast<SpatialCurveFitter::SMF>(c.smoothness));
    general.Parametrize(static_cast<GeneralCurveFitter::PMT>(c.parametrization));
    planar.Parametrize(c.parametrization);
    spatial.Parametrize(static_cast<SpatialCurveFitter::PMT>(c.parametrization));
    ASSERT_EQ(general.Fit(), GeneralCurveFitter::Fitted);
    ASSERT_EQ(planar.Fit(), PlanarCurveFitter::Fitted);
    ASSERT_EQ(spatial.Fit(), SpatialCurveFitter::Fitted);
    const FittedCurve g = ReadCurve(general, 2);
    const FittedCurve p = ReadCurve(planar, 2);
    const FittedCurve s = ReadCurve(spatial, 3);
    EXPECT_EQ(g.basis.knots, p.basis.knots);
    EXPECT_EQ(s.basis.knots, p.basis.knots);
    ASSERT_EQ(g.controlPoints.size(), p.controlPoints.size());
    ASSERT_EQ(s.controlPoints.size() / 3, p.controlPoints.size() / 2);
    for (size_t i = 0; i < p.controlPoints.size() / 2; ++i) {
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(g.controlPoints[2 * i + k], p.controlPoints[2 * i + k], 1e-9);
        EXPECT_NEAR(s.controlPoints[3 * i + k], p.controlPoints[2 * i + k], 1e-9);
      }
      EXPECT_EQ(s.controlPoints[3 * i + 2], 0.0);
    }
  }
  EXPECT_EQ(GeneralCurveFitter(2).Dim(), 2u);
}

TEST(CurveFitter, CopiesShareTheFitButNotTheirChoices) {
  const std::vector<double> rows = Wave(80);
  PlanarCurveFitter a;
  a.AddPointGroup(0.01, 80, rows.data());
  a.SetOptimizeParameters(false);
  PlanarCurveFitter b;
  b.SetDegree(2);
  b = a;
  EXPECT_EQ(b.GetDegree(), 3u);
  b.Parametrize(PlanarCurveFitter::ChordLength);
  ASSERT_EQ(a.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_EQ(b.GetParameter(5), rows[15]);  // a kept the given parameters
  ASSERT_EQ(b.Fit(), PlanarCurveFitter::Fitted);
  EXPECT_EQ(a.GetParameter(0), 0.0);
  EXPECT_EQ(a.GetNrKnots(), b.GetNrKnots());
  {
    PlanarCurveFitter c(a);
    c.SetClosed(true);
  }
  EXPECT_TRUE(a.GetClosed());
}

TEST(CurveFitter, StartsWithItsDefaults) {
  PlanarCurveFitter fitter;
  EXPECT_EQ(fitter.GetDegree(), 3u);
  EXPECT_EQ(fitter.GetNrCtrlPoints(), 4u);
  EXPECT_EQ(fitter.GetMaxNrCtrlPoints(), 100u);
  EXPECT_FALSE(fitter.GetClosed());
  EXPECT_EQ(fitter.GetEnlargement(), 0.0);
  EXPECT_EQ(fitter.GetOutlierPercentage(), 0.5);
  EXPECT_TRUE(fitter.GetOptimizeParameters());
  EXPECT_EQ(fitter.GetToleranceMultiplicator(), 3.0);
  EXPECT_EQ(fitter.GetToleranceLimit(), 0.0);
  EXPECT_EQ(fitter.GetNrKnots(), 8u);
  const double knots[] = {3, 1, 2, 0, 4};
  fitter.SetClosed(true);
  fitter.SetKnotVector(5, knots);
  EXPECT_FALSE(fitter.GetClosed());
  std::vector<double> out(fitter.GetNrKnots());
  fitter.GetKnotVector(out.data());
  EXPECT_EQ(out, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(fitter.GetNrCtrlPoints(), 1u);
}

}  // namespace
}  // namespace knotfit::test
