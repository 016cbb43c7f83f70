#include <numeric>

#include "geometry/GeometryChecks.h"
#include "geometry/Point.h"

namespace knotfit::test {
namespace {

static_assert(sizeof(Point<3>) == 3 * sizeof(double) && std::is_trivially_copyable_v<Point<3>>);
static_assert(sizeof(Point<0>) <= 4 * sizeof(double));

template <int N>
void CheckArithmetic(int dimension) {
  SCOPED_TRACE(dimension);
  std::mt19937 random(1);
  const Point<N> a = RandomPoint<N>(random, dimension);
  const Point<N> b = RandomPoint<N>(random, dimension);
  const Vector<N> difference = a - b;
  double squaredDistance = 0.0;
  for (int i = 0; i < dimension; ++i) {
    EXPECT_EQ(difference[i], a[i] - b[i]);
    EXPECT_EQ((2.0 * a + b / 4.0 - difference)[i], 2.0 * a[i] + b[i] / 4.0 - difference[i]);
    EXPECT_EQ(Point<N>(a).AddScaled(0.3, b)[i], a[i] + 0.3 * b[i]);
    EXPECT_EQ(AffinComb(a, 0.3, b)[i], a[i] * (1.0 - 0.3) + b[i] * 0.3);
    squaredDistance += difference[i] * difference[i];
  }
  EXPECT_EQ(DistPow(a, b, 2), squaredDistance);
  EXPECT_EQ(difference.Dot(difference), squaredDistance);
  EXPECT_EQ(AffinComb(a, 1.0, b), b);
  EXPECT_EQ(Point<N>(PointH<N>(a) * -2.0), a);
}

TEST(Point, ArithmeticIsCoordinatewise) {
  CheckArithmetic<2>(2);
  CheckArithmetic<6>(6);
  for (const int dimension : {0, 1, 3, 4, 40}) CheckArithmetic<0>(dimension);
}

TEST(Point, RunTimeStorageSurvivesEveryChangeOfSize) {
  std::vector<double> values(9);
  std::iota(values.begin(), values.end(), 1.0);
  for (const int from : {0, 2, 3, 4, 9}) {
    for (const int to : {0, 2, 3, 4, 9}) {
      const Point<0> source(to, values.data());
      Point<0> copied(from, -1.0);
      Point<0> moved(from, -1.0);
      copied = source;
      copied = std::as_const(copied);
      moved = Point<0>(copied);
      copied.SetZero();
      EXPECT_EQ(Values(moved), Values({values.data(), values.data() + to}));

      moved.assign(moved.begin() + to / 2, moved.end());
      EXPECT_EQ(Values(moved), Values({source.begin() + to / 2, source.end()}));
    }
  }
}

TEST(Point, MissingCoordinatesCountAsZero) {
  const Point<0> shorter = {1, 2};
  const Point<0> longer = {10, 20, 30, 40};
  EXPECT_EQ(longer + shorter, Point<0>({11, 22, 30, 40}));
  EXPECT_EQ(shorter - longer, Vector<0>({-9, -18, -30, -40}));
  EXPECT_EQ(Point<0>() + longer, longer);
  EXPECT_EQ(DistPow(longer, Point<0>(), 1), 100.0);
}

TEST(Point, BoundingBoxGrowsAndIgnoresNaN) {
  Point<0> low;
  Point<0> high;
  for (const Point<0>& point : {Point<0>{1, -5}, {UndefinedValue, -7, 3, -4}, {2}}) {
    low.SetMin(point);
    high.SetMax(point);
  }
  EXPECT_EQ(low, Point<0>({1, -7, 3, -4}));
  EXPECT_EQ(high, Point<0>({2, -5, 3, -4}));
}

TEST(Vector, NormsFollowTheSelector) {
  const struct {
    unsigned p;
    double power, norm;
  } cases[] = {{0, 4, 4}, {1, 7, 7}, {2, 25, 5}, {3, 91, std::cbrt(91.0)}};
  for (const auto& [p, power, norm] : cases) {
    Vector<2> vector = {3, -4};
    EXPECT_EQ(vector.NormPow(p), power);
    EXPECT_EQ(DistPow(Point<2>(4, -3), Point<2>(1, 1), p), power);
    EXPECT_DOUBLE_EQ(vector.Norm(p), norm);
    EXPECT_THAT(Values(vector.Normalize(p)), IsNear(Vector<2>(3 / norm, -4 / norm)));
  }
  EXPECT_EQ(Vector<2>(DBL_EPSILON, 0).Normalize(2), Vector<2>());
  EXPECT_EQ(Vector<2>(2 * DBL_EPSILON, 0).Normalize(2), Vector<2>(1, 0));
}

TEST(Vector, CrossProductIsRightHanded) {
  EXPECT_EQ(Vector<3>(1, 2, 3).Cross({4, 5, 7}), Vector<3>(-1, 5, -3));
}

TEST(ShiftedValue, StandsForTheTranslatedElement) {
  const Point<2> point = {1, 0};
  const ShiftedValue<Point<2>> shifted = {&point, {6, 2}, true};
  const ShiftedValue<Point<2>> unshifted = {&point, {9, 9}, false};
  EXPECT_EQ(shifted - unshifted, Vector<2>(6, 2));
  EXPECT_EQ(AffinComb(shifted, 0.5, unshifted), Point<2>(4, 1));

  const AffinSpace<2> flat(point);
  const ShiftedValue<AffinSpace<2>> shiftedFlat = {&flat, {6, 2}, true};
  EXPECT_EQ(Values(shiftedFlat.Value().Coefficients()),
            Values(AffinSpace<2>(Point<2>(7, 2)).Coefficients()));
}

}  // namespace
}  // namespace knotfit::test
