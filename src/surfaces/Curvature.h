#pragma once

#include <array>

#include "geometry/Point.h"
#include "geometry/Vector.h"
#include "surfaces/SurfaceDerivatives.h"

namespace knotfit {

/// The unit vector along a x b; the zero vector when that is no longer than DBL_EPSILON, as
/// measured with a and b in units of their own largest coordinates where they are shorter.
Vector<3> UnitCross(const Vector<3>& a, const Vector<3>& b);

/// The two fundamental forms at one point of a surface, and the curvatures that follow from them.
/// ParamSurface says what each operation promises.
class FundamentalForms {
 public:
  /// Reads the derivatives up to order 2.
  explicit FundamentalForms(const SurfaceDerivatives& rows);

  double GaussCurvature() const;
  double MeanCurvature() const;
  bool PrincipalCurvatures(double& k1, double& k2) const;
  bool PrincipalDirections(double& k1, double& k2, Point<2>& d1, Point<2>& d2) const;

 private:
  // A direction (du, dv) of the parameter plane with the normal curvature along it.
  struct Section {
    double du;
    double dv;
    double curvature;
  };

  // A coefficient with the sum of the magnitudes of its terms, which bounds its rounding.
  struct Term {
    double value;
    double size;
  };
  // The coefficients of c du^2 - 2 b du dv + a dv^2 = 0, which the principal directions solve.
  struct DirectionTerms {
    Term a;
    Term b;
    Term c;
  };

  Section SectionAlong(double du, double dv) const;
  DirectionTerms DirectionEquation() const;
  static bool IsUmbilic(const DirectionTerms& terms);
  bool FindPrincipalSections(std::array<Section, 2>& sections) const;

  bool hasNormal_;
  double e_, f_, g_;  // first form
  double l_, m_, n_;  // second form
  // The sums of the magnitudes of the products that F, L, M and N add up; E and G are their own.
  double fSize_, lSize_, mSize_, nSize_;
};

}  // namespace knotfit
