#pragma once

#include "basis/BSplineBase.h"
#include "basis/KnotVector.h"
#include "basis/ParameterDomain.h"

namespace knotfit {

/// The settings of one parameter direction of a surface fit.
struct FitDirection {
  BSplineBase Base;
  int NrCtrlPoints = 0;
  bool NrCtrlPointsGiven = false;  ///< Generated knots keep the count; else it is degree + 1.
  bool KnotVectorGiven = false;    ///< The knots are the caller's and are not generated again.
  bool Enlarge = false;            ///< The enlargement was set after any knots of the caller.

  /// The highest degree of a direction; a net of degree + 1 points each way already makes a
  /// system of about 2·degree⁴ values.
  static constexpr unsigned kLargestDegree = kLargestFitDegree;

  /// Whether a knot vector for these numbers can be sized and indexed, and the degree evaluated.
  static bool IsRepresentable(unsigned degree, unsigned nrCtrlPoints);

  int Degree() const { return Base.GetDegree(); }
  bool Closed() const { return Base.GetClosed(); }
  const KnotVector& Knots() const { return Base.GetKnotVector(); }
  ParameterDomain Domain() const { return DomainOf(Base); }

  /// Whether the knots are finite and give degree + 1 functions on a domain with a length.
  bool CanBeFitted() const;

  /// Replaces the basis. With given knots the count follows; generated ones await GenerateKnots().
  void SetBasis(int degree, const KnotVector& knots);

  /// Takes the count from the basis, which may have too few knots for any function.
  void TakeOverCount();

  /// Spreads knots evenly over [min, max], clamped unless the direction is closed.
  void GenerateKnots(double min, double max);

  /// Maps the knots linearly, so that the first becomes `first` and the last `last`.
  void MapKnots(double first, double last);
};

}  // namespace knotfit
