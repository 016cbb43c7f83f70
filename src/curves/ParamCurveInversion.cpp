#include <algorithm>
#include <cmath>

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

/// The least gain worth another step: the square root of DBL_EPSILON on the distance itself.
constexpr double kLeastGain = 2 * 0x1p-26;

/// What a Newton step needs to know of the offset d = C(t) - point.
struct Foot {
  double t;                  // as tried: not wrapped, so that damping stays on the near side
  double dd = kInfinity;     // d . d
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

  /// Improves `t`, which lies in the domain, and returns the squared distance.
  double Run(double& t, double squaredSize) const {
    const double negligible = kNegligibleOffset * squaredSize;
    Foot foot = Measure(t);
    for (int i = 0; i < kMaxIterations && !HasConverged(foot, negligible); ++i) {
      const Foot next = Step(foot);
      if (!(next.dd < foot.dd)) break;
      const bool stalled = foot.dd - next.dd <= kLeastGain * foot.dd;
      foot = next;
      foot.t = domain_.Wrap(next.t);
      if (stalled) break;
    }
    t = foot.t;
    return foot.dd;
  }

 private:
  static bool HasConverged(const Foot& foot, double negligible) {
    // Negated, so that an offset that is not finite ends the iteration too.
    return !(foot.slope * foot.slope > foot.speed2 * (kNegligibleSlant * foot.dd + negligible));
  }

  Foot Measure(double t) const {
    if (!std::isfinite(t)) return {t};
    const double wrapped = domain_.Wrap(t);
    const auto [value, derivatives] = curve_.Evaluate(wrapped, 2);
    Foot foot{domain_.closed ? t : wrapped, 0.0};
    const double* x = value.data();
    const double* target = point_.data();
    const double* first = derivatives[0].data();
    const double* second = derivatives[1].data();
    const int dim =
        std::min({value.size(), point_.size(), derivatives[0].size(), derivatives[1].size()});
    for (int i = 0; i < dim; ++i) {
      const double d = x[i] - target[i];
      foot.dd += d * d;
      foot.slope += d * first[i];
      foot.speed2 += first[i] * first[i];
      foot.bend += d * second[i];
      foot.speedChange += first[i] * second[i];
    }
    return foot;
  }

  Foot Step(const Foot& from) const {
    const double curvatureTerm = from.bend - from.slope * from.speedChange / from.speed2;
    Foot trial = Measure(from.t - from.slope / (from.speed2 + curvatureTerm));
    if (!(trial.dd <= from.dd)) trial = Measure(from.t - from.slope / from.speed2);
    for (int i = 0; i < kMaxIterations && trial.dd - from.dd > 2 * DBL_EPSILON * from.dd; ++i) {
      trial = Measure(((kDamping - 1.0) * from.t + trial.t) / kDamping);
    }
    return trial;
  }

  const ParamCurve<Point<N>>& curve_;
  const ParameterDomain& domain_;
  const Point<N>& point_;
};

}  // namespace

template <class T>
double ParamCurve<T>::InvertPoint(double& t, const T& point, int mode) const {
  const ParameterDomain domain = GetDomain();
  t = domain.Wrap(t);
  // The curve's value would be the origin, which may well be near the point.
  if (!std::isfinite(t) || IsEmpty() || !(domain.min < domain.max)) return UndefinedValue;
  if ((mode & kImproveParameter) == 0) return std::sqrt(DistPow(Evaluate(t, 0).value, point, 2));

  if (!HasFlag(kSizeValid)) {
    squaredSize_ = SquaredSize();
    SetFlag(kSizeValid);
  }
  return std::sqrt(Projection<T::kDim>(*this, domain, point).Run(t, squaredSize_));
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

  double distance = DBL_MAX;
  if (useGiven && (GetClosed() ? std::isfinite(t) : GetDomain().Contains(t))) {
    distance = std::sqrt(DistPow(Evaluate(t, 0).value, point, 2));
  }
  int nearest = -1;
  samples_.FindNearest(point, nearest, distance);
  if (nearest >= 0) t = samples_.Entries()[nearest].param;
  return true;
}

#define INSTANTIATE(N)                                                                    \
  template double ParamCurve<Point<N>>::InvertPoint(double&, const Point<N>&, int) const; \
  template bool ParamCurve<Point<N>>::SampleForInversion(int) const;                      \
  template bool ParamCurve<Point<N>>::FindStartParameter(double&, const Point<N>&, bool) const;
KNOTFIT_FOR_CURVE_DIMENSIONS(INSTANTIATE)

}  // namespace knotfit
