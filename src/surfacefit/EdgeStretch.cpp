#include "surfacefit/EdgeStretch.h"

#include <algorithm>
#include <cmath>

#include "surfacefit/SampleGroups.h"
#include "surfaces/Direction.h"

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

std::array<std::array<std::vector<std::size_t>, 2>, 2> RecordsOnEdges(const BSSF_Data& data) {
  std::array<std::array<std::vector<std::size_t>, 2>, 2> onEdges;
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      const std::size_t at = slot++;
      if (!IsCounted(record.Kind)) continue;
      for (const Direction d : kDirections) {
        const ParameterDomain& held = data.HeldEdges[d];
        if (held.closed) continue;
        const double near = kLeftEmpty * held.Length();
        if (record.Parameter[d] - held.min <= near) onEdges[d][0].push_back(at);
        if (held.max - record.Parameter[d] <= near) onEdges[d][1].push_back(at);
      }
    }
  });
  return onEdges;
}

namespace {

// How far the edge records of one edge fall short of it, along the other direction: the gaps at
// their parameters there, in order, interpolated linearly between them and held beyond. `inward`
// is the sign of a step from the edge into the domain.
class EdgeGaps {
 public:
  // Returns the largest gap.
  double Take(const std::vector<Point<2>>& corrections, const std::vector<std::size_t>& slots,
              Direction across, double edge, double inward) {
    const Direction along = Across(across);
    gaps_.clear();
    for (const std::size_t slot : slots) {
      if (slot >= corrections.size()) continue;
      // A record beyond its edge leaves no gap.
      const double gap = std::max(0.0, inward * (corrections[slot][across] - edge));
      gaps_.push_back({corrections[slot][along], gap});
    }
    std::sort(gaps_.begin(), gaps_.end());
    // A gap counts where a run of edge records shows it: each is the least of its own and those
    // of the kRun records on each side.
    own_.resize(gaps_.size());
    for (std::size_t k = 0; k < gaps_.size(); ++k) own_[k] = gaps_[k].second;
    double largest = 0.0;
    for (std::size_t k = 0; k < gaps_.size(); ++k) {
      const std::size_t from = k >= kRun ? k - kRun : 0;
      const std::size_t to = std::min(k + kRun + 1, gaps_.size());
      gaps_[k].second = *std::min_element(own_.begin() + from, own_.begin() + to);
      largest = std::max(largest, gaps_[k].second);
    }
    return largest;
  }

  double At(double t) const {
    if (gaps_.empty()) return 0.0;
    if (!(t > gaps_.front().first)) return gaps_.front().second;
    if (!(t < gaps_.back().first)) return gaps_.back().second;
    const auto after = std::lower_bound(gaps_.begin(), gaps_.end(), t,
                                        [](const auto& gap, double at) { return gap.first < at; });
    const auto& [t1, gap1] = *after;
    const auto& [t0, gap0] = *(after - 1);
    return t1 > t0 ? gap0 + (t - t0) / (t1 - t0) * (gap1 - gap0) : gap1;
  }

 private:
  // Records that leave the edge on their own, as those of another arm of a fold that start on it
  // do, show no bow; with each gap on its own they stretched their neighbours off the fold.
  static constexpr std::size_t kRun = 2;

  std::vector<std::pair<double, double>> gaps_;
  std::vector<double> own_;
};

}  // namespace

bool StretchAlongEdges(BSSF_Data& data) {
  std::vector<Point<2>>& corrections = data.ParameterCorrections;
  if (corrections.empty() || corrections.size() != data.NrSlots()) return false;
  bool changed = false;
  std::array<EdgeGaps, 2> gaps;
  for (const Direction d : kDirections) {
    const ParameterDomain& held = data.HeldEdges[d];
    if (held.closed || !(held.Length() > 0.0)) continue;
    const double least = gaps[0].Take(corrections, data.EdgeRecords[d][0], d, held.min, 1.0);
    const double largest = gaps[1].Take(corrections, data.EdgeRecords[d][1], d, held.max, -1.0);
    if (!(std::max(least, largest) > kBowed * held.Length())) continue;
    const Direction along = Across(d);
    std::size_t slot = 0;
    data.ForEachGroup([&](const auto& group) {
      if (group.IsIgnored()) return;
      const bool moves = Moves(group.GroupFlags, d);
      for (std::size_t i = 0; i < group.Records.size(); ++i) {
        Point<2>& uv = corrections[slot++];
        if (!moves) continue;
        const double lo = held.min + gaps[0].At(uv[along]);
        const double hi = held.max - gaps[1].At(uv[along]);
        if (!(lo < hi)) continue;
        const double t = held.min + (uv[d] - lo) * (held.Length() / (hi - lo));
        const double stretched = std::clamp(t, held.min, held.max);
        changed = changed || stretched != uv[d];
        uv[d] = stretched;
      }
    });
  }
  return changed;
}

}  // namespace knotfit
