#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "fitting/ParameterNeighbours.h"

namespace knotfit::test {
namespace {

struct Record {
  Point<2> Parameter;
};

// Grids in shuffled order, their parameters in units far apart, one with rows first dense and then
// ten times as sparse, one of far more columns than rows: each record's neighbours are the grid's
// next records towards greater u, greater v, smaller u and smaller v, and none beyond its edges.
TEST(ParameterNeighbours, AreTheNextRecordsOfAGridInAnyOrderAndUnits) {
  std::vector<double> evenRows;
  for (int j = 0; j < 9; ++j) evenRows.push_back(3e6 + 1e4 * j);
  std::vector<double> denseThenSparse;
  for (int j = 0; j <= 20; ++j) denseThenSparse.push_back(0.5 * j);
  for (int j = 3; j <= 10; ++j) denseThenSparse.push_back(5.0 * j);
  // Each row one record in eight: by their shares of the records, rows lay more cells apart than
  // the search reaches.
  const std::vector<double> fewRows = {0, 1, 2, 3, 4, 5, 6, 7};
  const struct {
    const char* name;
    int columns;
    double columnStep;
    std::vector<double> rows;
  } grids[] = {{"even", 13, 1e-6, evenRows},
               {"dense then sparse rows", 41, 1.0, denseThenSparse},
               {"few rows", 60, 1.0, fewRows}};
  for (const auto& grid : grids) {
    SCOPED_TRACE(grid.name);
    const int columns = grid.columns;
    const int rows = static_cast<int>(grid.rows.size());
    std::vector<std::array<int, 2>> cells;
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < rows; ++j) cells.push_back({i, j});
    }
    std::shuffle(cells.begin(), cells.end(), std::mt19937(5));
    std::vector<Record> records;
    for (const auto& [i, j] : cells) {
      records.push_back({Point<2>{grid.columnStep * i, grid.rows[j]}});
    }
    const auto at = [&](int i, int j) {
      if (i < 0 || i >= columns || j < 0 || j >= rows) return ParameterNeighbours::kNone;
      const auto found = std::find(cells.begin(), cells.end(), std::array<int, 2>{i, j});
      return static_cast<size_t>(found - cells.begin());
    };
    ParameterNeighbours neighbours;
    for (size_t k = 0; k < cells.size(); ++k) {
      const auto [i, j] = cells[k];
      const std::array<size_t, 4> expected = {at(i + 1, j), at(i, j + 1), at(i - 1, j),
                                              at(i, j - 1)};
      EXPECT_EQ(neighbours.Around(records, k), expected) << i << ", " << j;
    }
  }
  ParameterNeighbours neighbours;
  // Records of the same parameters are none of each other's neighbours.
  std::vector<Record> twins = {{Point<2>{1.0, 1.0}}, {Point<2>{1.0, 1.0}}};
  neighbours.Reset();
  const std::array<size_t, 4> none = {ParameterNeighbours::kNone, ParameterNeighbours::kNone,
                                      ParameterNeighbours::kNone, ParameterNeighbours::kNone};
  EXPECT_EQ(neighbours.Around(twins, 0), none);
}

// Scattered records, some crowded, in units far apart, one at a NaN: every neighbour lies within
// the reach known before the search, and each record is near its neighbours both ways round, so
// that the records that may have a record among their neighbours are known without a search of
// each.
TEST(ParameterNeighbours, LieWithinTheirReachAndNearEachOther) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::vector<Record> records;
  for (int k = 0; k < 400; ++k) {
    const double crowd = k % 3 == 0 ? 0.1 : 1.0;
    records.push_back({Point<2>{5e3 * crowd * share(random), 2e-4 * crowd * share(random)}});
  }
  records.push_back({Point<2>{std::nan(""), 1e-4}});
  const Point<2> reach = ParameterNeighbours::Reach([&](const auto& visit) {
    for (const Record& record : records) visit(record.Parameter);
  });
  ParameterNeighbours neighbours;
  size_t found = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    std::vector<size_t> near;
    neighbours.ForEachNear(records, k, [&](size_t j) { near.push_back(j); });
    for (const size_t j : neighbours.Around(records, k)) {
      if (j == ParameterNeighbours::kNone) continue;
      ++found;
      for (int d = 0; d < 2; ++d) {
        EXPECT_LE(std::abs(records[j].Parameter[d] - records[k].Parameter[d]), reach[d]);
      }
      EXPECT_NE(std::find(near.begin(), near.end(), j), near.end()) << k << " to " << j;
      std::vector<size_t> back;
      neighbours.ForEachNear(records, j, [&](size_t i) { back.push_back(i); });
      EXPECT_NE(std::find(back.begin(), back.end(), k), back.end()) << j << " to " << k;
    }
  }
  EXPECT_GT(found, 3 * records.size());
}

}  // namespace
}  // namespace knotfit::test
