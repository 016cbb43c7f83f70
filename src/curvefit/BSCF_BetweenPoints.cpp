#include "curvefit/BSCF_BetweenPoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "basis/ParameterDomain.h"
#include "fitting/RecordGroup.h"
#include "fitting/TurnBack.h"

namespace knotfit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The distance of `p` from the segment [a, b], through lengths in units of the segment's, so
/// that neither tiny nor huge coordinates leave the range of their squares.
template <int N, class Q>
double DistanceToSegment(const Q& p, const Q& a, const Q& b) {
  const double length = Distance<N>(a, b);
  if (!(length > 0.0)) return Distance<N>(p, a);
  double along = 0.0;
  for (auto x = p.begin(), s = a.begin(), e = b.begin(); x != p.end(); ++x, ++s, ++e) {
    along += ((*x - *s) / length) * ((*e - *s) / length);
  }
  return Distance<N>(p, AffinComb<N>(a, std::clamp(along, 0.0, 1.0), b));
}

/// The radius of the circle through three points; infinite where they lie on a line.
template <int N, class Q>
double Circumradius(const Q& a, const Q& b, const Q& c) {
  const double ab = Distance<N>(a, b);
  const double bc = Distance<N>(b, c);
  const double ca = Distance<N>(c, a);
  // Heron's formula in the form that keeps its accuracy for thin triangles, on the sides in units
  // of the longest, so that neither tiny nor huge coordinates leave its range.
  double sides[3] = {ab, bc, ca};
  std::sort(sides, sides + 3);
  const double longest = sides[2];
  if (!(longest > 0.0)) return std::numeric_limits<double>::infinity();
  const double z = sides[0] / longest;
  const double y = sides[1] / longest;
  const double x = 1.0;
  const double product = (x + (y + z)) * (z - (x - y)) * (z + (x - y)) * (x + (y - z));
  if (!(product > 0.0)) return std::numeric_limits<double>::infinity();
  return longest * (y * z) / std::sqrt(product);
}

/// The arc from `a` to `b` of the circle through them and their neighbour `c`, a guess at the shape
/// between two points that sample it finely. It is set in the frame of the chord, in units of its
/// length, with the second axis towards the neighbour within the plane of the three: the centre
/// lies at (1/2, height), and the arc, which does not hold the neighbour, on the far side of the
/// chord from it. Lengths in units of the chord keep both tiny and huge coordinates in range, and
/// the level of a point against the circle, taken without the radius's square, keeps a nearly
/// straight arc accurate.
template <int N, class Q>
class ArcGuess {
 public:
  ArcGuess(const Q& a, const Q& b, const Q& c) : a_(a), b_(b), chord_(Distance<N>(a, b)) {
    if (!(chord_ > 0.0)) return;
    double along = 0.0;
    double squared = 0.0;
    for (auto x = c.begin(), s = a.begin(), e = b.begin(); x != c.end(); ++x, ++s, ++e) {
      const double off = (*x - *s) / chord_;
      along += off * ((*e - *s) / chord_);
      squared += off * off;
    }
    const double across = std::sqrt(std::max(0.0, squared - along * along));
    if (!(across > 0.0)) return;
    const double height = (along * along - along + across * across) / (2.0 * across);
    if (!std::isfinite(height)) return;
    c_ = &c;
    along_ = along;
    across_ = across;
    height_ = height;
    radius_ = std::hypot(0.5, height);
  }

  /// Whether the three points lie on a circle: not where they lie on a line or coincide.
  bool Bends() const { return c_ != nullptr; }
  /// The circle's radius, in units of the length.
  double Radius() const { return radius_ * chord_; }
  /// The arc's middle, how far it lies off the chord on the far side from the neighbour.
  double Sagitta() const { return (radius_ - height_) * chord_; }

  /// The point of the arc halfway between the ends.
  Q Middle() const {
    Q middle = AffinComb<N>(a_, 0.5, b_);
    if (!c_) return middle;
    auto s = a_.begin();
    auto e = b_.begin();
    auto n = c_->begin();
    const double sagitta = radius_ - height_;
    for (auto m = middle.begin(); m != middle.end(); ++m, ++s, ++e, ++n) {
      const double across = (*n - *s) / chord_ - along_ * ((*e - *s) / chord_);
      *m -= sagitta * chord_ * (across / across_);
    }
    return middle;
  }

