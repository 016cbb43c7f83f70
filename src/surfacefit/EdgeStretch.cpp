#include "surfacefit/EdgeStretch.h"

#include <algorithm>
#include <cmath>

#include "surfacefit/SampleGroups.h"

namespace knotfit {

namespace {

// The share of a direction's range that an edge strip must span to count as left empty.
constexpr double kLeftEmpty = 0.01;

constexpr std::array<unsigned, 2> kKeepsFlag = {kGroupKeepsU, kGroupKeepsV};

bool Moves(unsigned flags, Direction d) { return (flags & kKeepsFlag[d]) != kKeepsFlag[d]; }

// The range of `at(record, slot)` over the counted records; empty (min above max) without any.
template <class At>
std::array<ParameterDomain, 2> Spanned(const BSSF_Data& data, At at) {
  const SurfaceDomain domain = data.Domain();
  std::array<ParameterDomain, 2> spanned;
  for (const Direction d : kDirections) {
    spanned[d] = {domain.along[d].max, domain.along[d].min, domain.along[d].closed};
  }
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      const Point<2> uv = at(record, slot++);
      if (!IsCounted(record.Kind)) continue;
      for (const Direction d : kDirections) {
        spanned[d].min = std::min(spanned[d].min, uv[d]);
        spanned[d].max = std::max(spanned[d].max, uv[d]);
      }
    }
  });
  return spanned;
}

}  // namespace

std::array<ParameterDomain, 2> EdgesHeld(const BSSF_Data& data) {
  return Spanned(data, [](const auto& record, std::size_t) { return record.Parameter; });
}

bool StretchOntoEdges(BSSF_Data& data) {
  std::vector<Point<2>>& corrections = data.ParameterCorrections;
  if (corrections.empty() || corrections.size() != data.NrSlots()) return false;
  const std::array<ParameterDomain, 2> spanned =
      Spanned(data, [&](const auto&, std::size_t slot) { return corrections[slot]; });
  std::array<bool, 2> stretch{};
  std::array<double, 2> scale{};
  for (const Direction d : kDirections) {
    const ParameterDomain& held = data.HeldEdges[d];
    const ParameterDomain& now = spanned[d];
    if (held.closed || !(held.min <= now.min && now.min < now.max && now.max <= held.max)) continue;
    // A gap within rounding is no edge left empty, and stretching it would only spread rounding.
    if (!(now.min - held.min > kLeftEmpty * held.Length() ||
          held.max - now.max > kLeftEmpty * held.Length()))
      continue;
    scale[d] = held.Length() / now.Length();
    stretch[d] = std::isfinite(scale[d]);
  }
  if (!stretch[kU] && !stretch[kV]) return false;
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (std::size_t i = 0; i < group.Records.size(); ++i) {
      Point<2>& uv = corrections[slot++];
      for (const Direction d : kDirections) {
        if (!stretch[d] || !Moves(group.GroupFlags, d)) continue;
        const ParameterDomain& held = data.HeldEdges[d];
        // A record beyond the range, which does not count, goes onto its edge.
        const double t = held.min + (uv[d] - spanned[d].min) * scale[d];
        uv[d] = std::clamp(t, held.min, held.max);
      }
    }
  });
  return true;
}

}  // namespace knotfit
