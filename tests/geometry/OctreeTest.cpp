#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "geometry/GeometryChecks.h"
#include "geometry/Octree.h"

namespace knotfit::test {
namespace {

template <int N>
int Nearest(const Octree<N>& tree, const Point<N>& query, double bound = DBL_MAX) {
  int index = -1;
  tree.FindNearest(query, index, bound);
  return index;
}

template <int N>
void CheckAgainstScan(int dimension) {
  SCOPED_TRACE(dimension);
  std::mt19937 random(1);
  Octree<N> tree;
  std::vector<Point<N>> samples;
  for (int i = 0; i < 400; ++i) {
    // The cloud widens, so the root has to grow; now and then a sample comes many times.
    samples.push_back(RandomPoint<N>(random, dimension, 1.0 + i));
    for (int copy = 0; copy < (i % 50 == 0 ? 6 : 1); ++copy) tree.Insert(samples.back(), i);
  }
  for (int i = 0; i < 200; ++i) {
    const Point<N> query = RandomPoint<N>(random, dimension, std::pow(10.0, i % 6));
    const auto nearest = std::min_element(samples.begin(), samples.end(), [&](auto& a, auto& b) {
      return DistPow(query, a, 2) < DistPow(query, b, 2);
    });
    int index = -1;
    double distance = DBL_MAX;
    tree.FindNearest(query, index, distance);
    EXPECT_EQ(tree.Entries().at(index).param, nearest - samples.begin());
    EXPECT_EQ(distance, std::sqrt(DistPow(query, *nearest, 2)));

    // The few nearest, against the entries' distances sorted.
    std::vector<double> distances;
    for (const auto& entry : tree.Entries())
      distances.push_back(std::sqrt(DistPow(query, entry.value, 2)));
    std::sort(distances.begin(), distances.end());
    std::vector<typename Octree<N>::Neighbour> few;
    for (const int count : {1, 12, 1000}) {
      tree.FindNearest(query, count, few);
      ASSERT_EQ(few.size(), std::min<std::size_t>(count, distances.size()));
      for (std::size_t k = 0; k < few.size(); ++k) {
        EXPECT_EQ(few[k].distance, distances[k]) << count << " " << k;
        EXPECT_EQ(few[k].distance,
                  std::sqrt(DistPow(query, tree.Entries().at(few[k].index).value, 2)));
      }
    }
  }
}

TEST(Octree, FindsWhatAScanFinds) {
  CheckAgainstScan<2>(2);
  CheckAgainstScan<3>(3);
  for (const int dimension : {1, 3, 6, 7, 40}) CheckAgainstScan<0>(dimension);
}

TEST(Octree, TiesGoToTheFirstVisited) {
  Octree<2> tree;
  EXPECT_EQ(Nearest(tree, {0, 0}), -1);
  for (const Point<2>& point : {Point<2>(0, 0), {1, 0}, {0, 1}, {1, 1}}) tree.Insert(point, 0.0);
  EXPECT_EQ(Nearest(tree, {0.5, -1}), 0);  // one leaf, in stored order
  tree.Insert({0.5, 0.5}, 0.0);
  EXPECT_EQ(Nearest(tree, {0.5, -1}), 1);  // the query's own child first
  EXPECT_EQ(Nearest(tree, {-1, 0}, 1.0), -1);

  Octree<2> other;
  other.Swap(tree);
  EXPECT_EQ(Nearest(other, {9, 9}), 3);
  other.Clear();
  EXPECT_EQ(Nearest(other, {9, 9}), -1);
}

TEST(Octree, RanksSamplesWhoseSquaredDistancesOverflow) {
  // The query lies 5e154 above a row of samples: the highest ones are nearest, 2e150 nearer than
  // the others, and among them the one whose x is nearest.
  Octree<2> tree;
  for (int i = 0; i < 20; ++i) tree.Insert({1e150 * i, 1e150 * (i % 3)}, i);
  int index = -1;
  double distance = DBL_MAX;
  tree.FindNearest({9.2e150, 5e154}, index, distance);
  ASSERT_GE(index, 0);
  EXPECT_EQ(tree.Entries()[index].param, 8);
  EXPECT_DOUBLE_EQ(distance, std::hypot(9.2e150 - 8e150, 5e154 - 2e150));
}

TEST(Octree, RefusesWhatItCannotSeparate) {
  const struct {
    Point<2> fourTimes, fifth;
    bool accepted;
  } cases[] = {
      {{0, 0}, {1e-16, 0}, false},     {{0, 0}, {1e-15, 0}, true},
      {{1e300, 0}, {1e300, 1}, true},  {{0, 0}, {0, UndefinedValue}, false},
      {{0, 0}, {kInfinity, 0}, false}, {{-DBL_MAX, 0}, {DBL_MAX, 0}, false},
  };
  for (const auto& [fourTimes, fifth, accepted] : cases) {
    Octree<2> tree;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(tree.Insert(fourTimes, i));
    EXPECT_EQ(tree.Insert(fifth, 4), accepted) << fifth;
    EXPECT_EQ(tree.Entries().size(), accepted ? 5U : 4U);
    EXPECT_EQ(Nearest(tree, fourTimes), 0);
  }
}

TEST(Octree, ExtremeSamplesNeitherHangNorGetLost) {
  std::mt19937 random(1);
  for (const double start : {1e6 + 0.1, -4.0, 1e150, DBL_MAX / 2}) {
    Octree<2> tree;
    double x = start;
    for (int i = 0; i < 300; ++i) {
      x = std::nextafter(x, random() % 2 ? kInfinity : -kInfinity);
      tree.Insert({x, start}, i);
    }
    for (const double far : {1e100, DBL_MAX, -DBL_MAX}) tree.Insert({far, -far}, 0.0);
    for (const auto& entry : tree.Entries()) {
      EXPECT_EQ(tree.Entries().at(Nearest(tree, entry.value)).value, entry.value);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
