#include "surfacefit/CoarseCorrections.h"

#include <array>
#include <cmath>
#include <utility>

#include "fitting/RecordGroup.h"
#include "surfacefit/EdgeStretch.h"
#include "surfaces/Direction.h"

namespace knotfit {

void CoarseCorrections::Begin(bool insertsKnots) {
  deferring_ = insertsKnots;
  deferred_ = false;
  lastDeviation_ = -1.0;
  keptBack_.clear();
}

CoarseCorrections::Verdict CoarseCorrections::Judge(const BSSF_Data& data,
                                                    double percentage) const {
  if (data.ParameterCorrections.size() != data.NrSlots()) return kNear;
  // Written as negations, so that a NaN percentage or deviation ends the deferral.
  if (!(percentage > kFarShare)) return kNear;
  if (lastDeviation_ >= 0.0 && !(data.MaxDeviation * kProgress <= lastDeviation_)) return kStalls;
  const SurfaceDomain domain = data.Domain();
  std::array<double, 2> limit = {};
  bool open = false;
  for (const Direction d : kDirections) {
    open = open || !domain.along[d].closed;
    limit[d] = kSlide * domain.along[d].Length();
  }
  bool slight = open;
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      const Point<2>& corrected = data.ParameterCorrections[slot++];
      if (!IsActive(record.Kind)) continue;
      for (const Direction d : kDirections) {
        if (domain.along[d].closed) continue;
        slight = slight && std::abs(corrected[d] - record.Parameter[d]) <= limit[d];
      }
    }
  });
  return slight ? kLasts : kNear;
}

CoarseCorrections::Outcome CoarseCorrections::Defer(BSSF_Data& data, double percentage) {
  deferred_ = false;
  if (!deferring_) return kStands;
  const Verdict verdict = Judge(data, percentage);
  if (verdict != kLasts) {
    deferring_ = false;
    if (verdict != kStalls || keptBack_.size() != data.ParameterCorrections.size()) return kStands;
    data.ParameterCorrections.swap(keptBack_);
    keptBack_.clear();
    return kUndone;
  }
  lastDeviation_ = data.MaxDeviation;
  StretchOntoEdges(data);
  keptBack_ = data.ParameterCorrections;
  deferred_ = true;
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
  return kDeferred;
}

bool CoarseCorrections::SwapFeet(BSSF_Data& data) {
  if (!deferred_ || keptBack_.size() != data.NrSlots()) return false;
  std::size_t slot = 0;
  data.ForEachGroup([&](auto& group) {
    if (group.IsIgnored()) return;
    for (auto& record : group.Records) std::swap(record.Parameter, keptBack_[slot++]);
  });
  // The samples' bases were evaluated at the other parameters.
  data.DropSampleCache();
  return true;
}

}  // namespace knotfit
