#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Harness.h"
#include "geometry/Octree.h"
#include "geometry/ShiftedValue.h"

namespace knotfit::bench {
namespace {

/// Points on a wavy sheet over the unit square, lifted by `height`.
template <int N>
std::vector<Point<N>> SheetPoints(int count, double height = 0.0) {
  std::mt19937 random(count);
  std::uniform_real_distribution<double> uniform;
  std::vector<Point<N>> points;
  for (int i = 0; i < count; ++i) {
    const double u = uniform(random);
    const double v = uniform(random);
    points.push_back({u, v, height + 0.1 * std::sin(5.0 * u + 3.0 * v)});
  }
  return points;
}

/// The arithmetic of a cubic evaluation across a seam and of the distance from its result.
template <int N>
void Blend(const std::vector<Point<N>>& points) {
  Point<N> slots[4];
  int degree = 3;
  benchmark::DoNotOptimize(degree);  // a spline knows its degree only at run time
  const Vector<N> shift = points.back() - points.front();
  double sum = 0.0;
  for (size_t first = 0; first + 4 <= points.size(); ++first) {
    for (int i = 0; i <= degree; ++i) {
      slots[i] = ShiftedValue<Point<N>>{&points[first + i], shift, i == degree}.Value();
    }
    for (int count = degree; count > 0; --count) {
      for (int i = 0; i < count; ++i) slots[i].AffinComb(0.3, slots[i + 1]);
    }
    benchmark::DoNotOptimize(slots);
    sum += (slots[0] - points[first]).NormPow(2);
  }
  benchmark::DoNotOptimize(sum);
}

const Figure kRunTimeArithmetic("geometry/Point<0> arithmetic, in Point<3>", kNoTarget, [] {
  const auto runTime = SheetPoints<0>(10000);
  const auto fixed = SheetPoints<3>(10000);
  return TimeRatio([&] { Blend(runTime); }, [&] { Blend(fixed); });
});

const Figure kRunTimeAllocations("geometry/Point<0> arithmetic, allocations", 0.0, [] {
  const auto points = SheetPoints<0>(1000);
  return CountAllocations([&] { Blend(points); });
});

/// The time to find the nearest of 10,000 samples from `height` above them, over that of a scan.
double SearchOverScan(double height) {
  const auto samples = SheetPoints<3>(10000);
  const auto queries = SheetPoints<3>(200, height);
  Octree<3> tree;
  for (const Point<3>& sample : samples) tree.Insert(sample, 0.0);
  const auto search = [&] {
    for (const Point<3>& query : queries) {
      int index = -1;
      double best = DBL_MAX;
      tree.FindNearest(query, index, best);
      benchmark::DoNotOptimize(best);
    }
  };
  const auto scan = [&] {
    for (const Point<3>& query : queries) {
      double best = DBL_MAX;
      for (const Point<3>& sample : samples) best = std::min(best, DistPow(query, sample, 2));
      benchmark::DoNotOptimize(best);
    }
  };
  return TimeRatio(search, scan);
}

const Figure kNearSearch("geometry/Octree near query, in scans", 0.1,
                         [] { return SearchOverScan(0.001); });
// From far away every leaf is about as near as the best found so far, and children are visited in
// a fixed order (which decides ties), so little can be pruned: this one is only to be looked at.
const Figure kDistantSearch("geometry/Octree distant query, in scans", kNoTarget,
                            [] { return SearchOverScan(10.0); });

}  // namespace
}  // namespace knotfit::bench
