#pragma once

#include <array>

#include "surfacefit/BSSF_Data.h"

namespace knotfit {

/// Keeps the edges of a surface fit's parameters where its records held them as the fitting stage
/// began.
///
/// The first solves of a fit are crude, and their parameter corrections may carry a whole edge row
/// of records inward: the strip between it and the edge then holds no record, and the surface runs
/// away from the data there, most of all at the corners. Across each open direction in which the
/// corrected parameters of the counted records no longer reach as far as the records reached at the
/// stage's start, StretchOntoEdges() stretches them linearly back onto that range, as an open
/// curve's end records mark its ends. Only the parameters that a group's projection may move are
/// stretched; a record that keeps its parameter still marks the edge it lies on.

/// The range that the counted records span in each direction, where they lie now.
std::array<ParameterDomain, 2> EdgesHeld(const BSSF_Data& data);

/// Stretches `data.ParameterCorrections` onto `data.HeldEdges` along each open direction that
/// they no longer span. Returns whether any correction changed.
bool StretchOntoEdges(BSSF_Data& data);

}  // namespace knotfit
