#include "surfacefit/KnotHold.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "basis/ControlPlan.h"
#include "basis/ParameterDomain.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotSpans.h"

namespace knotfit {
namespace {

// A record's parameter in one direction where the fitting stage began, and where it is now.
struct Placed {
  double start;
  double now;
};

// In a closed domain its end is its start.
double Seated(const ParameterDomain& domain, double t) {
  t = domain.Wrap(t);
  return domain.closed && t == domain.max ? domain.min : t;
}

// The rows of points along one direction, each at the mean of its records' present parameters.
std::vector<double> RowSites(std::vector<Placed> records, const ParameterDomain& domain) {
  std::vector<double> sites;
  if (records.empty()) return sites;
  std::sort(records.begin(), records.end(),
            [](const Placed& a, const Placed& b) { return a.start < b.start; });
  // Records start apart where they differ by more than half the mean step between all of them:
  // even ones differ by the step, the records of one row by far less.
  const double step = records.size() < 2 ? 0.0
                                         : (records.back().start - records.front().start) /
                                               (records.size() - 1.0) / 2.0;
  std::vector<std::size_t> rows;  // where each row begins
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (k == 0 || records[k].start - records[k - 1].start > step) rows.push_back(k);
  }
  rows.push_back(records.size());
  // A row whose records the corrections have parted by more than half the mean step between the
  // rows, as onto two arms of a fold, is as many rows as the parts; one spread by less stays one.
  const double apart = rows.size() < 3
                           ? 0.0
                           : (records[rows[rows.size() - 2]].start - records.front().start) /
                                 static_cast<double>(rows.size() - 2) / 2.0;
  const double period = domain.closed ? domain.Length() : 0.0;
  std::vector<double> offsets;
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
    // Around a closed domain a row's records may lie on both sides of its seam: each counts as
    // the nearest of its periodic copies to the row's first record.
    const double origin = records[rows[row]].now;
    offsets.clear();
    for (std::size_t r = rows[row]; r < rows[row + 1]; ++r) {
      const double offset = records[r].now - origin;
      offsets.push_back(period > 0.0 ? offset - period * std::round(offset / period) : offset);
    }
    std::sort(offsets.begin(), offsets.end());
    std::size_t first = 0;
    double sum = 0.0;
    for (std::size_t k = 0; k <= offsets.size(); ++k) {
      if (k > first && (k == offsets.size() || offsets[k] - offsets[k - 1] > apart)) {
        sites.push_back(Seated(domain, origin + sum / static_cast<double>(k - first)));
        first = k;
        sum = 0.0;
      }
      if (k < offsets.size()) sum += offsets[k];
    }
  }
  return sites;
}

}  // namespace

std::vector<std::array<float, 2>> StartPlaces(const BSSF_Data& data) {
  const std::array<ParameterDomain, 2> domains = {DomainOf(data.Along(kU).Base),
                                                  DomainOf(data.Along(kV).Base)};
  std::vector<std::array<float, 2>> places;
  places.reserve(data.NrSlots());
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      std::array<float, 2> place;
      for (const Direction d : kDirections) {
        place[d] = static_cast<float>(Seated(domains[d], record.Parameter[d]) - domains[d].min);
      }
      places.push_back(place);
    }
  });
  return places;
}

KnotHold::KnotHold(const BSSF_Data& data)
    : bases_{&data.Along(kU).Base, &data.Along(kV).Base}, bounded_(!data.HasSmoothnessTerm()) {
  const std::array<ParameterDomain, 2> domains = {DomainOf(*bases_[kU]), DomainOf(*bases_[kV])};
  const std::vector<std::array<float, 2>>& starts = data.StartParameters;
  const bool started = starts.size() == data.NrSlots();
  std::array<std::vector<Placed>, 2> placed;
  std::array<std::vector<double>, 2> parameters;
  data.ForEachUsableRecord([&](const auto&, const auto& record, std::size_t slot) {
    for (const Direction d : kDirections) {
      const double now = Seated(domains[d], record.Parameter[d]);
      const double start = started ? domains[d].min + static_cast<double>(starts[slot][d]) : now;
      parameters[d].push_back(domains[d].Wrap(record.Parameter[d]));
      if (!std::isnan(now) && !std::isnan(start)) placed[d].push_back({start, now});
    }
  });
  for (const Direction d : kDirections) {
    rows_[d] = HoldingSites(RowSites(std::move(placed[d]), domains[d]));
    records_[d] = HoldingSites(std::move(parameters[d]));
  }
}

bool KnotHold::operator()(Direction direction, const std::vector<double>& taken, double knot,
                          HoldLevel level) const {
  std::vector<double> knots = taken;
  knots.push_back(knot);
  const BSplineBase& base = *bases_[direction];
  const std::optional<ControlPlan> plan = PlanInsertion(base, knots);
  if (!plan) return true;
  const BSplineBase refined(base.GetDegree(), plan->knots);
  const int count = refined.GetNrBaseFunctions();
  if (count <= base.GetNrBaseFunctions()) return true;
  const bool firmly = level == HoldLevel::kFirm;
  const HoldingSites& sites = firmly ? rows_[direction] : records_[direction];
  if (bounded_ && static_cast<std::size_t>(count) > sites.Count()) return false;

  // A span that holds rows only at one end, or none, leaves the surface between them and the next
  // ones to the control points.
  const HoldStrength strength = firmly ? HoldStrength::kFirm : HoldStrength::kLoose;
  const KnotSpans spans(refined);
  const int first = refined.MinIndex() + 1;
  const int last = refined.MaxIndex();
  for (int span = first; span <= last; ++span) {
    const double left = spans.Left(span);
    const double right = spans.Right(span);
    if (!(left < right)) continue;
    // A closed domain's end is its start, where the rows lie, not its records.
    if (!sites.Hold(left, right, span == last && !(firmly && spans.Closed()), strength)) {
      return false;
    }
    // A firm hold has a row in each half of an end span anyway.
    const bool end = !spans.Closed() && (span == first || span == last);
    if (level == HoldLevel::kLoose && end &&
        !rows_[direction].HoldsTwo(left, right, span == last)) {
      return false;
    }
  }
  return true;
}

}  // namespace knotfit
