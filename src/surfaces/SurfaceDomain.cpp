#include "surfaces/SurfaceDomain.h"

#include "core/Types.h"

namespace knotfit {

double SurfaceDomain::Clip(ParameterPair& to, const ParameterPair& from) const {
  if (!IsOutside(to)) return 1.0;
  const auto fractionInside = [&](Direction direction) {
    if (!IsBeyond(direction, to[direction])) return kInfinity;
    const double bound = along[direction].Wrap(to[direction]);
    return (bound - from[direction]) / (to[direction] - from[direction]);
  };
  const ParameterPair fractions = {fractionInside(kU), fractionInside(kV)};
  const Direction cut = fractions[kU] < fractions[kV] ? kU : kV;
  const Direction other = Across(cut);
  to[other] = from[other] + fractions[cut] * (to[other] - from[other]);
  // Both are clamped: on a step aimed at a corner the other one can round to just outside.
  to = Clamp(to);
  return fractions[cut];
}

}  // namespace knotfit
