#include "surfacefit/SpanDeviations.h"

#include <algorithm>

#include "fitting/RecordGroup.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {
namespace {

// Calls `visit(parameter, deviation)` for every deviation of an active record, within tolerance
// or beyond.
template <class Visit>
void ForEachDeviation(const BSSF_Data& data, Visit visit) {
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      visit(record.Parameter, record.Deviation);
      if constexpr (kHasNormal<decltype(record)>) visit(record.Parameter, record.AngularDeviation);
    }
  });
}

// Calls `visit(parameter, weight)` for every deviation beyond tolerance.
template <class Visit>
void ForEachContribution(const BSSF_Data& data, Visit visit) {
  ForEachDeviation(data, [&](const Point<2>& parameter, double deviation) {
    if (IsBeyondTolerance(deviation)) visit(parameter, DeviationWeight(deviation));
  });
}

// The deviations of one span within a strip across it: a narrow range of the other direction's
// parameter, so that what varies within the strip varies along the span.
struct Strip {
  unsigned count = 0;
  double sum = 0.0;
  double squares = 0.0;
};

// Strips narrow enough to tell the rows of points apart, and yet holding a few records each.
constexpr std::size_t kRecordsPerStrip = 4;
constexpr std::size_t kMostStrips = 4096;

int LongSpans(const KnotSpans& spans) {
  int count = 0;
  for (int span = 1; span <= spans.Count(); ++span) count += spans.Left(span) < spans.Right(span);
  return count;
}

// Sets the share of each span's squared deviations that varies along it within strips across it,
// relative to the largest such share of a span beyond tolerance. Deviations that stay the same
// along a span where the other parameter stays the same are the other direction's to mend: a knot
// in the span would change the surface along it, where nothing needs changing.
void MeasureAlongShares(const BSSF_Data& data, const SurfaceSpans& spans,
                        std::array<std::vector<SpanDeviation>, 2>& records) {
  std::size_t count = 0;
  ForEachDeviation(data, [&](const Point<2>&, double) { ++count; });
  std::vector<Strip> cells;
  for (const Direction d : kDirections) {
    const KnotSpans& other = spans[Across(d)];
    const std::size_t perSpan = count / static_cast<std::size_t>(std::max(LongSpans(spans[d]), 1));
    const int strips =
        static_cast<int>(std::clamp<std::size_t>(perSpan / kRecordsPerStrip, 1, kMostStrips));
    const ParameterDomain& domain = other.Domain();
    cells.assign(records[d].size() * strips, Strip{});
    ForEachDeviation(data, [&](const Point<2>& parameter, double deviation) {
      const double weight = DeviationWeight(deviation);
      const std::optional<int> span = spans[d].Find(parameter[d]);
      if (!span) return;
      const double place = (other.Wrap(parameter[Across(d)]) - domain.min) / domain.Length();
      const int strip =
          std::isfinite(place) ? std::clamp(static_cast<int>(place * strips), 0, strips - 1) : 0;
      Strip& cell = cells[(*span - 1) * strips + strip];
      ++cell.count;
      cell.sum += weight;
      cell.squares += weight * weight;
    });
    for (std::size_t i = 0; i < records[d].size(); ++i) {
      double along = 0.0;
      double total = 0.0;
      for (int k = 0; k < strips; ++k) {
        const Strip& cell = cells[i * strips + k];
        if (cell.count == 0) continue;
        // A record alone in its strip shows no variation either way: it counts as half along.
        along +=
            cell.count == 1 ? cell.squares / 2.0 : cell.squares - cell.sum * cell.sum / cell.count;
        total += cell.squares;
      }
      // An infinite deviation tells nothing of the direction: the span keeps its full rank.
      records[d][i].alongShare = !(total > 0.0) ? 0.0 : std::isfinite(total) ? along / total : 1.0;
    }
  }
  // Noise and the rows' own spread vary the deviations along every span a little: a span is
  // judged against the span whose deviations vary along it most, of either direction.
  double most = 0.0;
  for (const Direction d : kDirections) {
    for (const SpanDeviation& record : records[d]) {
      if (record.count > 0) most = std::max(most, record.alongShare);
    }
  }
  for (const Direction d : kDirections) {
    for (SpanDeviation& record : records[d]) {
      record.alongShare = most > 0.0 ? record.alongShare / most : 0.0;
    }
  }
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
  MeasureAlongShares(data, spans, records);
  return records;
}

}  // namespace knotfit
