#include "surfacefit/BSSF_SmoothnessFunctional.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include "basis/BaseFunctionsToGnuplot.h"
#include "basis/Integrate1D.h"
#include "core/Scale.h"
#include "core/Types.h"
#include "linalg/MatrixF.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {
namespace {

// The derivative of `orders` (times in u, times in v) among the rows of an evaluation; zero above
// the order that the evaluation delivered.
Vector<3> DerivativeOf(const Point<3>& value, const SurfaceDerivatives& rows, unsigned delivered,
                       const std::array<int, 2>& orders) {
  const int total = orders[kU] + orders[kV];
  if (total == 0) {
    Vector<3> position;
    for (int c = 0; c < 3; ++c) position[c] = value[c];
    return position;
  }
  if (static_cast<unsigned>(total) > delivered) return Vector<3>{};
  return rows[total - 1][orders[kV]];
}

}  // namespace

BSSF_SmoothnessFunctional::BSSF_SmoothnessFunctional(SmoothingMode mode, int order,
                                                     std::vector<Product> bothDirections)
    : BSSF_Functional(kSmoothnessTerm, 0.0), order_(order) {
  switch (mode) {
    case kBothDirections: products_ = std::move(bothDirections); break;
    case kAlongU: products_ = {{{order, 0}, {order, 0}, 1.0}}; break;
    case kAlongV: products_ = {{{0, order}, {0, order}, 1.0}}; break;
    default: break;
  }
}

void BSSF_SmoothnessFunctional::ComputeIntegrals(const BSSF_Data& data) {
  for (const Direction d : kDirections) {
    const BSplineBase& base = data.Along(d).Base;
    Tables& tables = tables_[d];
    if (tables.degree == base.GetDegree() && tables.closed == base.GetClosed() &&
        tables.knots == base.GetKnotVector()) {
      continue;
    }
    tables.degree = base.GetDegree();
    tables.closed = base.GetClosed();
    tables.knots = base.GetKnotVector();
    tables.ofOrders = {};
    // Parameters of an extremely long or short domain are measured in a unit of their own.
    const double unit = ParameterUnit(base.GetMax() - base.GetMin());
    const BSplineBase scaled =
        unit == 1.0 ? BSplineBase()
                    : BSplineBase(base.GetDegree(), base.GetKnotVector() / (1.0 / unit));
    const BSplineBase& measured = unit == 1.0 ? base : scaled;
    for (const Product& product : products_) {
      const int r = product.left[d];
      const int s = product.right[d];
      tables.ofOrders[r * kOrders + s] = IntegralTable(measured, r, s);
      tables.ofOrders[s * kOrders + r] = IntegralTable(measured, s, r);
    }
    TablesBuilt(data, d);
  }
}

double BSSF_SmoothnessFunctional::IntegralProduct(int a, int b, int c, int d) const {
  // Each product is written symmetrically: half of it couples (a, c) with the partner, half the
  // partner with (a, c).
  double sum = 0.0;
  for (const Product& product : products_) {
    const auto& l = product.left;
    const auto& r = product.right;
    const double forward = Table(kU, l[kU], r[kU])(a, b) * Table(kV, l[kV], r[kV])(c, d);
    const double backward = Table(kU, r[kU], l[kU])(a, b) * Table(kV, r[kV], l[kV])(c, d);
    sum += 0.5 * product.coefficient * (forward + backward);
  }
  return sum;
}

bool BSSF_SmoothnessFunctional::SetupSystem(BSSF_Data& data) {
  Prepare(data);
  return Assemble(data);
}

bool BSSF_SmoothnessFunctional::Assemble(BSSF_Data& data) {
  data.Update();
  // Cheap when the knots are those of the last Prepare(), and the tables must match the net.
  ComputeIntegrals(data);
  const FitDirection& u = data.Along(kU);
  const FitDirection& v = data.Along(kV);
  const int nU = u.NrCtrlPoints;
  const int nV = v.NrCtrlPoints;
  const int pU = u.Degree();
  const int pV = v.Degree();
  if (!u.CanBeFitted() || !v.CanBeFitted() || products_.empty()) return true;
  SystemTerm& term = data.System.Smoothness();
  for (int a = 0; a < nU; ++a) {
    for (int b = 0; b <= 2 * pU; ++b) {
      const int ju = a + b - pU;
      if (!u.Closed() && (ju < 0 || ju >= nU)) continue;
      const int su = FloorMod(ju, nU);
      for (int c = 0; c < nV; ++c) {
        for (int d = 0; d <= 2 * pV; ++d) {
          const int jv = c + d - pV;
          if (!v.Closed() && (jv < 0 || jv >= nV)) continue;
          const double coefficient = IntegralProduct(a, b, c, d);
          if (coefficient != 0.0) term.Add(a * nV + c, su * nV + FloorMod(jv, nV), coefficient);
        }
      }
    }
  }
  return true;
}

