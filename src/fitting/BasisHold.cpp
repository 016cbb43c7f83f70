#include "fitting/BasisHold.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "basis/ParameterDomain.h"
#include "core/Types.h"

namespace knotfit {
namespace {

// Whether function `i` of an open basis reaches beyond its domain.
bool ReachesBeyond(const BSplineBase& base, const ParameterDomain& domain, int i) {
  const KnotVector& knots = base.GetKnotVector();
  return !domain.closed && (knots[i] < domain.min || knots[i + base.GetDegree() + 1] > domain.max);
}

}  // namespace

BasisHold::BasisHold(std::vector<double> sites) : sites_(std::move(sites)) {
  sites_.erase(std::remove_if(sites_.begin(), sites_.end(), [](double t) { return std::isnan(t); }),
               sites_.end());
  std::sort(sites_.begin(), sites_.end());
}

BasisHold::PeakTally::PeakTally(const BSplineBase& base)
    : base_(base),
      domain_(DomainOf(base)),
      peaks_(static_cast<size_t>(std::max(base.GetNrBaseFunctions(), 0)), 0.0),
      values_(static_cast<size_t>(base.GetDegree()) + 1) {
  for (int i = 0; i < base.GetNrBaseFunctions(); ++i) {
    if (ReachesBeyond(base, domain_, i)) {
      peaks_[static_cast<size_t>(i)] = std::numeric_limits<double>::infinity();
    } else {
      ++unheld_;
    }
  }
}

void BasisHold::PeakTally::Add(double t) {
  if (unheld_ == 0) return;
  if (domain_.closed) t = domain_.Wrap(t);
  if (heldFrom_ < t && t < heldTo_) return;
  if (!domain_.Contains(t)) return;
  const int count = static_cast<int>(peaks_.size());
  const BasisWindow window = base_.EvalWindow(t, values_.data());
  bool held = window.nrValues == base_.GetDegree() + 1;
  for (int k = 0; k < window.nrValues; ++k) {
    double& peak = peaks_[static_cast<size_t>(FloorMod(window.first + k, count))];
    const double value = values_[static_cast<size_t>(k)];
    if (peak < kRealWeight && !(value < kRealWeight)) --unheld_;
    peak = std::max(peak, value);
    held = held && !(peak < kRealWeight);
  }
  // Points in order mostly stay in the span of the point before.
  if (!held) return;
  const KnotRun run = base_.Locate(t);
  const std::span<const double> knots = base_.GetKnotVector().Values();
  if (run.lower == run.upper && 0 < run.upper && run.upper < std::ssize(knots)) {
    heldFrom_ = knots[static_cast<size_t>(run.upper - 1)];
    heldTo_ = knots[static_cast<size_t>(run.upper)];
  }
}

double BasisHold::Weakest(const BSplineBase& base, double knot) const {
  const int count = base.GetNrBaseFunctions();
  const int degree = base.GetDegree();
  std::vector<double>& values = values_;
  values.resize(static_cast<size_t>(degree) + 1);
  const BasisWindow changed = base.EvalWindow(knot, values.data());
  if (count <= 0 || changed.nrValues == 0) return std::numeric_limits<double>::infinity();
  const ParameterDomain domain = DomainOf(base);
  std::vector<double>& peaks = peaks_;
  peaks.assign(static_cast<size_t>(changed.nrValues), 0.0);
  for (int k = 0; k < changed.nrValues; ++k) {
    if (ReachesBeyond(base, domain, changed.first + k)) {
      peaks[static_cast<size_t>(k)] = std::numeric_limits<double>::infinity();
    }
  }
  // Only sites inside the functions' supports can hold them: from the first knot of the first to
  // the last of the last, where a closed basis numbers its functions from the knot before.
  const KnotVector& knots = base.GetKnotVector();
  const int start = changed.first - (domain.closed ? 1 : 0);
  const double from = knots[start];
  const double to = knots[start + changed.nrValues + degree];
  const auto visit = [&](double low, double high) {
    const auto first = std::lower_bound(sites_.begin(), sites_.end(), low);
    const auto last = std::upper_bound(first, sites_.end(), high);
    for (auto site = first; site != last; ++site) {
      const double t = domain.closed ? domain.Wrap(*site) : *site;
      if (!domain.Contains(t)) continue;
      const BasisWindow window = base.EvalWindow(t, values.data());
      for (int k = 0; k < window.nrValues; ++k) {
        const int offset = FloorMod(window.first + k - changed.first, count);
        if (offset < changed.nrValues) {
          double& peak = peaks[static_cast<size_t>(offset)];
          peak = std::max(peak, values[static_cast<size_t>(k)]);
        }
      }
    }
  };
  const double period = domain.closed ? domain.Length() : 0.0;
  if (period > 0.0 && to - from < period) {
    // Around a closed domain the supports reach into the periods beside it.
    visit(from, to);
    visit(from + period, to + period);
    visit(from - period, to - period);
  } else if (period > 0.0) {
    visit(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
  } else {
    visit(from, to);
  }
  return *std::min_element(peaks.begin(), peaks.end());
}

bool BasisHold::Keeps(const BSplineBase& without, double knot) const {
  KnotVector knots = without.GetKnotVector();
  knots.InsertKnot(1, knot);
  return Keeps(without, BSplineBase(without.GetDegree(), std::move(knots)), knot);
}

bool BasisHold::Keeps(const BSplineBase& without, const BSplineBase& with, double knot) const {
  return Weakest(with, knot) >= std::min(kRealWeight, Weakest(without, knot));
}

}  // namespace knotfit
