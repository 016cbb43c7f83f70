#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "fitting/ParameterNeighbours.h"

namespace knotfit::test {
namespace {

struct Record {
  Point<2> Parameter;
};

// A grid of 13 x 9 records in shuffled order, its parameters in units far apart: each record's
// neighbours are the grid's next records towards greater u, greater v, smaller u and smaller v,
// and none beyond its edges.
TEST(ParameterNeighbours, AreTheNextRecordsOfAGridInAnyOrderAndUnits) {
  constexpr int kColumns = 13;
  constexpr int kRows = 9;
  std::vector<std::array<int, 2>> cells;
  for (int i = 0; i < kColumns; ++i) {
    for (int j = 0; j < kRows; ++j) cells.push_back({i, j});
  }
  std::shuffle(cells.begin(), cells.end(), std::mt19937(5));
  std::vector<Record> records;
  for (const auto& [i, j] : cells) records.push_back({Point<2>{1e-6 * i, 3e6 + 1e4 * j}});
  const auto at = [&](int i, int j) {
    if (i < 0 || i >= kColumns || j < 0 || j >= kRows) return ParameterNeighbours::kNone;
    const auto found = std::find(cells.begin(), cells.end(), std::array<int, 2>{i, j});
    return static_cast<size_t>(found - cells.begin());
  };
  ParameterNeighbours neighbours;
  for (size_t k = 0; k < cells.size(); ++k) {
    const auto [i, j] = cells[k];
    const std::array<size_t, 4> expected = {at(i + 1, j), at(i, j + 1), at(i - 1, j), at(i, j - 1)};
    EXPECT_EQ(neighbours.Around(records, k), expected) << i << ", " << j;
  }
  // Records of the same parameters are none of each other's neighbours.
  std::vector<Record> twins = {{Point<2>{1.0, 1.0}}, {Point<2>{1.0, 1.0}}};
  neighbours.Reset();
  const std::array<size_t, 4> none = {ParameterNeighbours::kNone, ParameterNeighbours::kNone,
                                      ParameterNeighbours::kNone, ParameterNeighbours::kNone};
  EXPECT_EQ(neighbours.Around(twins, 0), none);
}

}  // namespace
}  // namespace knotfit::test
