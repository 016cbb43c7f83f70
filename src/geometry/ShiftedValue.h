#pragma once

#include "geometry/Point.h"

namespace knotfit {

/// The type of a difference of two elements, by which an element can be translated.
template <class Element>
struct ElementTraits {
  using Difference = Vector<Element::kDim>;
};

template <>
struct ElementTraits<double> {
  using Difference = double;
};

template <class Element>
using DifferenceOf = typename ElementTraits<Element>::Difference;

/// A stored element of a closed spline (a point, a flat or a number) with the translation that
/// carries it into another period. Valid while the element stays where it is.
template <class Element>
struct ShiftedValue {
  const Element* element = nullptr;
  DifferenceOf<Element> shift = {};
  bool shifted = false;  ///< Whether `shift` applies.

  /// The element that this stands for.
  Element Value() const {
    Element value = *element;
    if (shifted) value += shift;
    return value;
  }

  DifferenceOf<Element> operator-(const ShiftedValue& other) const {
    return Value() - other.Value();
  }
};

/// The affine combination of the two values.
template <class Element>
Element AffinComb(const ShiftedValue<Element>& a, double t, const ShiftedValue<Element>& b) {
  return AffinComb(a.Value(), t, b.Value());
}

template <class Element>
double DistPow(const ShiftedValue<Element>& a, const Element& b, unsigned p) {
  return DistPow(a.Value(), b, p);
}

}  // namespace knotfit
