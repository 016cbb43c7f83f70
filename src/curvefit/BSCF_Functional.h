#pragma once

#include "curvefit/BSCF_Data.h"

namespace knotfit {

/// One term of the objective of a curve fit. It adds its share to the normal equations of the
/// data, and measures the data's current curve.
template <class P>
class BSCF_Functional {
 public:
  /// Values of `kind`.
  enum Kind : int {
    kSmoothnessTerm = 0,
    kDataTerm = 2,
  };

  virtual ~BSCF_Functional() = default;

  /// Adds to the system that the data hold, which was allocated for the present layout. Returns
  /// true.
  virtual bool SetupSystem(BSCF_Data<P>& data) = 0;

  /// Measures the data's `Curve`, stores the result in `value` and returns it. Only data terms
  /// correct parameters, and only when asked to.
  virtual double Evaluate(BSCF_Data<P>& data, bool correct) = 0;

  int kind = kDataTerm;
  double scale = 1.0;   ///< A factor of the data's `DeviationScale`.
  double weight = 1.0;  ///< Of a smoothness term, set by the driver for each trial.
  double value = 0.0;   ///< Of the last Evaluate().

 protected:
  BSCF_Functional(int termKind, double termWeight) : kind(termKind), weight(termWeight) {}
};

}  // namespace knotfit
