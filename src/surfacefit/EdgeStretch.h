#pragma once

#include <array>
#include <cstddef>
#include <vector>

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

/// The slots of the counted records that lie on each edge of `data.HeldEdges`, within a hundredth
/// of the direction's range, in each open direction: the records that hold that edge.
std::array<std::array<std::vector<std::size_t>, 2>, 2> RecordsOnEdges(const BSSF_Data& data);

/// An edge may also bow inward along only a part of it, most often towards a corner, while its
/// records elsewhere still reach it: the whole range is spanned, yet beside the corner no record
/// holds the surface, which flares out there. Where the corrections of `data.EdgeRecords` fall
/// short of their edge by more than `kBowed` of the direction's range, this stretches the
/// corrections across each open direction, at each parameter along the edge, linearly from where
/// the edge records there lie, interpolated between them, onto the edges. Only the parameters that
/// a group's projection may move are stretched. Returns whether any correction changed.
bool StretchAlongEdges(BSSF_Data& data);

/// The share of a direction's range by which edge records must fall short of their edge before
/// StretchAlongEdges brings them back. At a hundredth, as for a whole edge, the worst record of a
/// set of clean scans ended 7.6 tolerances off, against 5.2.
inline constexpr double kBowed = 0.02;

}  // namespace knotfit
