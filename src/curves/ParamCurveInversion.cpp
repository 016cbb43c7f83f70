#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "core/Scale.h"
#include "core/Types.h"
#include "curves/Instantiate.h"
#include "curves/ParamCurve.h"

namespace knotfit {
namespace {

/// Also the most times that one step is damped.
constexpr int kMaxIterations = 10;

/// A damped step is this many times shorter.
constexpr double kDamping = 16.0;

// The stopping tests compare squared lengths with each other, so the unit does not matter.

/// An offset of no more than this share of the curve's size counts as none.
constexpr double kNegligibleOffset = 1e-20;

/// So does an offset along the tangent of no more than this share of the whole offset.
constexpr double kNegligibleSlant = 1e-10;

/// Beyond this share of the squared offset, the curve's squared size no longer shows in the
/// squared distance, so that steps are judged by the change of the distance since the start.
constexpr double kFarSize = 0x1p-40;

/// The least gain worth another step: the square root of DBL_EPSILON on the distance itself.
constexpr double kLeastGain = 2 * 0x1p-26;

/// Whether `a` is nearer to `point` than `b`: whether (a - b) . ((a - point) + (b - point)), the
/// difference of their squared distances, is negative. The digits of a - b survive in it however
/// far the point is, and each factor is taken in its own unit, so that nothing overflows.
template <int N>
bool IsNearer(const Point<N>& a, const Point<N>& b, const Point<N>& point) {
  const int dim = std::min({a.Dim(), b.Dim(), point.Dim()});
  const auto apart = [&](int i) { return a[i] / 2 - b[i] / 2; };
  const auto across = [&](int i) { return (a[i] / 4 - point[i] / 4) + (b[i] / 4 - point[i] / 4); };
  double largestApart = 0.0;
  double largestAcross = 0.0;
  for (int i = 0; i < dim; ++i) {
    largestApart = std::max(largestApart, std::abs(apart(i)));
    largestAcross = std::max(largestAcross, std::abs(across(i)));
  }
  const double toApart = PowerOfTwo(-ExponentOf(largestApart));
  const double toAcross = PowerOfTwo(-ExponentOf(largestAcross));
  double sum = 0.0;
  for (int i = 0; i < dim; ++i) sum += apart(i) * toApart * (across(i) * toAcross);
  return sum < 0.0;
}

/// What a Newton step needs to know of the offset d = C(t) - point.
struct Foot {
  double t;                  // as tried: not wrapped, so that damping stays on the near side
  double dd = kInfinity;     // d . d
  double gauge = kInfinity;  // what steps compare: d . d, or far away its change since the start
  double slope = 0.0;        // d . C'
  double speed2 = 0.0;       // C' . C'
  double bend = 0.0;         // d . C''
  double speedChange = 0.0;  // C' . C''
};

/// A damped Newton iteration for the foot of the perpendicular from a point to a curve.
template <int N>
class Projection {
 public:
  Projection(const ParamCurve<Point<N>>& curve, const ParameterDomain& domain,
             const Point<N>& point)
      : curve_(curve), domain_(domain), point_(point) {}

  /// Improves `t`, which lies in the domain, and returns the distance.
  double Run(double& t, double squaredReach) {
    // The foot reached and the one tried next trade places, rather than being copied.
    std::array<Foot, 2> feet{Start(t, squaredReach)};
    Foot* foot = &feet[0];
    Foot* next = &feet[1];
    // Where the reach's square is lost, only the stopping tests relative to the offset remain.
    const double negligible = std::isfinite(squaredReach)
                                  ? kNegligibleOffset * squaredReach * toOffset_ * toOffset_
                                  : 0.0;
    for (int i = 0; i < kMaxIterations && !HasConverged(*foot, negligible); ++i) {
      Step(*foot, *next);
      if (!(next->gauge < foot->gauge)) break;
      // Far away, the gain is weighed against that since the start.
      const bool stalled = foot->gauge - next->gauge <= kLeastGain * std::abs(foot->gauge);
      std::swap(foot, next);
      foot->t = domain_.Wrap(foot->t);
      if (stalled) break;
    }
    t = foot->t;
    return std::sqrt(foot->dd) * fromOffset_;
  }

 private:
  static bool HasConverged(const Foot& foot, double negligible) {
    // Negated, so that an offset that is not finite ends the iteration too.
    return !(foot.slope * foot.slope > foot.speed2 * (kNegligibleSlant * foot.dd + negligible));
  }