  /// The distance of `p` from the arc.
  double DistanceOf(const Q& p) const {
    if (!(chord_ > 0.0)) return Distance<N>(p, a_);
    double x = 0.0;
    double w = 0.0;
    double squared = 0.0;
    auto s = a_.begin();
    auto e = b_.begin();
    auto n = c_ ? c_->begin() : a_.begin();
    for (auto q = p.begin(); q != p.end(); ++q, ++s, ++e, ++n) {
      const double off = (*q - *s) / chord_;
      const double unit = (*e - *s) / chord_;
      x += off * unit;
      if (c_) w += off * ((*n - *s) / chord_ - along_ * unit);
      squared += off * off;
    }
    // Without a bend the arc is the segment, and all of the distance off its line counts.
    const double y = c_ ? w / across_ : std::sqrt(std::max(0.0, squared - x * x));
    const double outside = std::max(0.0, squared - x * x - y * y);
    double inPlane = 0.0;
    const double h = c_ ? height_ : 0.0;
    const double r = c_ ? radius_ : 0.5;
    const double toCentre = std::hypot(x - 0.5, y - h);
    const double level = x * x - x + y * y - 2.0 * y * h;  // |p - centre|^2 - radius^2
    // The ray from the centre through the point meets the circle on the arc where it meets it on
    // the far side of the chord's line.
    const bool onArc = c_ ? h * level / (toCentre + r) + r * y <= 0.0 : 0.0 <= x && x <= 1.0;
    if (onArc) {
      inPlane = c_ ? std::abs(level) / (toCentre + r) : std::abs(y);
    } else {
      inPlane = std::sqrt(std::min(x * x, (x - 1.0) * (x - 1.0)) + y * y);
    }
    return chord_ * std::sqrt(inPlane * inPlane + outside);
  }

 private:
  const Q& a_;
  const Q& b_;
  double chord_;
  const Q* c_ = nullptr;
  double along_ = 0.0;
  double across_ = 1.0;
  double height_ = 0.0;
  double radius_ = std::numeric_limits<double>::infinity();
};

/// For each knot span of an open curve, indexed by the knot that ends it, a bound on the size of
/// the curve's second derivative there: the largest of the control points of that derivative
/// that act on the span, whose convex hull holds it. Empty for a closed curve, whose control
/// points wrap and shift, and below degree 2.
template <class P>
std::vector<double> ControlBendBounds(const BSplineCurve<P>& curve) {
  constexpr int N = P::kDim;
  const int degree = curve.GetDegree();
  const auto& points = curve.GetControlVector();
  const auto knots = curve.GetKnotVector().Values();
  const int count = points.size();
  if (curve.GetClosed() || degree < 2 || count < 3 ||
      static_cast<int>(knots.size()) != count + degree + 1) {
    return {};
  }
  // Both differences in turn, each divided by its knot distance; a zero distance gives nothing.
  const auto quotient = [&](double value, double from, double to) {
    return to > from ? value / (to - from) : 0.0;
  };
  std::vector<P> first(static_cast<size_t>(count - 1));
  for (int i = 0; i + 1 < count; ++i) {
    const P& a = points.Stored(i);
    const P& b = points.Stored(i + 1);
    P& d = first[static_cast<size_t>(i)];
    d = a;
    auto u = a.begin();
    auto v = b.begin();
    for (auto x = d.begin(); x != d.end(); ++x, ++u, ++v) {
      *x = quotient(degree * (*v - *u), knots[i + 1], knots[i + degree + 1]);
    }
  }
  std::vector<double> second(static_cast<size_t>(count - 2));
  for (int i = 0; i + 2 < count; ++i) {
    P d = first[static_cast<size_t>(i)];
    const P& next = first[static_cast<size_t>(i) + 1];
    auto v = next.begin();
    for (auto x = d.begin(); x != d.end(); ++x, ++v) {
      *x = quotient((degree - 1) * (*v - *x), knots[i + 2], knots[i + degree + 1]);
    }
    second[static_cast<size_t>(i)] = Distance<N>(d, P(d) *= 0.0);
  }
  std::vector<double> bounds(knots.size(), std::numeric_limits<double>::infinity());
  for (int end = degree + 1; end <= count; ++end) {
    // The span [knots[end - 1], knots[end]) meets the control points end - 1 - degree ... end - 1,
    // and those of the second derivative end - 1 - degree ... end - 3.
    double largest = 0.0;
    for (int i = end - 1 - degree; i <= end - 3; ++i) {
      largest = std::max(largest, second[static_cast<size_t>(i)]);
    }
    bounds[static_cast<size_t>(end)] = largest;
  }
  return bounds;
}

