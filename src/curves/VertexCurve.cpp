#include "curves/VertexCurve.h"

#include <cmath>
#include <utility>

#include "curves/Instantiate.h"

namespace knotfit {

template <class T>
VertexCurve<T>::VertexCurve(ControlVector<T> controlVector)
    : controlVector_(std::move(controlVector)) {
  controlVector_.SetOwner(this);
}

template <class T>
VertexCurve<T>::VertexCurve(const VertexCurve& other)
    : ParamCurve<T>(other), controlVector_(other.controlVector_) {
  controlVector_.SetOwner(this);
}

template <class T>
VertexCurve<T>& VertexCurve<T>::operator=(const VertexCurve& other) {
  if (this == &other) return *this;
  controlVector_ = other.controlVector_;
  ParamCurve<T>::operator=(other);
  return *this;
}

template <class T>
bool VertexCurve<T>::FitTo(const BSplineBase& base, ControlVector<T>& controlVector) {
  const bool oneForEachKnot =
      base.GetClosed() && controlVector.size() == base.GetKnotVector().size();
  controlVector.SetOverlap(oneForEachKnot && !controlVector.empty());
  return oneForEachKnot || controlVector.size() == base.GetNrBaseFunctions();
}

template <class T>
VertexCurve<T>& VertexCurve<T>::SetDomain(double a, double b) {
  const ParameterDomain domain = GetDomain();
  // Knots at an infinite or undefined place would be neither ordered nor readable.
  if (!std::isfinite(a) || !std::isfinite(b)) return *this;
  if (a == domain.min && b == domain.max) return *this;
  if (b <= a) {
    this->Reverse();
    a = domain.min + domain.max - a;
    b = domain.min + domain.max - b;
  }
  GetKnotProxy().SetDomain(a, b);
  return *this;
}

template <class T>
double VertexCurve<T>::SquaredControlPointReach() const {
  double size = 0.0;
  for (const T& element : controlVector_.Elements()) {
    size = std::max(size, DistPow(element, controlVector_.Stored(0), 2));
  }
  return size;
}

template <class T>
std::ostream& VertexCurve<T>::Output(std::ostream& out) const {
  return out << GetBase() << controlVector_;
}

template <class T>
std::istream& VertexCurve<T>::ReadControlVector(std::istream& in, const BSplineBase& base) {
  ControlVector<T> read;
  if (in >> read && Require(in, FitTo(base, read))) controlVector_.swap(read);
  return in;
}

KNOTFIT_INSTANTIATE_CURVE(VertexCurve);

}  // namespace knotfit