double BSSF_SmoothnessFunctional::Evaluate(BSSF_Data& data, bool /*correct*/) {
  PointSurface& fitted = data.FittedSurface;
  fitted.SetSideU(Side::kAutomatic);
  fitted.SetSideV(Side::kAutomatic);
  // In the unit of the integrals, where a direction's domain is extremely long or short.
  std::optional<PointSurface> scaled;
  if (!fitted.IsEmpty()) {
    const auto unitOf = [&](Direction d) {
      return ParameterUnit(fitted.GetBase(d).GetMax() - fitted.GetBase(d).GetMin());
    };
    const double unitU = unitOf(kU);
    const double unitV = unitOf(kV);
    if (unitU != 1.0 || unitV != 1.0) {
      scaled.emplace(fitted.GetBase(kU).GetDegree(), fitted.GetBase(kV).GetDegree(),
                     fitted.GetBase(kU).GetKnotVector() / (1.0 / unitU),
                     fitted.GetBase(kV).GetKnotVector() / (1.0 / unitV), fitted.GetControlNet());
    }
  }
  PointSurface& surface = scaled ? *scaled : fitted;
  double sum = 0.0;
  if (!surface.IsEmpty() && !products_.empty()) {
    const BSplineBase& baseU = surface.GetBase(kU);
    const BSplineBase& baseV = surface.GetBase(kV);
    const KnotVector& knotsU = baseU.GetKnotVector();
    const KnotVector& knotsV = baseV.GetKnotVector();
    Integrate1D ruleU(std::max(baseU.GetDegree(), 0) + 1);
    Integrate1D ruleV(std::max(baseV.GetDegree(), 0) + 1);
    SurfaceDerivatives rows;
    for (int i = baseU.MinIndex(); i < baseU.MaxIndex(); ++i) {
      if (!(knotsU[i] < knotsU[i + 1])) continue;
      for (int j = baseV.MinIndex(); j < baseV.MaxIndex(); ++j) {
        if (!(knotsV[j] < knotsV[j + 1])) continue;
        for (const auto& [x, wx] : ruleU.Over(knotsU[i], knotsU[i + 1])) {
          for (const auto& [y, wy] : ruleV.Over(knotsV[j], knotsV[j + 1])) {
            const Point<3> value = surface.Eval(x, y, order_, rows);
            const unsigned delivered = surface.GetEvalOrder();
            double f = 0.0;
            for (const Product& product : products_) {
              f += product.coefficient *
                   DerivativeOf(value, rows, delivered, product.left)
                       .Dot(DerivativeOf(value, rows, delivered, product.right));
            }
            sum += wx * wy * f;
          }
        }
      }
    }
  }
  Value = sum;
  return sum;
}

void BSSF_FN_Oscillation::TablesBuilt(const BSSF_Data& data, Direction direction) {
  constexpr int kPlotSteps = 200;
  constexpr int kPlotOrder = 3;
  constexpr double kAsymmetry = 1e-10;
  const bool inU = direction == kU;
  if (PlotBases) {
    BSplineBase base = data.Along(direction).Base;
    BaseFunctionsToGnuplot(inU ? "/tmp/bu" : "/tmp/bv", base, kPlotSteps, kPlotOrder);
  }
  if (!DumpIntegrals) return;
  // The tables in the order I00, I11, I22, I33, I02, I13, I20, I31.
  constexpr int kPairs[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 2}, {1, 3}, {2, 0}, {3, 1}};
  const FitDirection& along = data.Along(direction);
  const int count = along.NrCtrlPoints;
  const int width = 2 * along.Degree() + 1;
  std::ofstream out(inU ? "/tmp/int_u.txt" : "/tmp/int_v.txt");
  for (int k = 0; k < static_cast<int>(std::size(kPairs)); ++k) {
    MatrixF matrix(count, width, ZERO);
    const IntegralTable table(along.Base, kPairs[k][0], kPairs[k][1]);
    for (int i = 0; i < count; ++i) {
      for (int b = 0; b < width; ++b) matrix[i][b] = table(i, b);
    }
    out << (inU ? "integrals_u[" : "integrals_v[") << k << "]\n";
    matrix.Output(out) << '\n';
  }
  // Once both directions are there, each coefficient is compared with that of the reverse pair.
  if (inU) return;
  const FitDirection& u = data.Along(kU);
  const int nU = u.NrCtrlPoints;
  const int nV = count;
  const int pU = u.Degree();
  const int pV = along.Degree();
  if (!u.CanBeFitted() || !along.CanBeFitted()) return;
  for (int a = 0; a < nU; ++a) {
    for (int b = 0; b <= 2 * pU; ++b) {
      for (int c = 0; c < nV; ++c) {
        for (int d = 0; d <= 2 * pV; ++d) {
          const int ju = a + b - pU;
          const int jv = c + d - pV;
          if ((!u.Closed() && (ju < 0 || ju >= nU)) || (!along.Closed() && (jv < 0 || jv >= nV))) {
            continue;
          }
          const double entry = IntegralProduct(a, b, c, d);
          const double mirror =
              IntegralProduct(FloorMod(ju, nU), 2 * pU - b, FloorMod(jv, nV), 2 * pV - d);
          if (std::abs(entry - mirror) > kAsymmetry * std::max(1.0, std::abs(entry))) {
            std::cerr << "******* asymetric *******\n";
          }
        }
      }
    }
  }
}

BSSF_FN_Area::BSSF_FN_Area(SmoothingMode mode)
    : BSSF_SmoothnessFunctional(mode, 1, {{{1, 0}, {1, 0}, 1.0}, {{0, 1}, {0, 1}, 1.0}}) {}

BSSF_FN_Curvature::BSSF_FN_Curvature(SmoothingMode mode, double coupling)
    : BSSF_SmoothnessFunctional(mode, 2,
                                {{{2, 0}, {2, 0}, 1.0},
                                 {{0, 2}, {0, 2}, 1.0},
                                 {{2, 0}, {0, 2}, 2.0 * coupling},
                                 {{1, 1}, {1, 1}, 2.0 * (1.0 - coupling)}}) {}

BSSF_FN_Oscillation::BSSF_FN_Oscillation(SmoothingMode mode)
    : BSSF_SmoothnessFunctional(mode, 3,
                                {{{3, 0}, {3, 0}, 1.0},
                                 {{3, 0}, {1, 2}, 2.0},
                                 {{1, 2}, {1, 2}, 1.0},
                                 {{2, 1}, {2, 1}, 1.0},
                                 {{2, 1}, {0, 3}, 2.0},
                                 {{0, 3}, {0, 3}, 1.0}}) {}

}  // namespace knotfit
