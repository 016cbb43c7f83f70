#include "curvefit/BSCF_KnotInserter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "basis/ParameterDomain.h"
#include "curvefit/BSCF_BetweenPoints.h"
#include "curvefit/BSCF_KnotRemoval.h"
#include "fitting/BasisHold.h"
#include "fitting/HoldingSites.h"
#include "fitting/RecordGroup.h"

namespace knotfit {
namespace {

constexpr double kShortestSpan = 1e-5;  // of the whole knot range

struct SpanDeviation {
  double sum = 0.0;
  int contributions = 0;
  int span = 0;  // the knots span - 1 and span bound it
};

}  // namespace

template <class P>
void BSCF_KI_LargestSummedDev<P>::InsertKnots(const BSCF_Data<P>& data, unsigned count,
                                              std::vector<double>& knots) {
  const BSplineBase& base = data.Basis;
  const KnotVector& vector = base.GetKnotVector();
  if (vector.size() < 2 || count == 0) return;
  // Only the spans of the domain can take a knot that the curve will use.
  const int first = base.MinIndex() + 1;
  const int last = base.MaxIndex();
  if (first > last) return;
  std::vector<SpanDeviation> spans;
  spans.reserve(last - first + 1);
  for (int span = first; span <= last; ++span) spans.push_back({0.0, 0, span});

  const ParameterDomain domain = DomainOf(base);
  // The parameters of the records that enter the system, to tell whether a split leaves both
  // parts of a span holding some.
  const std::vector<double> parameters = HoldingParameters(data);
  const HoldingSites held(parameters);

  const auto add = [&](double t, double deviation) {
    if (!IsBeyondTolerance(deviation)) return;
    const double magnitude = DeviationWeight(deviation);
    t = domain.Wrap(t);
    if (std::isnan(t)) return;
    // A parameter on a knot counts in the span that starts there, the end of the domain in the
    // last span.
    int span = vector.UpperBound(t, 0.0);
    if (span > last) span = vector.LowerBound(t, 0.0);
    span = std::clamp(span, first, last);
    spans[span - first].sum += magnitude;
    ++spans[span - first].contributions;
  };
  for (const auto& group : data.PointGroups()) {
    for (const auto& record : group.Records) {
      if (IsActive(record.Kind)) add(record.Parameter, record.Deviation);
    }
  }
  for (const auto& group : data.TangentGroups()) {
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      add(record.Parameter, record.Deviation);
      add(record.Parameter, record.AngularDeviation);
    }
  }
  for (const auto& group : data.FrameGroups()) {
    for (const auto& record : group.Records) {
      if (IsActive(record.Kind)) add(record.Parameter, record.Deviation);
    }
  }

  // Where the curve strays between two neighbouring points, the span it strays in needs the
  // freedom as much as one whose records lie beyond tolerance.
  std::vector<std::pair<double, double>> strays;
  BSCF_BetweenPoints<P>::Strays(data, strays);
  for (const auto& [t, stray] : strays) add(t, stray);
  // Where the curve keeps near its points and their segments, and only the arcs through them show
  // it off the shape, the spans it runs off in take the knots. Anywhere else they would change the
  // ranking of fits that follow their points well as they are.
  const bool asked = std::any_of(spans.begin(), spans.end(),
                                 [](const SpanDeviation& span) { return span.contributions > 0; });
  if (!asked) {
    BSCF_BetweenPoints<P>::OffShape(data, strays);
    for (const auto& [t, stray] : strays) add(t, stray);
  }