  using Evaluation = typename ParamCurve<Point<N>>::Evaluation;

  /// Chooses the units at `t` (ChooseUnits) and measures there, from one evaluation.
  Foot Start(double t, double squaredReach) {
    if (!std::isfinite(t)) return {t};
    const double wrapped = domain_.Wrap(t);
    const Evaluation evaluation = curve_.Evaluate(wrapped, 2);
    ChooseUnits(evaluation);
    Foot foot = FootOf(t, wrapped, evaluation);
    const auto& [value, derivatives] = evaluation;
    // The foot sums the squared offset over the coordinates that all four share.
    const bool shared = value.size() <= point_.size() && value.size() <= derivatives[0].size() &&
                        value.size() <= derivatives[1].size();
    const double dd = shared ? foot.dd : SquaredOffset(value);
    far_ = std::isfinite(squaredReach) && squaredReach * toOffset_ * toOffset_ < kFarSize * dd;
    if (far_) {
      start_ = value;
      foot = FootOf(t, wrapped, evaluation);
    }
    return foot;
  }

  /// Measures offsets and derivatives in units of a power of two near their size at the start, so
  /// that their squares and products neither overflow nor vanish at any scale. Being powers of two,
  /// the units change no digit of the result wherever the plain squares would have kept theirs.
  void ChooseUnits(const Evaluation& evaluation) {
    const auto& [value, derivatives] = evaluation;
    const int offset = ExponentOf(std::max(value.NormPow(0), point_.NormPow(0)));
    const double speed = std::max(derivatives[0].NormPow(0), derivatives[1].NormPow(0));
    const int derivative = speed > 0.0 ? ExponentOf(speed) : offset;
    toOffset_ = PowerOfTwo(-offset);
    fromOffset_ = PowerOfTwo(offset);
    toDerivative_ = PowerOfTwo(-derivative);
    derivativeToOffset_ = PowerOfTwo(derivative - offset);
  }

  /// The squared offset of `value` from the point in units, over all coordinates of the value.
  double SquaredOffset(const Point<N>& value) const {
    double dd = 0.0;
    ForEachPair(value, point_, [&](double x, double y) {
      const double d = x * toOffset_ - y * toOffset_;
      dd += d * d;
    });
    return dd;
  }

  /// All members of a Foot but t are in units: dd and bend over the square of the offset's,
  /// speed2 and speedChange over that of the derivatives', slope over both.
  Foot Measure(double t) const {
    if (!std::isfinite(t)) return {t};
    const double wrapped = domain_.Wrap(t);
    return FootOf(t, wrapped, curve_.Evaluate(wrapped, 2));
  }

  /// The foot at `t`, from the curve's evaluation at `wrapped`, its place in the domain.
  Foot FootOf(double t, double wrapped, const Evaluation& evaluation) const {
    const auto& [value, derivatives] = evaluation;
    Foot foot{domain_.closed ? t : wrapped, 0.0};
    const double* x = value.data();
    const double* target = point_.data();
    const double* first = derivatives[0].data();
    const double* second = derivatives[1].data();
    const int dim =
        std::min({value.size(), point_.size(), derivatives[0].size(), derivatives[1].size()});
    for (int i = 0; i < dim; ++i) {
      const double d = x[i] * toOffset_ - target[i] * toOffset_;
      const double d1 = first[i] * toDerivative_;
      const double d2 = second[i] * toDerivative_;
      foot.dd += d * d;
      foot.slope += d * d1;
      foot.speed2 += d1 * d1;
      foot.bend += d * d2;
      foot.speedChange += d1 * d2;
    }
    foot.gauge = foot.dd;
    if (far_) {
      // dd - dd0 = (x - x0) . (d + d0), in which the curve's digits survive.
      foot.gauge = 0.0;
      const double* x0 = start_.data();
      for (int i = 0; i < dim; ++i) {
        const double sum = (x[i] * toOffset_ - target[i] * toOffset_) +
                           (x0[i] * toOffset_ - target[i] * toOffset_);
        foot.gauge += (x[i] - x0[i]) * toDerivative_ * sum;
      }
    }
    return foot;
  }

