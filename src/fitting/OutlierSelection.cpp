#include "fitting/OutlierSelection.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "fitting/RecordGroup.h"

namespace knotfit {

bool OutlierSelection::Strays(double deviation, std::span<const double> neighbours) {
  // A neighbour that cannot be measured tells nothing of the shape there.
  return std::none_of(neighbours.begin(), neighbours.end(), [&](double neighbour) {
    return std::isfinite(neighbour) && IsBeyondTolerance(neighbour) &&
           neighbour >= kAgreement * deviation;
  });
}

void OutlierSelection::Reset(size_t nrRecords, double percentage) {
  const double count = static_cast<double>(nrRecords);
  const double allowance = count * percentage / 100.0;
  allowance_ = allowance > 0.0 ? static_cast<size_t>(std::min(allowance, count)) : 0;
  heap_.clear();
}

std::optional<OutlierSelection::Candidate> OutlierSelection::Offer(double deviation, size_t index) {
  const auto larger = [](const Candidate& a, const Candidate& b) {
    return std::tie(a.deviation, a.index) > std::tie(b.deviation, b.index);
  };
  const Candidate offered{deviation, index};
  const bool full = heap_.size() == allowance_;
  if (full && (heap_.empty() || larger(heap_.front(), offered))) return offered;

  heap_.push_back(offered);
  std::push_heap(heap_.begin(), heap_.end(), larger);
  if (!full) return std::nullopt;
  std::pop_heap(heap_.begin(), heap_.end(), larger);
  const Candidate smallest = heap_.back();
  heap_.pop_back();
  return smallest;
}

}  // namespace knotfit
