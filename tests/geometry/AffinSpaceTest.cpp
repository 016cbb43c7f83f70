#include "geometry/AffinSpace.h"
#include "geometry/GeometryChecks.h"

namespace knotfit::test {
namespace {

using testing::ElementsAre;

template <int N>
AffinSpace<N> Flat(int grade, const std::vector<double>& coefficients) {
  return AffinSpace<N>(grade, coefficients);
}

/// Expects equal grades and coefficients that are proportional and not all zero.
template <int N>
void ExpectSameFlat(const AffinSpace<N>& actual, const AffinSpace<N>& expected) {
  ASSERT_EQ(actual.Grade(), expected.Grade());
  Vector<0> a(actual.Coefficients());
  Vector<0> b(expected.Coefficients());
  a /= std::copysign(a.Norm(2), a.Dot(b));
  EXPECT_THAT(Values(a), IsNear(b / b.Norm(2), 1e-11));
}

/// The determinant of the homogeneous `points` from `row` on, in the columns of `code`.
template <int N>
double Minor(const std::vector<Point<N>>& points, unsigned code, unsigned row = 0) {
  if (row == points.size()) return 1.0;
  double sum = 0.0;
  double sign = 1.0;
  for (int j = 0; j <= N; ++j) {
    if ((code >> j & 1) == 0) continue;
    sum += sign * (j == 0 ? 1.0 : points[row][j - 1]) * Minor(points, code ^ 1U << j, row + 1);
    sign = -sign;
  }
  return sum;
}

/// Laws that hold for random points in general position, of every number from 1 to N + 1.
template <class Dimension>
class FlatLaws : public testing::Test {
 protected:
  static constexpr int N = Dimension::value;

  FlatLaws() {
    std::mt19937 random(N);
    for (int i = 0; i < 5 * (N + 1); ++i) {
      auto& points = pointSets_.emplace_back(i % (N + 1) + 1);
      for (Point<N>& point : points) point = RandomPoint<N>(random, N, 3.0);
    }
    shift_ = Vector<N>(RandomPoint<N>(random));
  }

