#pragma once

#include <gmock/gmock.h>

#include <random>
#include <span>
#include <vector>

#include "geometry/AffinSpace.h"

namespace knotfit::test {

inline std::vector<double> Values(std::span<const double> values) {
  return {values.begin(), values.end()};
}

/// Matches a vector of doubles, each within `tolerance`.
inline auto IsNear(std::span<const double> expected, double tolerance = 1e-14) {
  return testing::Pointwise(testing::DoubleNear(tolerance), Values(expected));
}

template <int N>
Point<N> RandomPoint(std::mt19937& random, int dimension = N, double radius = 1.0) {
  auto point = Point<N>::Filled(dimension, 0.0);
  for (double& x : point) x = std::uniform_real_distribution(-radius, radius)(random);
  return point;
}

template <int N>
AffinSpace<N> FlatThrough(const std::vector<Point<N>>& points) {
  AffinSpace<N> flat;
  for (const Point<N>& point : points) flat = Join(flat, AffinSpace<N>(point));
  return flat;
}

}  // namespace knotfit::test
