#pragma once

#include <array>
#include <vector>

namespace knotfit::test {

/// Two triangles, all turning the same way, for each cell of a grid of `size` x `size` vertices
/// numbered row by row. With `wrapped` the opposite sides are joined into a torus.
inline std::vector<std::array<unsigned, 3>> GridTriangles(unsigned size, bool wrapped = false) {
  const auto id = [size](unsigned row, unsigned col) { return row % size * size + col % size; };
  const unsigned cells = wrapped ? size : size - 1;
  std::vector<std::array<unsigned, 3>> triangles;
  for (unsigned row = 0; row < cells; ++row) {
    for (unsigned col = 0; col < cells; ++col) {
      triangles.push_back({id(row, col), id(row + 1, col), id(row + 1, col + 1)});
      triangles.push_back({id(row, col), id(row + 1, col + 1), id(row, col + 1)});
    }
  }
  return triangles;
}

}  // namespace knotfit::test
