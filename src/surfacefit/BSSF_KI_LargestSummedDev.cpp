#include "basis/ParameterDomain.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/SpanDeviations.h"

namespace knotfit {
namespace {

constexpr double kShortestSpan = 1e-5;  // of the range of the knots

}  // namespace

NewKnots BSSF_KI_LargestSummedDev::InsertKnots(const BSSF_Data& data, unsigned count) const {
  const SurfaceSpans spans = SpansOf(data);
  auto records = GatherDeviations(data, spans);
  return SelectKnots(
      records, count, [](const SpanDeviation& record) { return record.Key(); },
      [&](Direction direction, const SpanDeviation& record) -> Offer {
        const KnotSpans& along = spans[direction];
        const double left = along.Left(record.index);
        const double right = along.Right(record.index);
        if (record.count == 0 || right - left < kShortestSpan * along.Range()) {
          return {Offer::kStop};
        }
        return {Offer::kTake, Midpoint(left, right)};
      },
      KnotHold(data));
}

}  // namespace knotfit
