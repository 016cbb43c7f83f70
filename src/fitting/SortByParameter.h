#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace knotfit {

/// Sorts pairs of a parameter and a record's index by parameter and then by index, the order that
/// std::sort gives them. Where the parameters are finite, it first deals them into as many buckets
/// as there are pairs, by where each lies between the least and the largest, which keeps their
/// order, and then sorts each bucket: as long a group of parameters spread as a fit's are costs a
/// few passes, where a sort of them all takes many. A fit sorts every group that its rows give in
/// no order of their parameters.
inline void SortByParameter(std::vector<std::pair<double, size_t>>& keyed) {
  constexpr size_t kFew = 64;  // below this one sort is as quick
  const size_t count = keyed.size();
  double least = 0.0;
  double largest = 0.0;
  if (count >= kFew) {
    const auto [low, high] = std::minmax_element(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    least = low->first;
    largest = high->first;
  }
  // A NaN anywhere, a parameter or a width that is not finite, or no width at all: one sort.
  const double width = largest - least;
  const bool finite = std::all_of(keyed.begin(), keyed.end(),
                                  [](const auto& key) { return std::isfinite(key.first); });
  if (count < kFew || !(width > 0.0) || !std::isfinite(width) || !finite) {
    std::sort(keyed.begin(), keyed.end());
    return;
  }
  // The bucket of a parameter rises with it, however it rounds, so that every bucket holds the
  // parameters of one stretch, and equal ones share a bucket.
  const double perBucket = static_cast<double>(count) / width;
  if (!std::isfinite(perBucket)) {
    std::sort(keyed.begin(), keyed.end());
    return;
  }
  const auto bucketOf = [&](double t) {
    return std::min(static_cast<size_t>((t - least) * perBucket), count - 1);
  };
  // Where each bucket starts; dealing moves each start on to where the next bucket starts, so that
  // bucket b then ends at ends[b].
  std::vector<size_t> ends(count + 1, 0);
  for (const auto& key : keyed) ++ends[bucketOf(key.first) + 1];
  for (size_t b = 1; b <= count; ++b) ends[b] += ends[b - 1];
  std::vector<std::pair<double, size_t>> dealt(count);
  for (const auto& key : keyed) dealt[ends[bucketOf(key.first)]++] = key;
  for (size_t b = 0, start = 0; b < count; start = ends[b++]) {
    if (ends[b] - start > 1) {
      std::sort(dealt.begin() + static_cast<std::ptrdiff_t>(start),
                dealt.begin() + static_cast<std::ptrdiff_t>(ends[b]));
    }
  }
  keyed.swap(dealt);
}

}  // namespace knotfit
