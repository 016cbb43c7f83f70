#pragma once

#include <array>

#include "basis/ParameterDomain.h"
#include "surfaces/Direction.h"

namespace knotfit {

/// (u, v), indexed by Direction.
using ParameterPair = std::array<double, 2>;

/// The parameter rectangle of a surface. A closed direction has no bounds.
struct SurfaceDomain {
  std::array<ParameterDomain, 2> along;

  /// Wraps a closed parameter and clamps an open one. Returns false when it had to clamp.
  bool MapInto(Direction direction, double& t) const {
    const bool beyond = IsBeyond(direction, t);
    t = along[direction].Wrap(t);
    return !beyond;
  }

  ParameterPair Wrap(const ParameterPair& uv) const {
    return {along[kU].Wrap(uv[kU]), along[kV].Wrap(uv[kV])};
  }

  /// As Wrap, but leaves closed parameters in their period.
  ParameterPair Clamp(ParameterPair uv) const {
    for (const Direction direction : kDirections) {
      if (!along[direction].closed) uv[direction] = along[direction].Wrap(uv[direction]);
    }
    return uv;
  }

  bool IsBeyond(Direction direction, double t) const {
    const ParameterDomain& domain = along[direction];
    return !domain.closed && (t < domain.min || t > domain.max);
  }

  bool IsOnBound(Direction direction, double t) const {
    const ParameterDomain& domain = along[direction];
    return !domain.closed && (t == domain.min || t == domain.max);
  }

  /// A pair on a bound is neither inside nor outside.
  bool IsInside(const ParameterPair& uv) const {
    const auto isInside = [](const ParameterDomain& domain, double t) {
      return domain.closed || (domain.min < t && t < domain.max);
    };
    return isInside(along[kU], uv[kU]) && isInside(along[kV], uv[kV]);
  }

  bool IsOutside(const ParameterPair& uv) const {
    return IsBeyond(kU, uv[kU]) || IsBeyond(kV, uv[kV]);
  }

  /// Ends the step from `from` to `to` where it leaves the domain. Returns the fraction kept.
  double Clip(ParameterPair& to, const ParameterPair& from) const;
};

}  // namespace knotfit