  std::vector<std::vector<Point<N>>> pointSets_;
  Vector<N> shift_;
};

using Dimensions = testing::Types<std::integral_constant<int, 2>, std::integral_constant<int, 3>,
                                  std::integral_constant<int, 6>>;
TYPED_TEST_SUITE(FlatLaws, Dimensions, );

TYPED_TEST(FlatLaws, JoinGivesTheMinorsScaledByAPowerOfTwo) {
  constexpr int N = TypeParam::value;
  for (const auto& points : this->pointSets_) {
    std::vector<double> minors;
    for (unsigned code = 0; code < 2U << N; ++code) {
      if (std::popcount(code) == std::ssize(points)) minors.push_back(Minor(points, code));
    }
    Vector<0> expected(minors);
    expected /= std::exp2(std::floor(std::log2(expected.Norm(1))));
    for (auto cut = points.begin(); cut != points.end(); ++cut) {
      const auto flat =
          Join(FlatThrough<N>({points.begin(), cut}), FlatThrough<N>({cut, points.end()}));
      EXPECT_THAT(Values(flat.Coefficients()), IsNear(expected, 1e-11));
    }
  }
}

TYPED_TEST(FlatLaws, TranslationMovesTheSpanningPoints) {
  for (auto points : this->pointSets_) {
    const auto flat = FlatThrough(points);
    for (auto& point : points) point += this->shift_;
    ExpectSameFlat(flat + this->shift_, FlatThrough(points));
    ExpectSameFlat(FlatThrough(points) -= this->shift_, flat);
    auto scaled = flat;
    EXPECT_EQ(Values(scaled.AddScaled(-2.5, this->shift_).Coefficients()),
              Values((flat + -2.5 * this->shift_).Coefficients()));
  }
}

TYPED_TEST(FlatLaws, OrthonormalFrameSpansTheFlat) {
  constexpr int N = TypeParam::value;
  Point<N> base;
  std::vector<Vector<N>> directions;
  for (const auto& points : this->pointSets_) {
    const auto flat = FlatThrough(points);
    std::vector<Point<N>> frame = {flat.DecomposeOrthonormal(base, directions)};
    for (const auto& u : directions) {
      frame.push_back(base + u);
      for (const auto& v : directions) EXPECT_NEAR(u.Dot(v), &u == &v ? 1.0 : 0.0, 1e-14);
    }
    ExpectSameFlat(FlatThrough(frame), flat);
  }
}

TYPED_TEST(FlatLaws, ParallelFlatsCombineToTheOneBetweenWhateverTheirSigns) {
  for (const auto& points : this->pointSets_) {
    const auto flat = FlatThrough(points);
    for (const double divisor : {1.0, -1.0, 0.3, -7.0}) {
      for (const double t : {0.0, 0.25, 0.5, 1.0}) {
        auto parallel = flat + this->shift_;
        parallel /= divisor;
        ExpectSameFlat(AffinComb(flat, t, parallel), flat + t * this->shift_);
        ExpectSameFlat(AffinComb(parallel, 1.0 - t, flat), flat + t * this->shift_);
      }
    }
  }
}

TEST(AffinSpace, DecompositionPivotsOnTheLargestCoefficient) {
  const struct {
    AffinSpace<3> flat;
    Point<3> base;
    std::vector<Vector<3>> directions;
  } cases[] = {
      {Flat<3>(2, {0, 1, 2, 3, 4, 5}).Reset(), {0, 0, 0}, {{1, 0, 0}}},
      {FlatThrough<3>({{5, 3, 2}, {5.3, 4, 2.5}}), {4.1, 0, 0.5}, {{0.3, 1, 0.5}}},
      {Flat<3>(3, {0.25, -0.25, 0.25, 0.25}), {0, 0, 1}, {{1, 0, -1}, {0, 1, -1}}},
      {Flat<3>(4, {-1}), {0, 0, 0}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
      {AffinSpace<3>(Point<3>(1e20, 0, 0)), {1e20, 0, 0}, {}},
  };
  Point<3> base;
  std::vector<Vector<3>> directions;
  for (const auto& expected : cases) {
    EXPECT_THAT(Values(expected.flat.Decompose(base, directions)), IsNear(expected.base));
    ASSERT_EQ(directions.size(), expected.directions.size());
    for (size_t i = 0; i < directions.size(); ++i) {
      EXPECT_THAT(Values(directions[i]), IsNear(Vector<3>(expected.directions[i]).Normalize(2)));
    }
  }
}

TEST(AffinSpace, EmptyAndDegenerateFlatsHaveNoBasePoint) {
  const auto line = FlatThrough<2>({{0, 0}, {1, 2}});
  for (const auto& flat : {AffinSpace<2>(), AffinSpace<2>(Point<2>(UndefinedValue, 1)),
                           FlatThrough<2>({{3, 5}, {3, 5}}), Join(line, line)}) {
    Point<2> base;
    std::vector<Vector<2>> directions(1);
    EXPECT_TRUE(std::isnan(flat.Decompose(base, directions)[0]));
    EXPECT_TRUE(directions.empty());
  }
}

TEST(AffinSpace, CombinationCases) {
  const AffinSpace<3> empty;
  const AffinSpace<3> point(Point<3>(3, 5, 0));
  const auto axis = Flat<3>(2, {1, 0, 0, 0, 0, 0});
  const auto degenerate = Join(point, point);
  const struct {
    const char* name;
    AffinSpace<3> a, b, expected;
  } cases[] = {
      {"empty absorbs", empty, point, empty},
      {"even the whole space", Flat<3>(4, {1}), empty, empty},
      {"higher grade stays", axis, point, axis},
      {"higher grade wins", point, axis, axis},
      {"points", point, AffinSpace<3>(Point<3>(4, 7, 0)), Flat<3>(1, {0.125, 0.4375, 0.75, 0})},
      {"lines", axis, axis + Vector<3>(0, 2, 0), Flat<3>(2, {0.75, 0, -0.75, 0, 0, 0})},
      {"degenerate right", axis, degenerate, axis},
      {"degenerate left", degenerate, axis, degenerate},
  };
  for (const auto& [name, a, b, expected] : cases) {
    const auto result = AffinComb(a, 0.5, b);
    EXPECT_EQ(result.Grade(), expected.Grade()) << name;
    EXPECT_EQ(Values(result.Coefficients()), Values(expected.Coefficients())) << name;
  }
}

TEST(AffinSpace, LinesFarFromTheOriginCombineByTheirWeights) {
  const auto axis = Flat<2>(2, {1, 0, 0});
  Point<2> base;
  std::vector<Vector<2>> directions;
  AffinComb(axis + Vector<2>(0, 1e9), 0.5, axis + Vector<2>(0, 5e9)).Decompose(base, directions);
  EXPECT_DOUBLE_EQ(base[1], 3e9);
}

TEST(AffinSpace, RunTimeFlatsMoveAndCombineTheirPoints) {
  const AffinSpace<0> point(std::vector<PointH<0>>{{2, 2, 4}});
  const AffinSpace<0> line(std::vector<PointH<0>>{{1, 0, 0}, {1, 1, 0}});
  EXPECT_THAT(AffinComb(point, 0.5, AffinSpace<0>(Point<0>{3, 5})).Points(),
              ElementsAre(PointH<0>{0.25, 0.5, 0.875}));
  EXPECT_EQ(AffinComb(point, 0.0, line).Points(), line.Points());
  EXPECT_EQ(AffinComb(line, 1.0, point).Points(), line.Points());
  EXPECT_EQ(AffinComb(line, 0.0, {}).Grade(), 0);
  EXPECT_EQ(AffinComb({}, 1.0, line).Grade(), 0);
  EXPECT_THAT(AffinSpace<0>(point).Reset().Points(), ElementsAre(PointH<0>{1, 0, 0}));
  EXPECT_THAT(AffinSpace<0>(point).AddScaled(2.0, {1, 1}).Points(),
              ElementsAre(PointH<0>{0.125, 0.375, 0.5}));

  Point<0> base;
  std::vector<Vector<0>> directions(1);
  EXPECT_EQ(Frame({&point, {10, 20}, true}, base, directions), Point<0>({11, 22}));
  EXPECT_TRUE(directions.empty());
}

TEST(AffinSpaceDeathTest, RunTimeLinesAreNotHandled) {
  const AffinSpace<0> line(std::vector<PointH<0>>{{1, 0, 0}, {1, 1, 0}});
  Point<0> base;
  std::vector<Vector<0>> directions;
  EXPECT_DEATH(AffinComb(line, 0.5, line), "not handled yet");
  EXPECT_DEATH(line.Frame(base, directions), "not handled yet");
}

}  // namespace
}  // namespace knotfit::test
