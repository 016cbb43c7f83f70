#include "surfaces/FoldCheck.h"

#include <algorithm>

#include "core/Types.h"

namespace knotfit {
namespace {

// Whether the cell whose lowest corner is (i, j) turns left at all four corners.
bool IsRegular(const ControlNet<Point<2>>& grid, int i, int j) {
  const std::array<Vector<2>, 4> edges = {
      grid(i + 1, j) - grid(i, j), grid(i + 1, j + 1) - grid(i + 1, j),
      grid(i, j + 1) - grid(i + 1, j + 1), grid(i, j) - grid(i, j + 1)};
  double perimeter = 0.0;
  for (const Vector<2>& edge : edges) perimeter += edge.Norm(2);
  for (int k = 0; k < 4; ++k) {
    const Vector<2>& in = edges[k];
    const Vector<2>& out = edges[(k + 1) % 4];
    if (!(in[0] * out[1] - in[1] * out[0] > perimeter * DBL_EPSILON)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::array<int, 2>> NodesNearFolds(const ControlNet<Point<2>>& grid) {
  std::vector<std::array<int, 2>> nodes;
  for (int i = 0; i + 1 < grid.dim(kU); ++i) {
    for (int j = 0; j + 1 < grid.dim(kV); ++j) {
      if (IsRegular(grid, i, j)) continue;
      for (int row = std::max(i - 1, 0); row < std::min(i + 3, grid.dim(kU)); ++row) {
        for (int column = std::max(j - 1, 0); column < std::min(j + 3, grid.dim(kV)); ++column) {
          nodes.push_back({row, column});
        }
      }
    }
  }
  return nodes;
}

}  // namespace knotfit
