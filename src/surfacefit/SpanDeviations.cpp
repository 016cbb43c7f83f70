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

// Where a span's contributions lie in the other direction. Their offsets are taken from the first
// of them, and in a closed direction each one the shorter way round, so that contributions on both
// sides of a seam lie together.
struct AcrossMean {
  bool started = false;
  double origin = 0.0;
  double mean = 0.0;  // of the offsets from the origin

  double Offset(const KnotSpans& across, double s) const {
    const double offset = s - origin;
    return across.Closed() ? std::remainder(offset, across.Domain().Length()) : offset;
  }
};

}  // namespace

std::array<std::vector<SpanDeviation>, 2> GatherDeviations(const BSSF_Data& data,
                                                           const SurfaceSpans& spans) {
  std::array<std::vector<SpanDeviation>, 2> records;
  std::array<std::vector<AcrossMean>, 2> across;
  for (const Direction d : kDirections) {
    records[d].resize(spans[d].Count());
    across[d].resize(spans[d].Count());
    for (int span = 1; span <= spans[d].Count(); ++span) records[d][span - 1].index = span;
  }
  // Two passes, so that the spread is taken about the final mean.
  const auto contribute = [&](auto add) {
    ForEachContribution(data, [&](const Point<2>& parameter, double weight) {
      for (const Direction d : kDirections) {
        const std::optional<int> span = spans[d].Find(parameter[d]);
        const Direction other = Across(d);
        if (span) {
          add(records[d][*span - 1], across[d][*span - 1], spans[d], spans[other],
              spans[d].Wrap(parameter[d]), spans[other].Wrap(parameter[other]), weight);
        }
      }
    });
  };
  contribute([](SpanDeviation& record, AcrossMean& mean, const KnotSpans&, const KnotSpans& other,
                double t, double s, double weight) {
    if (!mean.started) mean = {true, s, 0.0};
    record.sum += weight;
    record.mean += t * weight;
    mean.mean += mean.Offset(other, s) * weight;
    ++record.count;
  });
  for (const Direction d : kDirections) {
    for (std::size_t i = 0; i < records[d].size(); ++i) {
      SpanDeviation& record = records[d][i];
      if (record.sum == 0.0) continue;
      record.mean /= record.sum;
      across[d][i].mean /= record.sum;
    }
  }
  contribute([](SpanDeviation& record, const AcrossMean& mean, const KnotSpans& along,
                const KnotSpans& other, double t, double s, double weight) {
    const double offset = (t - record.mean) * weight / along.Width();
    record.spread += offset * offset;
    // The variance of the deviation spread evenly over the span's width: a twelfth of its square.
    const double width =
        (along.Right(record.index) - along.Left(record.index)) * weight / along.Width();
    record.evenSpread += width * width / 12.0;
    const double acrossOffset = (mean.Offset(other, s) - mean.mean) * weight / other.Width();
    record.acrossSpread += acrossOffset * acrossOffset;
  });
  return records;
}

}  // namespace knotfit
