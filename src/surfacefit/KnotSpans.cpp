#include "surfacefit/KnotSpans.h"

#include <climits>

#include "surfacefit/BSSF_Data.h"

namespace knotfit {

KnotSpans::KnotSpans(const BSplineBase& base)
    : knots_(base.GetKnotVector()),
      domain_(DomainOf(base)),
      count_(std::max(knots_.size() - 1, 0)),
      width_(domain_.Length() > 0.0 && std::isfinite(domain_.Length()) ? domain_.Length() : 1.0),
      first_(base.MinIndex() + 1),
      last_(base.MaxIndex()),
      hasLength_(domain_.min < domain_.max && first_ <= last_ && last_ <= count_) {}

std::optional<int> KnotSpans::Find(double t) const {
  t = Wrap(t);
  if (!hasLength_ || std::isnan(t)) return std::nullopt;
  int span = knots_.UpperBound(t, 0.0);
  if (span > last_) span = knots_.LowerBound(t, 0.0);
  // Rounding in the wrap could leave the parameter a hair beyond an end of the domain.
  return std::clamp(span, first_, last_);
}

std::optional<int> KnotSpans::FindContinued(double t) const {
  const std::optional<int> span = Find(t);
  if (!span || !Closed()) return span;
  const double periods = std::round((t - Wrap(t)) / domain_.Length());
  if (!(std::abs(periods) * count_ < INT_MAX / 4)) return std::nullopt;
  return *span + static_cast<int>(periods) * count_;
}

std::optional<int> KnotSpans::Record(int span) const {
  if (Closed() && count_ > 0) {
    const int offset = (span - 1) % count_;
    return (offset < 0 ? offset + count_ : offset) + 1;
  }
  if (hasLength_ && first_ <= span && span <= last_) return span;
  return std::nullopt;
}

SurfaceSpans SpansOf(const BSSF_Data& data) {
  return {KnotSpans(data.Along(kU).Base), KnotSpans(data.Along(kV).Base)};
}

}  // namespace knotfit