/// The same for a curve of degree 3 at most, open or closed, whose second derivative runs linearly
/// within each span, so that its ends bound it: from the curve at both ends of every span. Above
/// degree 3, those of the control points, on an open curve.
template <class P>
std::vector<double> BendBounds(const BSplineCurve<P>& curve, const ParameterDomain& domain) {
  if (curve.GetDegree() > 3) return ControlBendBounds(curve);
  const auto knots = curve.GetKnotVector().Values();
  std::vector<double> bounds(knots.size(), std::numeric_limits<double>::infinity());
  const auto bend = [&](double t, Side side) {
    const auto evaluation = curve.Evaluate(t, 2, side);
    return std::sqrt(evaluation.derivatives[1].NormPow(2));
  };
  for (size_t end = 1; end < knots.size(); ++end) {
    const double lo = knots[end - 1];
    const double hi = knots[end];
    if (!(lo < hi) || lo < domain.min || hi > domain.max) continue;
    bounds[end] = std::max(bend(lo, Side::kRight), bend(hi, Side::kLeft));
  }
  return bounds;
}

/// Calls `visit(t, stray)` for every step between neighbours, with the parameter of the step's
/// sample farthest from its bound and its distance in units of that bound, or, where a bound on
/// the curve shows it near enough, the middle of the step and that bound in the same units; stops
/// and returns false at a NaN.
template <class P, class Visit>
bool ForEachStep(const BSCF_Data<P>& data, Visit&& visit) {
  if (!data.JudgeBetweenPoints) return true;
  constexpr int N = P::kDim;
  const auto& curve = data.Curve;
  const ParameterDomain domain = DomainOf(data.Basis);
  const double period = domain.Length();
  const P& shift = data.Shift();
  // A curve that moves on from period to period does not close between its last and first point.
  const bool wraps =
      domain.closed && std::all_of(shift.begin(), shift.end(), [](double x) { return x == 0.0; });
  const std::vector<double> bends = BendBounds(curve, domain);
  // The judged records of a group that the steps need, in the order of their parameters, with
  // what the bound on the curve reads of them; `held` is the knot span all of whose steps the
  // bound shows near, for the first and the last record in it.
  struct Site {
    double t;
    double distance;  // from the curve
    size_t index;
    int span = -1;  // the knot that ends its span, where the bend is bounded
    int held = -1;
    bool operator<(const Site& other) const {
      return t != other.t ? t < other.t : index < other.index;
    }
  };
  // For each knot span of an open curve, the first and the last of a group's records in it and
  // the largest of their distances from the curve.
  struct SpanSites {
    Site first{std::numeric_limits<double>::infinity(), 0.0, 0};
    Site last{-std::numeric_limits<double>::infinity(), 0.0, 0};
    double distance = 0.0;
    bool held = false;
  };
  std::vector<SpanSites> spans;
  std::vector<Site> order;
  for (const auto& group : data.PointGroups()) {
    if (group.IsIgnored()) continue;
    const auto& records = group.Records;
    const double tolerance = group.Tolerance * data.DeviationScale;
    const double least = BSCF_BetweenPoints<P>::kStrayTolerances * tolerance;
    // An outlier takes no part: the curve is not meant to pass near it, and a step to it would
    // ask the curve to reach for it between its neighbours.
    const auto judged = [&](size_t i) {
      return IsActive(records[i].Kind) && !std::isnan(records[i].Parameter);
    };
    const auto values = curve.GetKnotVector().Values();
    const std::ptrdiff_t nrKnots = std::ssize(values);
    std::ptrdiff_t end = 0;  // of the span of the record before, which mostly holds the next one
    const int low = curve.GetBase().MinIndex();
    const int high = curve.GetBase().MaxIndex();
    const bool even = 0 <= low && low < high && high < nrKnots;
    const auto holds = [&](std::ptrdiff_t upper, double t) {
      return 0 < upper && upper < nrKnots && values[upper - 1] <= t && t < values[upper];
    };
    // The upper knot of the span that holds t where its bend is bounded, -1 elsewhere.
    const auto spanOf = [&](double t) {
      if (!holds(end, t)) {
        const std::ptrdiff_t guess = even ? GuessSpan(values, low, high, t) : 0;
        end = holds(guess, t) ? guess
                              : std::upper_bound(values.begin(), values.end(), t) - values.begin();
      }
      return end < static_cast<std::ptrdiff_t>(bends.size()) ? static_cast<int>(end) : -1;
    };
    const auto site = [&](size_t i) {
      const double t = domain.closed ? domain.Wrap(records[i].Parameter) : records[i].Parameter;
      return Site{t, records[i].Distance, i, spanOf(t)};
    };
    // Within a knot span the curve keeps within w^2 / 8 times the bound on its second derivative
    // of the chord between the ends of a step w wide, and the segment between the points lies no
    // farther from that chord than the points from the curve. Where that is within three
    // tolerances for the span's whole width, as among dense points, no step inside it needs more,
    // and the steps need only its first and last record: no sort of all the records.
    spans.assign(bends.size(), SpanSites{});
    // The records in no span whose bend is bounded, as at the end of the domain, are steps' ends
    // whatever the spans show.
    order.clear();
    for (size_t i = 0; !spans.empty() && i < records.size(); ++i) {
      if (!judged(i)) continue;
      const Site here = site(i);
      const int span = here.span;
      if (span < 0) {
        order.push_back(here);
        continue;
      }
      SpanSites& sites = spans[static_cast<size_t>(span)];
      // Copied member by member, from the registers that hold them: a copy of the whole site went
      // through memory at every record of points in order, which each move the last one on.
      const auto take = [&here](Site& site) {
        site.t = here.t;
        site.distance = here.distance;
        site.index = here.index;
        site.span = here.span;
        site.held = here.held;
      };
      if (here < sites.first) take(sites.first);
      if (sites.last < here) take(sites.last);
      // Written so that a NaN distance holds no span.
      sites.distance = std::isnan(here.distance) || std::isnan(sites.distance)
                           ? std::numeric_limits<double>::quiet_NaN()
                           : std::max(sites.distance, here.distance);
    }
    bool allHeld = !spans.empty();  // every span that holds a judged record
    for (size_t span = 0; span < spans.size(); ++span) {
      SpanSites& sites = spans[span];
      const double width = sites.last.t - sites.first.t;
      sites.held = width >= 0.0 && 0.125 * width * width * bends[span] + sites.distance <= least;
      if (sites.held) {
        visit(Midpoint(sites.first.t, sites.last.t),
              (0.125 * width * width * bends[span] + sites.distance) / least, false);
      } else if (width >= 0.0) {
        allHeld = false;
      }
    }
    // Where the bound holds every span that holds a record, the steps need those records and the
    // first and the last record of each span, which the spans give without another pass over the
    // records; as those records came first, the sites then need a sort.
    bool rising = !allHeld;
    for (size_t span = 0; allHeld && span < spans.size(); ++span) {
      const SpanSites& sites = spans[span];
      if (!sites.held) continue;
      order.push_back(sites.first);
      order.back().held = static_cast<int>(span);
      if (sites.last.index == sites.first.index) continue;
      order.push_back(sites.last);
      order.back().held = static_cast<int>(span);
    }
    if (!allHeld) order.clear();
    for (size_t i = 0; !allHeld && i < records.size(); ++i) {
      if (!judged(i)) continue;
      Site here = site(i);
      if (!spans.empty()) {
        const int span = here.span;
        if (span >= 0 && spans[static_cast<size_t>(span)].held) {
          const SpanSites& sites = spans[static_cast<size_t>(span)];
          if (here.index != sites.first.index && here.index != sites.last.index) continue;
          here.held = span;
        }
      }
      rising = rising && (order.empty() || !(here < order.back()));
      order.push_back(here);
    }
    const size_t count = order.size();
    if (count < 2) continue;
    // Points in order, as most scans give them, need no sort.
    if (!rising) std::sort(order.begin(), order.end());
    const size_t steps = wraps ? count : count - 1;
    const auto at = [&](size_t k) -> const auto& { return records[order[k % count].index]; };
    const auto circle = [&](size_t k) {
      return wraps || (k > 0 && k + 1 < count)
                 ? Circumradius<N>(at(k + count - 1), at(k), at(k + 1))
                 : std::numeric_limits<double>::infinity();
    };
    // Whether the points turn back on themselves over the pair from k, as at a cusp.
    const auto turnsBack = [&](size_t k) {
      const auto step = [&](size_t j) { return Distance<N>(at(j), at(j + 1)); };
      const auto chord = [&](size_t a, size_t b) { return Distance<N>(at(a), at(b)); };
      return TurnBackAt(k, count, wraps, step, chord).back;
    };
    for (size_t k = 0; k < steps; ++k) {
      const Site& siteA = order[k];
      const Site& siteB = order[(k + 1) % count];
      const double from = siteA.t;
      double to = siteB.t;
      if (k + 1 == count) to += period;
      const int spanFrom = siteA.span;
      const int spanTo = siteB.span;
      // The steps inside a span that the bound holds were judged with it; the step round the
      // seam of a closed curve lies in two.
      const bool seam = k + 1 == count;
      if (!seam && siteA.held >= 0 && siteA.held == siteB.held) continue;
      if (!(to > from)) continue;
      // Within one knot span the curve keeps within (to - from)^2 / 8 times the bound on its
      // second derivative of the chord between its ends, and the segment lies no farther from that
      // chord than the points from the curve. Where that is within three tolerances, as between
      // dense points, the step needs neither the circle nor samples.
      double estimate = std::numeric_limits<double>::infinity();
      if (!seam && spanFrom >= 0 && spanFrom == spanTo) {
        const double width = to - from;
        estimate = 0.125 * width * width * bends[static_cast<size_t>(spanFrom)] +
                   std::max(siteA.distance, siteB.distance);
      }
      if (estimate <= least) {
        visit(Midpoint(from, to), estimate / least, false);
        continue;
      }
      const P& a = at(k);
      const P& b = at(k + 1);
      const double apart = Distance<N>(a, b);
      // The sagitta of the arc through the pair and the neighbour that bends most, written so
      // that it keeps its accuracy on a nearly straight one, and through the ratio of chord to
      // radius, which neither tiny nor huge lengths overflow. A pair across a cusp does not sample
      // the shape there, and the circles through it tell nothing of the turn.
      const double radius = std::min(circle(k), circle(k + 1));
      const double ratio = apart / radius;
      const double sagitta = 0.25 * apart * ratio / (1.0 + std::sqrt(1.0 - 0.25 * ratio * ratio));
      const bool across = turnsBack(k);
      const bool nearPair = !across && apart <= BSCF_BetweenPoints<P>::kFineStep * radius;
      const double bound = across     ? std::max(least, BSCF_BetweenPoints<P>::kAcrossTurn * apart)
                           : nearPair ? least + BSCF_BetweenPoints<P>::kSagittaSlack * sagitta
                                      : std::max(least, apart);
      // Where the pair lies farther apart than the sagitta's bound reaches, but no farther than the
      // radius of a circle through it and a neighbour, and the steps beside it are about as long,
      // the arcs through the pair and either neighbour guess the shape between them, to within how
      // far their middles lie apart: among clusters or noise they disagree, and the guess widens
      // by as much. Nearer, the sagitta's bound holds, as the arcs miss a shape whose curvature
      // changes along the step by more than the guess allows.
      const bool inner = !across && !nearPair && (wraps || (k > 0 && k + 2 < count));
      const P& before = at(inner ? k + count - 1 : k);
      const P& after = at(inner ? k + 2 : k + 1);
      const ArcGuess<N, P> arcBefore(a, b, before);
      const ArcGuess<N, P> arcAfter(a, b, after);
      double arcBound = std::numeric_limits<double>::infinity();
      double width = 0.0;  // of the band between the arcs, at its middle
      bool band = false;   // whether the curve is judged by its distance from that band
      if (inner && arcBefore.Bends() && arcAfter.Bends() &&
          std::max(arcBefore.Sagitta(), arcAfter.Sagitta()) <=
              BSCF_BetweenPoints<P>::kArcSagitta * tolerance &&
          apart <= std::max(arcBefore.Radius(), arcAfter.Radius())) {
        const double stepBefore = Distance<N>(before, a);
        const double stepAfter = Distance<N>(b, after);
        const double even = BSCF_BetweenPoints<P>::kEvenSteps;
        if (std::max(stepBefore, stepAfter) <= even * apart &&
            apart <= even * std::min(stepBefore, stepAfter)) {
          width = Distance<N>(arcBefore.Middle(), arcAfter.Middle());
          band = apart <= std::min(arcBefore.Radius(), arcAfter.Radius()) &&
                 std::min(arcBefore.Sagitta(), arcAfter.Sagitta()) >= least;
          arcBound = band ? BSCF_BetweenPoints<P>::kOffBand * tolerance : least + width;
        }
      }
      // Each point of the segment lies within the sagitta of an arc: a curve near the segment is
      // near the arcs, and most samples need no distance from them.
      const double nearer = std::min(arcBefore.Sagitta(), arcAfter.Sagitta());
      const bool nearSegment = estimate <= bound;
      const bool nearArcs =
          !(arcBound < std::numeric_limits<double>::infinity()) || estimate + nearer <= arcBound;
      if (nearSegment && nearArcs) {
        visit(Midpoint(from, to), estimate / bound, false);
        continue;
      }
      double worst = 0.0;
      double worstAt = from;
      double offShape = 0.0;
      double offShapeAt = from;
      for (int s = 1; s <= BSCF_BetweenPoints<P>::kSamples; ++s) {
        double t = from + (to - from) * s / (BSCF_BetweenPoints<P>::kSamples + 1);
        if (t > domain.max && domain.closed) t -= period;
        const P point = curve.Evaluate(t, 0).value;
        const double segment = DistanceToSegment<N>(point, a, b);
        const double stray = segment / bound;
        if (std::isnan(stray)) return false;
        if (stray > worst) worst = stray, worstAt = t;
        if (nearArcs || segment + nearer <= arcBound || IsBeyondTolerance(worst)) continue;
        const double offBefore = arcBefore.DistanceOf(point);
        if (!(offBefore > arcBound)) continue;
        const double offAfter = arcAfter.DistanceOf(point);
        // A point outside the band lies farther from one arc than from the other by about the
        // band's width, so that half the excess of its two distances over the width is its
        // distance from the band, and inside the band there is none. Neither is more than its
        // distance from either arc.
        const double off = (band ? std::max(0.0, 0.5 * (offBefore + offAfter - width))
                                 : std::min(offBefore, offAfter)) /
                           arcBound;
        if (off > offShape) offShape = off, offShapeAt = t;
      }
      if (nearSegment) worst = estimate / bound, worstAt = Midpoint(from, to);
      visit(worstAt, worst, false);
      // Only a curve off the shape is told, so that a fit which keeps near it reads the same
      // figures as by the segments alone.
      if (IsBeyondTolerance(offShape) && !IsBeyondTolerance(worst))
        visit(offShapeAt, offShape, true);
    }
  }
  return true;
}

}  // namespace

template <class P>
double BSCF_BetweenPoints<P>::WorstStray(const BSCF_Data<P>& data) {
  double worst = 0.0;
  const bool finite =
      ForEachStep(data, [&](double, double stray, bool) { worst = std::max(worst, stray); });
  return finite ? worst : kNaN;
}

template <class P>
void BSCF_BetweenPoints<P>::Strays(const BSCF_Data<P>& data,
                                   std::vector<std::pair<double, double>>& strays) {
  strays.clear();
  ForEachStep(data, [&](double t, double stray, bool offShape) {
    if (!offShape && stray > 1.0) strays.emplace_back(t, stray);
  });
}

template <class P>
void BSCF_BetweenPoints<P>::OffShape(const BSCF_Data<P>& data,
                                     std::vector<std::pair<double, double>>& strays) {
  strays.clear();
  ForEachStep(data, [&](double t, double stray, bool offShape) {
    if (offShape) strays.emplace_back(t, stray);
  });
}

template class BSCF_BetweenPoints<Point<0>>;
template class BSCF_BetweenPoints<Point<2>>;
template class BSCF_BetweenPoints<Point<3>>;
template class BSCF_BetweenPoints<Point<6>>;

}  // namespace knotfit
