#pragma once

#include "geometry/AffinSpace.h"
#include "geometry/Point.h"

/// Instantiates a class template for every kind of control element that curves have.
#define KNOTFIT_INSTANTIATE_CURVE(Class) \
  template class Class<Point<0>>;        \
  template class Class<Point<2>>;        \
  template class Class<Point<3>>;        \
  template class Class<Point<6>>;        \
  template class Class<AffinSpace<0>>;   \
  template class Class<AffinSpace<2>>;   \
  template class Class<AffinSpace<3>>;   \
  template class Class<AffinSpace<6>>

/// Expands `INSTANTIATE(N)` for every dimension that curves have.
#define KNOTFIT_FOR_CURVE_DIMENSIONS(INSTANTIATE) \
  INSTANTIATE(0) INSTANTIATE(2) INSTANTIATE(3) INSTANTIATE(6)