  /// The foot that a damped Newton step from `from` reaches, into `trial`.
  void Step(const Foot& from, Foot& trial) const {
    const double curvatureTerm = from.bend - from.slope * from.speedChange / from.speed2;
    trial = Measure(from.t - from.slope / (from.speed2 * derivativeToOffset_ + curvatureTerm));
    if (!(trial.gauge <= from.gauge)) {
      trial = Measure(from.t - from.slope / from.speed2 / derivativeToOffset_);
    }
    for (int i = 0;
         i < kMaxIterations && trial.gauge - from.gauge > 2 * DBL_EPSILON * std::abs(from.gauge);
         ++i) {
      trial = Measure(((kDamping - 1.0) * from.t + trial.t) / kDamping);
    }
  }

  const ParamCurve<Point<N>>& curve_;
  const ParameterDomain& domain_;
  const Point<N>& point_;
  double toOffset_ = 1.0;
  double fromOffset_ = 1.0;  // exactly one over toOffset_: a product rounds as the quotient would
  double toDerivative_ = 1.0;
  double derivativeToOffset_ = 1.0;
  bool far_ = false;
  Point<N> start_;  // the curve's value at the start, where it is far
};

}  // namespace

template <class T>
double ParamCurve<T>::SquaredReach() const {
  if (!HasFlag(kReachValid)) {
    squaredReach_ = SquaredControlPointReach();
    SetFlag(kReachValid);
  }
  return squaredReach_;
}

template <class T>
double ParamCurve<T>::InvertPoint(double& t, const T& point, int mode) const {
  return InvertPoint(t, point, mode, GetDomain());
}

template <class T>
double ParamCurve<T>::InvertPoint(double& t, const T& point, int mode,
                                  const ParameterDomain& domain) const {
  t = domain.Wrap(t);
  // The curve's value would be the origin, which may well be near the point.
  if (!std::isfinite(t) || IsEmpty() || !(domain.min < domain.max)) return UndefinedValue;
  if ((mode & kImproveParameter) == 0) return Distance(Evaluate(t, 0).value, point);

  return Projection<T::kDim>(*this, domain, point).Run(t, SquaredReach());
}

template <class T>
bool ParamCurve<T>::SampleForInversion(int count) const {
  if (!HasFlag(kSamplesValid) || count != inversionSampleCount_) {
    samples_.Clear();
    for (const double t : InversionParameters(count)) samples_.Insert(Evaluate(t, 0).value, t);
    inversionSampleCount_ = count;
    SetFlag(kSamplesValid);
  }
  return !samples_.Entries().empty();
}

template <class T>
bool ParamCurve<T>::FindStartParameter(double& t, const T& point, bool useGiven) const {
  if (!SampleForInversion(inversionSampleCount_)) return false;

  const bool given = useGiven && (GetClosed() ? std::isfinite(t) : GetDomain().Contains(t));
  double distance = given ? Distance(Evaluate(t, 0).value, point) : DBL_MAX;
  int nearest = -1;
  samples_.FindNearest(point, nearest, distance);
  const auto& entries = samples_.Entries();
  if (nearest >= 0) distance = Distance(entries[nearest].value, point);

  // The tree compares squared distances. Where they overflow or vanish, or where the point is so
  // far that they no longer show the curve, compare the samples by the differences of those.
  if (distance != 0.0 &&
      (!IsFaithfulSquare(distance * distance) || SquaredReach() < kFarSize * distance * distance)) {
    T start;
    const T* best = nullptr;
    if (given) {
      start = Evaluate(t, 0).value;
      best = &start;
    }
    nearest = -1;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      if (best == nullptr || IsNearer(entries[i].value, *best, point)) {
        best = &entries[i].value;
        nearest = i;
      }
    }
  }
  if (nearest >= 0) t = entries[nearest].param;
  return true;
}

#define INSTANTIATE(N)                                                                    \
  template double ParamCurve<Point<N>>::InvertPoint(double&, const Point<N>&, int) const; \
  template double ParamCurve<Point<N>>::InvertPoint(double&, const Point<N>&, int,        \
                                                    const ParameterDomain&) const;        \
  template bool ParamCurve<Point<N>>::SampleForInversion(int) const;                      \
  template bool ParamCurve<Point<N>>::FindStartParameter(double&, const Point<N>&, bool) const;
KNOTFIT_FOR_CURVE_DIMENSIONS(INSTANTIATE)

}  // namespace knotfit
