#include "basis/Integrate1D.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "basis/ParameterDomain.h"
#include "core/Notify.h"

namespace knotfit {
namespace {

// The extra bits keep the rounding of the recurrence out of all but the last bit of a double.
using Real = long double;

struct Legendre {
  Real value;
  Real slope;
};

// `x` must lie inside (-1, 1).
Legendre EvalLegendre(int n, Real x) {
  Real previous = 1;
  Real value = x;
  for (int k = 2; k <= n; ++k) {
    const Real next = ((2 * k - 1) * x * value - (k - 1) * previous) / k;
    previous = value;
    value = next;
  }
  return {value, n * (previous - x * value) / ((1 - x) * (1 + x))};
}

// Root `k` of the polynomial of degree `n`, counted from the largest, by Newton's method.
Real LegendreRoot(int n, int k) {
  constexpr int kMaxSteps = 20;
  if (2 * k + 1 == n) return 0;
  Real x = std::cos(std::numbers::pi * (k + 0.75) / (n + 0.5));
  for (int i = 0; i < kMaxSteps; ++i) {
    const Legendre p = EvalLegendre(n, x);
    const Real step = p.value / p.slope;
    x -= step;
    if (std::abs(step) < DBL_EPSILON) break;
  }
  return x;
}

std::vector<QuadraturePoint> UnitRule(int order) {
  std::vector<QuadraturePoint> points(order);
  for (int k = 0; 2 * k < order; ++k) {
    const Real x = LegendreRoot(order, k);
    const Real slope = EvalLegendre(order, x).slope;
    const auto weight = static_cast<double>(2 / ((1 - x) * (1 + x) * slope * slope));
    points[k] = {-static_cast<double>(x), weight};
    points[order - 1 - k] = {static_cast<double>(x), weight};
  }
  return points;
}

}  // namespace

Integrate1D::Integrate1D(int order, double a, double b) : wanted_{order, a, b}, built_(wanted_) {
  Update();
}

void Integrate1D::Update() {
  built_ = wanted_;
  if (built_.order < 1) Fatal("Update", "this degree is not implemented");
  if (static_cast<int>(unitPoints_.size()) != built_.order) unitPoints_ = UnitRule(built_.order);

  const double half = (built_.b - built_.a) / 2.0;
  const double middle = Midpoint(built_.b, built_.a);
  points_ = unitPoints_;
  for (QuadraturePoint& point : points_) point = {middle + half * point.node, half * point.weight};
}

void Integrate1D::Refresh() {
  if (wanted_ != built_) Update();
}

std::span<const QuadraturePoint> Integrate1D::Over(double a, double b) {
  SetBounds(a, b);
  Refresh();
  return points_;
}

}  // namespace knotfit
