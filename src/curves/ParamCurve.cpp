#include "curves/ParamCurve.h"

#include <algorithm>
#include <utility>

#include "curves/Instantiate.h"

namespace knotfit {

template <class T>
ParamCurve<T>& ParamCurve<T>::operator=(const ParamCurve& other) {
  if (this == &other) return *this;
  Curve::operator=(other);
  side_ = other.side_;
  inversionSampleCount_ = other.inversionSampleCount_;
  return *this;
}

template <class T>
void ParamCurve<T>::swap(ParamCurve& other) {
  std::swap(side_, other.side_);
  std::swap(inversionSampleCount_, other.inversionSampleCount_);
  InvalidateCaches();
  other.InvalidateCaches();
}

template <class T>
auto ParamCurve<T>::UnitTangent(double t) const -> Derivative {
  const Derivative& tangent = Evaluate(t, 1, side_).derivatives[0];
  const double length = tangent.Norm(2);
  return length == 0.0 ? tangent : tangent / length;
}

template <class T>
void ParamCurve<T>::OrderBounds(double& a, double& b) const {
  if (a > b) std::swap(a, b);
  const ParameterDomain domain = GetDomain();
  if (domain.closed) return;
  a = std::max(a, domain.min);
  b = std::min(b, domain.max);
}

template <class T>
double ParamCurve<T>::Integrate(std::span<const QuadraturePoint> rule) const {
  double length = 0.0;
  for (const auto& [t, weight] : rule) length += weight * Evaluate(t, 1).derivatives[0].Norm(2);
  return length;
}

template <class T>
double ParamCurve<T>::ArcLength(double a, double b) const {
  constexpr int kNrNodes = 5;
  OrderBounds(a, b);
  return a < b ? Integrate(Integrate1D(kNrNodes).Over(a, b)) : 0.0;
}

template <class T>
void ParamCurve<T>::SampleParameters(std::vector<double>& parameters, double a, double b,
                                     double /*tolerance*/) const {
  constexpr int kNrSteps = 19;
  if (a > b) std::swap(a, b);
  a = std::max(a, GetMin());
  b = std::min(b, GetMax());
  if (a == b) parameters.push_back(a);
  if (!(a < b)) return;
  for (int i = 0; i <= kNrSteps; ++i) {
    const double share = static_cast<double>(i) / kNrSteps;
    parameters.push_back(b * share + a * (1.0 - share));
  }
}

KNOTFIT_INSTANTIATE_CURVE(ParamCurve);

}  // namespace knotfit
