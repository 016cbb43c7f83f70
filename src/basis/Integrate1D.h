#pragma once

#include <span>
#include <vector>

namespace knotfit {

struct QuadraturePoint {
  double node;
  double weight;
};

/// The Gauss-Legendre rule of n points on [a, b], exact for polynomials up to degree 2n - 1.
///
/// The nodes run from a to b; for a > b the weights are negative. An order below 1 is fatal.
/// Orders 1 to 11 and 16 take the published rules, correctly rounded; other orders compute theirs
/// and may lie a unit in the last place off.
/// Finding the nodes of an order is costly and moving them is cheap, so keep one rule for all
/// spans:
///
///     for (const auto& [t, weight] : rule.Over(a, b)) sum += weight * f(t);
class Integrate1D {
 public:
  explicit Integrate1D(int order, double a = -1.0, double b = 1.0);

  /// These take effect at the next Update or Refresh.
  void SetOrder(int order) { wanted_.order = order; }
  void SetBounds(double a, double b) { wanted_ = {wanted_.order, a, b}; }

  void Update();
  /// Updates if the order or a bound has changed.
  void Refresh();

  std::span<const QuadraturePoint> GetNodes() const { return points_; }

  /// Moves the rule to [a, b] and returns its points.
  std::span<const QuadraturePoint> Over(double a, double b);

 private:
  struct Settings {
    int order;
    double a;
    double b;

    bool operator==(const Settings&) const = default;
  };

  Settings wanted_;
  Settings built_;
  std::vector<QuadraturePoint> unitPoints_;  // on [-1, 1]
  std::vector<QuadraturePoint> points_;
};

}  // namespace knotfit
