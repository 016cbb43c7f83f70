#include "surfacefit/SampleGroups.h"

#include <cmath>

namespace knotfit {

Vector<3> UnitNormal(const ParamNormal& sample) {
  const Vector<3>& normal = sample.Normal;
  const double length =
      std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  Vector<3> unit;
  // A zero or unusable normal stays zero: it then pulls in no direction.
  if (!(length > 0.0) || !std::isfinite(length)) return unit;
  for (int c = 0; c < 3; ++c) unit[c] = normal[c] / length;
  return unit;
}

}  // namespace knotfit
