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
    : bases_{&data.Along(kU).Base, &data.Along(kV).Base},
      removals_(&data.Removals),
      bounded_(!data.HasSmoothnessTerm()) {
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
  if (removals_ && (*removals_)[direction].WasTakenOut(knot)) return false;
  std::vector<double> knots = taken;
  knots.push_back(knot);
  const BSplineBase& base = *bases_[direction];
  const std::optional<ControlPlan> plan = PlanInsertion(base, knots);
  if (!plan) return true;
  const BSplineBase refined(base.GetDegree(), plan->knots);
  const int count = refined.GetNrBaseFunctions();
  if (count <= base.GetNrBaseFunctions()) return true;
  const HoldingSites& sites = level == HoldLevel::kFirm ? rows_[direction] : records_[direction];
  if (bounded_ && static_cast<std::size_t>(count) > sites.Count()) return false;
  const KnotSpans spans(refined);
  for (int span = refined.MinIndex() + 1; span <= refined.MaxIndex(); ++span) {
    if (!Holds(direction, refined, spans, span, level)) return false;
  }
  return true;
}

std::optional<std::array<int, 2>> KnotHold::SpansAround(const BSplineBase& base,
                                                        const KnotSpans& spans, double knot) {
  const ParameterDomain domain = DomainOf(base);
  if (!(domain.min < knot && knot < domain.max)) return std::nullopt;
  const std::optional<int> after = spans.Find(knot);
  if (!after || spans.Left(*after) != knot) return std::nullopt;
  // The span that ends at the knot: the last of nonzero length before the one that starts there.
  int before = *after - 1;
  while (before > base.MinIndex() + 1 && !(spans.Left(before) < spans.Right(before))) --before;
  return std::array<int, 2>{before, *after};
}

std::optional<HoldLevel> KnotHold::Around(Direction direction, const BSplineBase& base,
                                          double knot) const {
  const KnotSpans spans(base);
  const std::optional<std::array<int, 2>> around = SpansAround(base, spans, knot);
  if (!around) return std::nullopt;
  for (const HoldLevel level : {HoldLevel::kFirm, HoldLevel::kLoose, HoldLevel::kAnyRecord}) {
    if (Holds(direction, base, spans, (*around)[0], level) &&
        Holds(direction, base, spans, (*around)[1], level)) {
      return level;
    }
  }
  return std::nullopt;
}

bool KnotHold::Keeps(Direction direction, const BSplineBase& base, double knot,
                     const InsertedHolds& inserted) const {
  const KnotSpans spans(base);
  const std::optional<std::array<int, 2>> around = SpansAround(base, spans, knot);
  if (!around) return true;
  // The knots that the stage began with went in before any record moved: they count as firm.
  const auto levelOf = [&](double t) -> std::optional<HoldLevel> {
    const auto noted = std::find_if(inserted.begin(), inserted.end(),
                                    [&](const auto& entry) { return entry.first == t; });
    return noted == inserted.end() ? HoldLevel::kFirm : noted->second;
  };
  const ParameterDomain& domain = spans.Domain();
  for (const int span : *around) {
    const double left = spans.Left(span);
    const double right = spans.Right(span);
    // A span is what its two knots made, and asks no more than the looser of them: a knot let in
    // where the rows held no knot does not cost its firmly held neighbour its place.
    const std::optional<HoldLevel> a = levelOf(left);
    const std::optional<HoldLevel> b = levelOf(right);
    if (!a || !b) continue;
    const HoldingSites& sites =
        std::max(*a, *b) == HoldLevel::kFirm ? rows_[direction] : records_[direction];
    // A site on a knot acts on both spans that meet there, and round a closed domain its end is
    // its start.
    const bool seam = domain.closed && span == base.MaxIndex();
    if (!sites.Hold(left, right, true, HoldStrength::kLoose) &&
        !(seam && sites.Hold(domain.min, domain.min, true, HoldStrength::kLoose))) {
      return false;
    }
  }
  return true;
}

bool KnotHold::Holds(Direction direction, const BSplineBase& base, const KnotSpans& spans, int span,
                     HoldLevel level) const {
  const double left = spans.Left(span);
  const double right = spans.Right(span);
  if (!(left < right)) return true;
  // A span that holds rows only at one end, or none, leaves the surface between them and the next
  // ones to the control points.
  const bool firmly = level == HoldLevel::kFirm;
  const HoldingSites& sites = firmly ? rows_[direction] : records_[direction];
  const HoldStrength strength = firmly ? HoldStrength::kFirm : HoldStrength::kLoose;
  const bool last = span == base.MaxIndex();
  // A closed domain's end is its start, where the rows lie, not its records.
  if (!sites.Hold(left, right, last && !(firmly && spans.Closed()), strength)) return false;
  // A firm hold has a row in each half of an end span anyway.
  const bool end = !spans.Closed() && (span == base.MinIndex() + 1 || last);
  return !(level == HoldLevel::kLoose && end && !rows_[direction].HoldsTwo(left, right, last));
}

}  // namespace knotfit
