#include "surfacefit/SpanDeviations.h"

#include "fitting/RecordGroup.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {
namespace {

// Calls `visit(parameter, weight)` for every deviation beyond tolerance.
template <class Visit>
void ForEachContribution(const BSSF_Data& data, Visit visit) {
  const auto offer = [&](const Point<2>& parameter, double deviation) {
    if (IsBeyondTolerance(deviation)) visit(parameter, DeviationWeight(deviation));
  };
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      offer(record.Parameter, record.Deviation);
      if constexpr (kHasNormal<decltype(record)>) offer(record.Parameter, record.AngularDeviation);
    }
  });
}

}  // namespace

std::array<std::vector<SpanDeviation>, 2> GatherDeviations(const BSSF_Data& data,
                                                           const SurfaceSpans& spans) {
  std::array<std::vector<SpanDeviation>, 2> records;
  for (const Direction d : kDirections) {
    records[d].resize(spans[d].Count());
    for (int span = 1; span <= spans[d].Count(); ++span) records[d][span - 1].index = span;
  }
  // Two passes, so that the spread is taken about the final mean.
  const auto contribute = [&](auto add) {
    ForEachContribution(data, [&](const Point<2>& parameter, double weight) {
      for (const Direction d : kDirections) {
        const std::optional<int> span = spans[d].Find(parameter[d]);
        if (span) add(records[d][*span - 1], spans[d], spans[d].Wrap(parameter[d]), weight);
      }
    });
  };
  contribute([](SpanDeviation& record, const KnotSpans&, double t, double weight) {
    record.sum += weight;
    record.mean += t * weight;
    ++record.count;
  });
  for (auto& list : records) {
    for (SpanDeviation& record : list) {
      if (record.sum != 0.0) record.mean /= record.sum;
    }
  }
  contribute([](SpanDeviation& record, const KnotSpans& along, double t, double weight) {
    const double offset = (t - record.mean) * weight / along.Width();
    record.spread += offset * offset;
  });
  return records;
}

}  // namespace knotfit
