#pragma once

#include <array>

namespace knotfit {

/// A parameter direction of a surface. It indexes parameter pairs and a control net's `dim`.
enum Direction : int { kU = 0, kV = 1 };

inline constexpr std::array<Direction, 2> kDirections = {kU, kV};

constexpr Direction Across(Direction direction) { return direction == kU ? kV : kU; }

}  // namespace knotfit
