#include "basis/Integrate1D.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <span>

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

// The published rules of the common orders, correctly rounded to double: for each order n its
// positive nodes in descending order, then the weights in the same order, the centre node's last
// when n is odd, so n values in all. Newton's iteration above lands a unit in the last place off
// for some of them, and where depends on the width of long double.
constexpr double kOrder1[] = {2};
constexpr double kOrder2[] = {0.57735026918962573, 1};
constexpr double kOrder3[] = {0.7745966692414834, 0.55555555555555558, 0.88888888888888884};
constexpr double kOrder4[] = {0.86113631159405257, 0.33998104358485626, 0.34785484513745385,
                              0.65214515486254609};
constexpr double kOrder5[] = {0.90617984593866396, 0.53846931010568311, 0.23692688505618908,
                              0.47862867049936647, 0.56888888888888889};
constexpr double kOrder6[] = {0.93246951420315205, 0.66120938646626448, 0.2386191860831969,
                              0.17132449237917036, 0.36076157304813861, 0.46791393457269104};
constexpr double kOrder7[] = {0.94910791234275849, 0.74153118559939446, 0.40584515137739718,
                              0.1294849661688697,  0.27970539148927664, 0.38183005050511892,
                              0.4179591836734694};
constexpr double kOrder8[] = {0.96028985649753629, 0.79666647741362673, 0.52553240991632899,
                              0.18343464249564981, 0.10122853629037626, 0.22238103445337448,
                              0.31370664587788727, 0.36268378337836199};
constexpr double kOrder9[] = {0.96816023950762609, 0.83603110732663577,  0.61337143270059036,
                              0.32425342340380892, 0.081274388361574412, 0.1806481606948574,
                              0.26061069640293544, 0.31234707704000286,  0.33023935500125978};
constexpr double kOrder10[] = {0.97390652851717174, 0.86506336668898454, 0.67940956829902444,
                               0.43339539412924721, 0.14887433898163122, 0.066671344308688138,
                               0.14945134915058059, 0.21908636251598204, 0.26926671930999635,
                               0.29552422471475287};
constexpr double kOrder11[] = {0.97822865814605697, 0.88706259976809532, 0.73015200557404936,
                               0.51909612920681181, 0.26954315595234496, 0.055668567116173663,
                               0.12558036946490461, 0.18629021092773426, 0.23319376459199048,
                               0.26280454451024665, 0.27292508677790062};
constexpr double kOrder16[] = {
    0.98940093499164994,  0.9445750230732326,   0.86563120238783176,  0.755404408355003,
    0.61787624440264377,  0.45801677765722737,  0.28160355077925892,  0.095012509837637441,
    0.027152459411754096, 0.062253523938647894, 0.095158511682492786, 0.12462897125553388,
    0.14959598881657674,  0.16915651939500254,  0.18260341504492358,  0.1894506104550685};

struct Table {
  int order;
  std::span<const double> values;
};

constexpr Table kTables[] = {{1, kOrder1}, {2, kOrder2},   {3, kOrder3},   {4, kOrder4},
                             {5, kOrder5}, {6, kOrder6},   {7, kOrder7},   {8, kOrder8},
                             {9, kOrder9}, {10, kOrder10}, {11, kOrder11}, {16, kOrder16}};

// The rule on [-1, 1] from the positive half of its nodes and the matching weights.
std::vector<QuadraturePoint> Mirrored(int order, std::span<const double> nodes,
                                      std::span<const double> weights) {
  std::vector<QuadraturePoint> points(order);
  for (int k = 0; 2 * k < order; ++k) {
    const double x = 2 * k + 1 == order ? 0.0 : nodes[k];
    points[k] = {-x, weights[k]};
    points[order - 1 - k] = {x, weights[k]};
  }
  return points;
}

std::vector<QuadraturePoint> ComputedRule(int order) {
  std::vector<double> nodes;
  std::vector<double> weights;
  for (int k = 0; 2 * k < order; ++k) {
    const Real x = LegendreRoot(order, k);
    const Real slope = EvalLegendre(order, x).slope;
    if (2 * k + 1 < order) nodes.push_back(static_cast<double>(x));
    weights.push_back(static_cast<double>(2 / ((1 - x) * (1 + x) * slope * slope)));
  }
  return Mirrored(order, nodes, weights);
}

std::vector<QuadraturePoint> UnitRule(int order) {
  for (const Table& table : kTables) {
    if (table.order == order) {
      const std::size_t half = order / 2;
      return Mirrored(order, table.values.first(half), table.values.subspan(half));
    }
  }
  return ComputedRule(order);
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
