#pragma once

#include <array>
#include <vector>

#include "geometry/Point.h"
#include "surfaces/ControlNet.h"

namespace knotfit {

/// The indices (i, j) of the nodes of a grid of parameter pairs that lie within one step of the
/// corners of a folded, flipped or collapsed cell. A node may repeat. Empty for a regular grid.
std::vector<std::array<int, 2>> NodesNearFolds(const ControlNet<Point<2>>& grid);

}  // namespace knotfit
