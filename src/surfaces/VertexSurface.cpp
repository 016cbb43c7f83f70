#include "surfaces/VertexSurface.h"

#include "core/NumberIO.h"
#include "geometry/AffinSpace.h"
#include "surfaces/ControlNetStream.h"

namespace knotfit {

template <class T>
VertexSurface<T>& VertexSurface<T>::operator=(const VertexSurface& other) {
  ParamSurface<T>::operator=(other);
  EditControlNet() = other.net_;
  return *this;
}

template <class T>
ParameterDomain VertexSurface<T>::GetDomain(Direction direction) const {
  return DomainOf(GetBase(direction));
}

template <class T>
void VertexSurface<T>::SetDomain(Direction direction, double a, double b) {
  const ParameterDomain domain = GetDomain(direction);
  if (a == domain.min && b == domain.max) return;
  if (a >= b) {
    this->Reverse(direction);
    a = domain.min + domain.max - a;
    b = domain.min + domain.max - b;
  }
  GetKnotProxy(direction).SetDomain(a, b);
}

template <class T>
std::ostream& VertexSurface<T>::Output(std::ostream& out) const {
  return out << GetBaseU() << GetBaseV() << net_;
}

template <class T>
std::istream& VertexSurface<T>::Input(std::istream& in) {
  ReadNet(in, GetBaseU(), GetBaseV());
  return in;
}

template <class T>
bool VertexSurface<T>::ReadNet(std::istream& in, const BSplineBase& baseU,
                               const BSplineBase& baseV) {
  // The bases tell the dimensions, so a damaged count fails before any row is read.
  ControlNet<T> net;
  if (!ReadControlNet(in, net,
                      std::array{baseU.GetNrBaseFunctions(), baseV.GetNrBaseFunctions()})) {
    return false;
  }
  EditControlNet().swap(net);
  return true;
}

template class VertexSurface<Point<3>>;
template class VertexSurface<AffinSpace<3>>;

}  // namespace knotfit