  std::sort(spans.begin(), spans.end(), [](const SpanDeviation& a, const SpanDeviation& b) {
    return a.sum != b.sum ? a.sum > b.sum : a.span < b.span;
  });
  const double shortest = kShortestSpan * (vector[vector.size() - 1] - vector[0]);
  // A knot that leaves a basis function held only at the tails of its support, where the records
  // give it less than real weight, frees its control point: the curve may then run off between two
  // records, though each span holds one. The functions that a knot changes are those that do not
  // vanish on both sides of it; each must be held with real weight, or where the records held those
  // it replaces less, no less than they did.
  const BasisHold holds(parameters);
  BSplineBase refined(base.GetDegree(), vector);  // with this pass's knots
  const auto keepsHold = [&](double knot) {
    // A knot that the stage took out, as corrections left its functions without real weight, does
    // not come back: the fit could put it in and take it out again for ever.
    return !data.Removals.WasTakenOut(knot) && holds.Keeps(refined, knot);
  };
  const auto take = [&](double knot) {
    knots.push_back(knot);
    KnotVector more = refined.GetKnotVector();
    more.InsertKnot(1, knot);
    refined = BSplineBase(base.GetDegree(), std::move(more));
  };
  unsigned added = 0;
  std::vector<int> taken;
  const auto insert = [&](int span) {
    if (std::find(taken.begin(), taken.end(), span) != taken.end()) return false;
    const double lo = vector[span - 1];
    const double hi = vector[span];
    if (hi - lo < shortest) return false;
    const double knot = held.Split(lo, hi, !domain.closed && span == last);
    if (std::isnan(knot) || !keepsHold(knot)) return false;
    take(knot);
    taken.push_back(span);
    ++added;
    return true;
  };
  // A knot that leaves a span without records would give the curve freedom that no record holds,
  // as between two points at a sharp turn: a span that cannot be split so passes its knot to the
  // next in rank, and when the spans of deviations run out, to their neighbours, whose control
  // points reach the same records.
  std::vector<int> passed;
  // A closed domain's spans follow each other around.
  const int nrSpans = last - first + 1;
  const auto around = [&](int side) {
    return domain.closed ? first + ((side - first) % nrSpans + nrSpans) % nrSpans : side;
  };
  for (const SpanDeviation& span : spans) {
    if (added == count || span.contributions == 0) break;
    if (!insert(span.span)) passed.push_back(span.span);
  }
  for (const int span : passed) {
    for (const int next : {span - 1, span + 1}) {
      if (added == count) return;
      const int side = around(next);
      if (first <= side && side <= last) insert(side);
    }
  }
  // Where no span can take a knot so, the fit would end here. A span near those passed over that
  // can be split so that both parts hold records takes its knot first: the first in rank, else the
  // nearest to the first in rank within a degree of spans, whose control points still reach the
  // records that asked. Only where none can, the middle of the first in rank that is long enough
  // goes in after all, and where none is, as at a sharp tip that earlier knots have parted finely,
  // that of the nearest span to the first in rank that is; each time only where the records still
  // hold every basis function with real weight. Such a middle leaves a part without records: where
  // the spans had grown as fine as the records, as at the centre of a spiral sampled about as
  // coarsely as it turns, the next solve was left a control point that no record of its own held,
  // put it thousands of tolerances off, and the fit ended FitFailed.
  if (added > 0 || passed.empty()) return;
  const auto split = [&](int span, bool anywhere) {
    const double lo = vector[span - 1];
    const double hi = vector[span];
    if (hi - lo < shortest) return false;
    const double knot =
        anywhere ? Midpoint(lo, hi) : held.Split(lo, hi, !domain.closed && span == last);
    if (std::isnan(knot) || !keepsHold(knot)) return false;
    take(knot);
    return true;
  };
  for (const bool anywhere : {false, true}) {
    for (const int span : passed) {
      if (split(span, anywhere)) return;
    }
    const int reach = anywhere ? nrSpans - 1 : std::min(base.GetDegree(), nrSpans - 1);
    for (int away = 1; away <= reach; ++away) {
      for (const int next : {passed.front() - away, passed.front() + away}) {
        const int side = around(next);
        if (first <= side && side <= last && split(side, anywhere)) return;
      }
    }
  }
}

template <class P>
void BSCF_KnotInserter<P>::RefineFlats(BSCF_Data<P>& data, const std::vector<double>& knots) {
  using Flat = typename BSCF_Data<P>::Flat;
  const int count = static_cast<int>(data.NrCtrlPoints());
  const ControlPointLayout& layout = data.CtrlPointLayout;
  const bool constrains =
      data.CtrlPointFlats().size() == count && layout.Count() == count && layout.NrFree() != count;
  ControlVector<Flat> refined;
  if (constrains) {
    BSplineCurve<Flat> flats(static_cast<int>(data.Degree()), data.GetKnotVector(),
                             data.CtrlPointFlats());
    for (const double t : knots) flats.InsertKnot(t, 1);
    refined = flats.GetControlVector();
  } else {
    // Flats that constrain nothing need not be refined, but their number must stay right.
    KnotVector vector = data.GetKnotVector();
    for (const double t : knots) vector.InsertKnot(1, t);
    refined =
        ControlVector<Flat>(std::max(BSplineBase(data.Degree(), vector).GetNrBaseFunctions(), 0));
  }
  data.CtrlPointFlats = std::move(refined);
}

template <class P>
bool BSCF_KnotInserter<P>::RefineCurve(BSCF_Data<P>& data, unsigned count) {
  data.Update();  // for the layout of the flats
  std::vector<double> knots;
  knots.reserve(count);
  InsertKnots(data, count, knots);
  if (knots.empty()) return false;

  if (!data.CtrlPointFlats().empty()) RefineFlats(data, knots);
  if (data.Flags & DataFlag::ValidCurveSaved) {
    auto saved = data.ValidCurve;
    for (const double t : knots) saved.InsertKnot(t, 1);
    data.ValidCurve = saved;
  }
  if (data.Flags & DataFlag::CurveValid) {
    auto current = data.Curve;
    for (const double t : knots) current.InsertKnot(t, 1);
    data.SetCurve(current);
  } else {
    KnotVector vector = data.GetKnotVector();
    for (const double t : knots) vector.InsertKnot(1, t);
    data.SetKnotVector(std::move(vector));
  }
  return true;
}

template class BSCF_KnotInserter<Point<0>>;
template class BSCF_KnotInserter<Point<2>>;
template class BSCF_KnotInserter<Point<3>>;
template class BSCF_KnotInserter<Point<6>>;
template class BSCF_KI_LargestSummedDev<Point<0>>;
template class BSCF_KI_LargestSummedDev<Point<2>>;
template class BSCF_KI_LargestSummedDev<Point<3>>;
template class BSCF_KI_LargestSummedDev<Point<6>>;

}  // namespace knotfit
