#include "surfacefit/SpanDeviations.h"

#include <algorithm>
#include <cmath>

#include "fitting/RecordGroup.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {
namespace {

// What a deviation measures: a distance, or the angle of a normal.
enum DeviationKind : int { kDistance = 0, kAngle = 1, kDeviationKinds = 2 };

// Calls `visit(parameter, deviation, kind)` for every deviation of an active record, within
// tolerance or beyond.
template <class Visit>
void ForEachDeviation(const BSSF_Data& data, Visit visit) {
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      visit(record.Parameter, record.Deviation, kDistance);
      if constexpr (kHasNormal<decltype(record)>) {
        visit(record.Parameter, record.AngularDeviation, kAngle);
      }
    }
  });
}

// Calls `visit(parameter, weight)` for every deviation beyond tolerance.
template <class Visit>
void ForEachContribution(const BSSF_Data& data, Visit visit) {
  ForEachDeviation(data, [&](const Point<2>& parameter, double deviation, DeviationKind) {
    if (IsBeyondTolerance(deviation)) visit(parameter, DeviationWeight(deviation));
  });
}

// The deviations of one kind in one span within a strip across it: a narrow range of the other
// direction's parameter, so that what varies within the strip varies along the span. Distances and
// angles keep strips of their own: where normals are given, a record's angle differs from the
// distances beside it however the surface runs, and in one strip that difference would count as
// variation along the span.
struct Strip {
  unsigned count = 0;
  double sum = 0.0;
  double squares = 0.0;
};

// Strips narrow enough to tell the rows of points apart, and yet holding a few records each.
constexpr std::size_t kRecordsPerStrip = 4;
constexpr std::size_t kMostStrips = 4096;

// The strip of `strips` over [0, 1] that holds `place`, clamped into them. Regular rows often lie
// on the boundaries between strips, and there the last bits of the parameters would choose the
// strip: bits that differ with the scale and offset of the parameters, and, where a
// parametrisation estimates them, with its own rounding, which reaches far above the last bits.
// A row that moved from one strip to the next would change how much the deviations seem to vary
// along a span, and so the knots. A place within a millionth of the range below a boundary
// therefore goes above it, as one on it does.
int StripOf(double place, int strips) {
  constexpr double kNearBoundary = 1e-6;  // of the range
  if (!std::isfinite(place)) return 0;
  const double scaled = (place + kNearBoundary) * strips;
  return static_cast<int>(std::clamp(std::floor(scaled), 0.0, static_cast<double>(strips - 1)));
}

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
  ForEachDeviation(data, [&](const Point<2>&, double, DeviationKind) { ++count; });
  std::vector<Strip> cells;
  for (const Direction d : kDirections) {
    const KnotSpans& other = spans[Across(d)];
    const std::size_t spanCount = static_cast<std::size_t>(std::max(LongSpans(spans[d]), 1));
    // Both kinds' strips are as narrow as all the records fill, so that they tell the rows of
    // points apart; the rows of normals are among them. Strips as wide as the few angles alone
    // would fill would each hold several rows of normals, and the angles' change from row to row,
    // which runs across the span, would count as varying along it. An angle alone in its strip
    // counts as half along, as a distance does. A span's cells are its distances' strips, then
    // its angles'.
    const int strips = static_cast<int>(
        std::clamp<std::size_t>(count / spanCount / kRecordsPerStrip, 1, kMostStrips));
    const std::size_t perRecord = kDeviationKinds * static_cast<std::size_t>(strips);
    const ParameterDomain& domain = other.Domain();
    cells.assign(records[d].size() * perRecord, Strip{});
    ForEachDeviation(data, [&](const Point<2>& parameter, double deviation, DeviationKind kind) {
      const double weight = DeviationWeight(deviation);
      const std::optional<int> span = spans[d].Find(parameter[d]);
      if (!span) return;
      const double place = (other.Wrap(parameter[Across(d)]) - domain.min) / domain.Length();
      const int strip = StripOf(place, strips);
      Strip& cell = cells[static_cast<std::size_t>(*span - 1) * perRecord +
                          static_cast<std::size_t>(kind * strips + strip)];
      ++cell.count;
      cell.sum += weight;
      cell.squares += weight * weight;
    });
    for (std::size_t i = 0; i < records[d].size(); ++i) {
      double along = 0.0;
      double total = 0.0;
      for (std::size_t k = 0; k < perRecord; ++k) {
        const Strip& cell = cells[i * perRecord + k];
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
