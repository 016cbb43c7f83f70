#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/NaiveSpline.h"
#include "surfaces/BSplineSurface.h"

namespace knotfit::test {

using Surface3 = BSplineSurface<Point<3>>;

/// Irregular control points, so that no two rows or columns look alike.
inline Point<3> IrregularPoint(int i, int j) {
  return {i + 0.3 * std::sin(1.3 * i + 0.7 * j), j + 0.4 * std::cos(2.1 * j - i),
          std::sin(0.9 * i) * std::cos(1.1 * j) + 0.2 * i * j};
}

/// The surface over two naive bases whose net is `element(i, j)`.
inline Surface3 MakeSurface(const NaiveBasis& u, const NaiveBasis& v,
                            const std::function<Point<3>(int, int)>& element = IrregularPoint) {
  ControlNet<Point<3>> net(u.Count(), v.Count());
  for (int i = 0; i < u.Count(); ++i) {
    for (int j = 0; j < v.Count(); ++j) net(i, j) = element(i, j);
  }
  return {u.degree, v.degree, KnotVector(u.knots, u.closed), KnotVector(v.knots, v.closed), net};
}

/// The control points of a net, u major, as NaiveSurfacePoint takes them.
inline std::vector<double> Rows(const ControlNet<Point<3>>& net) {
  std::vector<double> rows;
  for (int i = 0; i < net.dim(kU); ++i) {
    for (int j = 0; j < net.dim(kV); ++j)
      rows.insert(rows.end(), net(i, j).begin(), net(i, j).end());
  }
  return rows;
}

struct BasisCase {
  std::string name;
  NaiveBasis basis;
};

/// Bases of degrees 0 to 4: clamped, unclamped, with breaks, closed over various periods.
inline std::vector<BasisCase> BasisCases() {
  return {
      {"clamped cubic", {3, {0, 0, 0, 0, 0.3, 1, 1, 2.5, 3, 3, 3, 3}}},
      {"unclamped quadratic", {2, {0, 0.5, 2, 2, 3, 4, 5, 7}}},
      {"quadratic with a break", {2, {0, 0, 0, 1, 1, 1, 2, 2, 2}}},
      {"more than a break", {2, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}}},
      {"linear", {1, {0, 0, 1, 3, 3}}},
      {"steps", {0, {0, 1, 2, 4}}},
      {"quartic", {4, {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2}}},
      {"closed cubic", {3, {0, 0.25, 0.5, 0.5, 0.75, 1}, true}},
      {"closed linear", {1, {0, 1, 2, 4}, true}},
      {"closed, period below the degree", {3, {0, 1, 2}, true}},
      {"closed, last knot repeated", {3, {0, 1, 2, 3, 4, 5, 5}, true}},
      {"closed quartic", {4, {0, 1, 2, 3, 4, 5, 6}, true}},
      {"closed quartic over one span", {4, {0, 1.5}, true}},
      {"closed steps", {0, {0, 1, 1.5}, true}},
  };
}

/// Parameters that miss every knot of the cases, in (a, b).
inline std::vector<double> Between(double a, double b, int count = 7) {
  std::vector<double> parameters;
  for (int i = 0; i < count; ++i) parameters.push_back(a + (b - a) * (i + 0.4321) / count);
  return parameters;
}

/// The knots of a basis inside its domain, ends included, without repetition.
inline std::vector<double> KnotsWithin(const NaiveBasis& basis) {
  std::vector<double> knots;
  for (const double knot : basis.knots) {
    if (knot >= basis.Min() && knot <= basis.Max() && (knots.empty() || knots.back() != knot)) {
      knots.push_back(knot);
    }
  }
  return knots;
}

inline double Gap(const Vector<3>& a, const Vector<3>& b) { return (a - b).Norm(2); }
inline double Gap(const Point<3>& a, const Point<3>& b) { return (a - b).Norm(2); }
inline double Gap(const Point<3>& a, const std::vector<double>& b) {
  return Gap(a, Point<3>{b[0], b[1], b[2]});
}
inline double Gap(const Vector<3>& a, const std::vector<double>& b) {
  return Gap(a, Vector<3>{b[0], b[1], b[2]});
}

}  // namespace knotfit::test

namespace knotfit::test {

/// c u^a v^b.
struct Term {
  double c;
  int a;
  int b;
};

/// A polynomial map of the plane into space, one list of terms for each coordinate.
using Polynomial = std::array<std::vector<Term>, 3>;

/// The blossom of t^a in `degree` variables, at the knots after `first`: their elementary symmetric
/// function of order a over the binomial coefficient.
inline double MonomialBlossom(const NaiveBasis& basis, int first, int a) {
  std::vector<double> symmetric(a + 1, 0.0);
  symmetric[0] = 1.0;
  for (int k = 1; k <= basis.degree; ++k) {
    const double t = basis.Knot(first + k);
    for (int m = std::min(k, a); m >= 1; --m) symmetric[m] += t * symmetric[m - 1];
  }
  double binomial = 1.0;
  for (int m = 1; m <= a; ++m) binomial = binomial * (basis.degree - m + 1) / m;
  return symmetric[a] / binomial;
}

/// The open surface that reproduces `f` exactly, its degrees being high enough.
inline Surface3 PolynomialSurface(const NaiveBasis& u, const NaiveBasis& v, const Polynomial& f) {
  return MakeSurface(u, v, [&](int i, int j) {
    Point<3> point;
    for (int c = 0; c < 3; ++c) {
      for (const Term& term : f[c]) {
        point[c] += term.c * MonomialBlossom(u, i, term.a) * MonomialBlossom(v, j, term.b);
      }
    }
    return point;
  });
}

/// A partial derivative of `f`, orders `du` in u and `dv` in v.
inline Vector<3> PolynomialDerivative(const Polynomial& f, double u, double v, int du, int dv) {
  const auto falling = [](int n, int k) {
    double product = 1.0;
    for (int m = 0; m < k; ++m) product *= n - m;
    return product;
  };
  Vector<3> value;
  for (int c = 0; c < 3; ++c) {
    for (const Term& term : f[c]) {
      if (term.a < du || term.b < dv) continue;
      value[c] += term.c * falling(term.a, du) * falling(term.b, dv) * std::pow(u, term.a - du) *
                  std::pow(v, term.b - dv);
    }
  }
  return value;
}

}  // namespace knotfit::test
