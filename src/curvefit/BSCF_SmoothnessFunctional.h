#pragma once

#include <optional>

#include "curvefit/BSCF_Functional.h"
#include "fitting/BasisIntegrals.h"

namespace knotfit {

/// The integral of the squared r-th derivative of the curve over its domain, divided by the
/// domain's length. The three terms differ in r alone.
///
/// Its set-up adds the term at weight 1 to the system's smoothness part; the driver chooses the
/// weight of each trial when it factorises, so the data part is never disturbed.
template <class P>
class BSCF_SmoothnessFunctional : public BSCF_Functional<P> {
 public:
  /// Adds (1/L) times the Gram matrix of the r-th derivatives of the basis. Below degree r that
  /// is zero.
  bool SetupSystem(BSCF_Data<P>& data) override;

  /// `weight` times the term for the data's curve; 0 below degree r. Ignores `correct`.
  double Evaluate(BSCF_Data<P>& data, bool correct) override;

  /// The integrals of products of r-th derivatives over the data's basis, kept while degree and
  /// knots stay the same.
  const IntegralTable& ComputeIntegrals(const BSCF_Data<P>& data);

  int Order() const { return order_; }

 protected:
  explicit BSCF_SmoothnessFunctional(int order)
      : BSCF_Functional<P>(BSCF_Functional<P>::kSmoothnessTerm, 0.0), order_(order) {}

 private:
  struct Integrals {
    int degree;
    KnotVector knots;
    IntegralTable table;
  };

  int order_;
  std::optional<Integrals> integrals_;
};

/// The first derivative: a measure of length.
template <class P>
class BSCF_FN_Arc : public BSCF_SmoothnessFunctional<P> {
 public:
  BSCF_FN_Arc() : BSCF_SmoothnessFunctional<P>(1) {}
};

/// The second derivative: a measure of bending.
template <class P>
class BSCF_FN_Curvature : public BSCF_SmoothnessFunctional<P> {
 public:
  BSCF_FN_Curvature() : BSCF_SmoothnessFunctional<P>(2) {}
};

/// The third derivative: a measure of oscillation.
template <class P>
class BSCF_FN_Oscillation : public BSCF_SmoothnessFunctional<P> {
 public:
  BSCF_FN_Oscillation() : BSCF_SmoothnessFunctional<P>(3) {}
};

}  // namespace knotfit
