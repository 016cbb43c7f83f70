#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "TestSurfaces.h"
#include "support/NaiveSpline.h"
#include "surfaces/SagBound.h"

namespace knotfit::test {
namespace {

// The distance of the surface at the middle of the step from a to b from the mean of its ends, by
// the naive basis.
double Sag(const NaiveBasis& u, const NaiveBasis& v, const std::vector<double>& net,
           const Point<2>& a, const Point<2>& b) {
  const auto at = [&](double s, double t) { return NaiveSurfacePoint(u, v, net.data(), s, t); };
  const std::vector<double> start = at(a[kU], a[kV]);
  const std::vector<double> end = at(b[kU], b[kV]);
  const std::vector<double> middle = at(0.5 * (a[kU] + b[kU]), 0.5 * (a[kV] + b[kV]));
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double gap = middle[c] - 0.5 * (start[c] + end[c]);
    sum += gap * gap;
  }
  return std::sqrt(sum);
}

// Whether the surface is once continuously differentiable across every inner knot of the basis,
// whose functions are at least as many as its order: a bound needs both.
bool IsSmooth(const NaiveBasis& basis) {
  if (basis.Count() <= basis.degree) return false;
  for (const double knot : KnotsWithin(basis)) {
    if (knot == basis.Min() || knot == basis.Max()) continue;
    const auto count = std::count(basis.knots.begin(), basis.knots.end(), knot);
    if (count > basis.degree - 1) return false;
  }
  return true;
}

// Steps from anywhere in the domain, in any direction, reaching up to a third of the domain, over
// every pair of bases: open and closed, of degrees 0 to 4, with and without creases. The surface
// never sags by more than the bound, which is finite everywhere on a smooth surface.
TEST(SagBound, NoStepSagsBeyondIt) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  for (const BasisCase& cu : BasisCases()) {
    for (const BasisCase& cv : BasisCases()) {
      SCOPED_TRACE(cu.name + " x " + cv.name);
      const NaiveBasis& u = cu.basis;
      const NaiveBasis& v = cv.basis;
      const Surface3 surface = MakeSurface(u, v);
      const std::vector<double> net = Rows(surface.GetControlNet());
      const Point<2> low{u.Min(), v.Min()};
      const Point<2> high{u.Max(), v.Max()};
      const Point<2> reach{(high[kU] - low[kU]) / 3.0, (high[kV] - low[kV]) / 3.0};
      const SagBound bound(surface, reach);
      const bool smooth = IsSmooth(u) && IsSmooth(v);
      for (int step = 0; step < 40; ++step) {
        Point<2> a;
        Point<2> b;
        for (const Direction d : kDirections) {
          a[d] = low[d] + share(random) * (high[d] - low[d]);
          const double to = a[d] + (2.0 * share(random) - 1.0) * reach[d];
          b[d] = std::clamp(to, low[d], high[d]);
        }
        const double most = bound.At(a);
        if (smooth) {
          EXPECT_TRUE(std::isfinite(most)) << a[kU] << ", " << a[kV];
        }
        EXPECT_LE(Sag(u, v, net, a, b), most + 1e-12) << a[kU] << ", " << a[kV];
      }
      // Outside the domain, or at no parameter at all, nothing is bounded.
      EXPECT_EQ(bound.At(Point<2>{u.Max() + 1.0, v.Min()}), kInfinity);
      EXPECT_EQ(bound.At(Point<2>{u.Min(), std::nan("")}), kInfinity);
    }
  }
}

// On quadratic polynomials the second derivatives are constant and their control points all
// equal them, so the bound is the sag of the step that reaches furthest in both parameters.
TEST(SagBound, IsTheSagOfTheFurthestStepOfAQuadratic) {
  const NaiveBasis cubic{3, {0, 0, 0, 0, 0.3, 1, 1, 2.5, 3, 3, 3, 3}};
  const NaiveBasis quadratic{2, {-1, -1, -1, 0, 0.4, 1, 1, 1}};
  const Point<2> reach{0.7, 0.3};
  const Point<2> from{1.2, 0.1};
  const Point<2> to{from[kU] + reach[kU], from[kV] + reach[kV]};
  struct Case {
    const char* name;
    Polynomial f;
  };
  const std::vector<Case> cases = {
      {"bent along u", {{{{1, 1, 0}}, {{1, 0, 1}}, {{1.5, 2, 0}}}}},
      {"bent along v", {{{{1, 1, 0}}, {{1, 0, 1}}, {{-4, 0, 2}}}}},
      {"twisted", {{{{1, 1, 0}}, {{1, 0, 1}}, {{2, 1, 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Surface3 surface = PolynomialSurface(cubic, quadratic, c.f);
    const std::vector<double> net = Rows(surface.GetControlNet());
    const double most = SagBound(surface, reach).At(from);
    EXPECT_NEAR(most, Sag(cubic, quadratic, net, from, to), 1e-12);
    EXPECT_GT(most, 0.01);
  }
}

// Along a closed quadratic direction the second derivative is constant on each span, one control
// point of it: the largest bound is the sag of a step within the span where that point is largest.
TEST(SagBound, IsTheLargestSagWithinASpanOfAClosedQuadratic) {
  const NaiveBasis u{2, {0, 0.3, 1, 1.2, 2}, true};
  const NaiveBasis v{2, {0, 0, 0, 1, 1, 1}};
  const Surface3 surface = MakeSurface(u, v, [](int i, int) { return IrregularPoint(i, 0); });
  const std::vector<double> net = Rows(surface.GetControlNet());
  const double step = 0.2;  // the shortest span
  const SagBound bound(surface, Point<2>{step, 0.0});
  double most = 0.0;
  double sag = 0.0;
  for (std::size_t k = 0; k + 1 < u.knots.size(); ++k) {
    const double start = u.knots[k];
    sag = std::max(sag, Sag(u, v, net, Point<2>{start, 0.5}, Point<2>{start + step, 0.5}));
    most = std::max(most, bound.At(Point<2>{start + 0.5 * step, 0.5}));
  }
  EXPECT_NEAR(most, sag, 1e-12);
  EXPECT_GT(sag, 0.01);
}

}  // namespace
}  // namespace knotfit::test
