#pragma once

#include <array>
#include <vector>

#include "basis/KnotVector.h"
#include "fitting/BasisIntegrals.h"
#include "surfacefit/BSSF_Functional.h"
#include "surfaces/Direction.h"

namespace knotfit {

/// A smoothness term: the integral of a sum of dot products of the surface's partial derivatives.
///
/// It goes into the smoothness part of the system unweighted, so that trying another weight takes
/// a factorisation and no assembly.
class BSSF_SmoothnessFunctional : public BSSF_Functional {
 public:
  /// The directions that are smoothed. Any other value makes the term zero.
  enum SmoothingMode : int { kBothDirections = 0, kAlongU = 1, kAlongV = 2 };

  bool SetupSystem(BSSF_Data& data) override;
  void Prepare(BSSF_Data& data) override { ComputeIntegrals(data); }
  bool Assemble(BSSF_Data& data) override;

  /// The plain integral over the fitted surface, without the weight.
  double Evaluate(BSSF_Data& data, bool correct) override;

  /// Integrates the products of basis functions in each direction whose basis has changed.
  void ComputeIntegrals(const BSSF_Data& data);

  /// The coefficient of P(a, c) . P(a + b - degree u, c + d - degree v) in the term.
  double IntegralProduct(int a, int b, int c, int d) const;

 protected:
  static constexpr int kOrders = 4;  // derivative orders 0 to 3

  /// How often a derivative is taken in u and in v.
  using Orders = std::array<int, 2>;

  /// `coefficient` times the dot product of two derivatives.
  struct Product {
    Orders left;
    Orders right;
    double coefficient = 1.0;
  };

  /// In one direction alone the term is the square of the derivative of `order`.
  BSSF_SmoothnessFunctional(SmoothingMode mode, int order, std::vector<Product> bothDirections);

  /// Called after the tables of a direction have been built anew.
  virtual void TablesBuilt(const BSSF_Data&, Direction) {}

 private:
  // Filled only for the pairs of orders that the products need.
  const IntegralTable& Table(Direction direction, int rowOrder, int columnOrder) const {
    return tables_[direction].ofOrders[rowOrder * kOrders + columnOrder];
  }

  // The integrals of one direction over the basis they were built for, one table for each pair of
  // derivative orders that a product needs.
  struct Tables {
    int degree = -1;
    bool closed = false;
    KnotVector knots;
    std::array<IntegralTable, kOrders * kOrders> ofOrders;
  };

  int order_;
  std::vector<Product> products_;
  std::array<Tables, 2> tables_;
};

/// |Su|^2 + |Sv|^2.
class BSSF_FN_Area : public BSSF_SmoothnessFunctional {
 public:
  explicit BSSF_FN_Area(SmoothingMode mode = kBothDirections);
};

/// The thin-plate energy |Suu|^2 + 2 |Suv|^2 + |Svv|^2, which a `coupling` towards 1 blends into
/// |Suu + Svv|^2.
class BSSF_FN_Curvature : public BSSF_SmoothnessFunctional {
 public:
  explicit BSSF_FN_Curvature(SmoothingMode mode = kBothDirections, double coupling = 0.0);
};

/// The squared gradient of Suu + Svv.
class BSSF_FN_Oscillation : public BSSF_SmoothnessFunctional {
 public:
  explicit BSSF_FN_Oscillation(SmoothingMode mode = kBothDirections);

  // Debugging aids that nothing switches on. With the first, new tables plot their basis and its
  // derivatives for gnuplot; with the second, they are written out, and every coefficient that
  // differs from its mirror image is reported.
  bool PlotBases = false;
  bool DumpIntegrals = false;

 protected:
  void TablesBuilt(const BSSF_Data& data, Direction direction) override;
};

}  // namespace knotfit
