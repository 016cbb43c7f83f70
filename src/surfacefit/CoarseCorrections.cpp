#include "surfacefit/CoarseCorrections.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fitting/RecordGroup.h"
#include "surfaces/Direction.h"

namespace knotfit {

bool CoarseCorrections::Lasts(const BSSF_Data& data, double percentage) const {
  if (data.ParameterCorrections.size() != data.NrSlots()) return false;
  // Written as negations, so that a NaN percentage or deviation ends the hold.
  if (!(percentage > kFarShare)) return false;
  if (lastDeviation_ >= 0.0 && !(data.MaxDeviation * kProgress <= lastDeviation_)) return false;
  const SurfaceDomain domain = data.Domain();
  std::array<double, 2> limit = {};
  bool open = false;
  for (const Direction d : kDirections) {
    open = open || !domain.along[d].closed;
    limit[d] = kSlide * domain.along[d].Length();
  }
  if (!open) return false;
  bool near = true;
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      const Point<2>& corrected = data.ParameterCorrections[slot++];
      if (!IsActive(record.Kind)) continue;
      for (const Direction d : kDirections) {
        if (domain.along[d].closed) continue;
        near = near && std::abs(corrected[d] - record.Parameter[d]) <= limit[d];
      }
    }
  });
  return near;
}

bool CoarseCorrections::Hold(BSSF_Data& data, double percentage) {
  if (!holding_) return false;
  holding_ = Lasts(data, percentage);
  if (!holding_) return false;
  lastDeviation_ = data.MaxDeviation;
  const SurfaceDomain domain = data.Domain();
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      Point<2>& corrected = data.ParameterCorrections[slot++];
      for (const Direction d : kDirections) {
        if (!domain.along[d].closed) corrected[d] = record.Parameter[d];
      }
    }
  });
  return true;
}

}  // namespace knotfit
