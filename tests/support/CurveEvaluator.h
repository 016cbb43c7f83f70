#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

// A fitted curve as a host reads it out of a curve fitter, evaluated by de Boor's algorithm written
// here, so that no code of the library judges the library's result.

namespace knotfit::test {

class CurveEvaluator {
 public:
  /// An open curve has count + degree + 1 knots, a closed one count + 1, spanning one period.
  CurveEvaluator(int degree, bool closed, std::vector<double> knots, std::vector<double> points,
                 int dimension)
      : degree_(degree),
        closed_(closed),
        dimension_(dimension),
        count_(static_cast<int>(points.size()) / std::max(dimension, 1)),
        knots_(std::move(knots)),
        points_(std::move(points)) {}

  double Min() const { return knots_[closed_ ? 0 : degree_]; }
  double Max() const { return knots_[count_]; }

  /// Derivative `order` at t in the domain: from the right, at Max() from the left.
  std::vector<double> At(double t, int order = 0) const {
    std::vector<double> result(dimension_, 0.0);
    if (order > degree_) return result;
    const int k = Span(t);
    const int p = degree_;
    // The window of coefficients that are not zero at t, turned into those of the derivative.
    std::vector<double> d((p + 1) * dimension_);
    for (int j = 0; j <= p; ++j) {
      for (int c = 0; c < dimension_; ++c) d[j * dimension_ + c] = Coefficient(k - p + j, c);
    }
    for (int r = 1; r <= order; ++r) {
      for (int j = p; j >= r; --j) {
        const int i = k - p + j;
        const double factor = (p - r + 1) / (Knot(i + p - r + 1) - Knot(i));
        for (int c = 0; c < dimension_; ++c) {
          d[j * dimension_ + c] = factor * (d[j * dimension_ + c] - d[(j - 1) * dimension_ + c]);
        }
      }
    }
    const int q = p - order;
    for (int r = 1; r <= q; ++r) {
      for (int j = p; j >= order + r; --j) {
        const int i = k - p + j;
        const double alpha = (t - Knot(i)) / (Knot(i + q + 1 - r) - Knot(i));
        for (int c = 0; c < dimension_; ++c) {
          d[j * dimension_ + c] =
              (1.0 - alpha) * d[(j - 1) * dimension_ + c] + alpha * d[j * dimension_ + c];
        }
      }
    }
    for (int c = 0; c < dimension_; ++c) result[c] = d[p * dimension_ + c];
    return result;
  }

  /// The difference of an open curve's first two control points, or at the end its last two.
  std::vector<double> EndLeg(bool atEnd) const {
    std::vector<double> leg(dimension_, 0.0);
    if (count_ < 2) return leg;
    const int a = atEnd ? count_ - 2 : 0;
    for (int c = 0; c < dimension_; ++c) {
      leg[c] = points_[(a + 1) * dimension_ + c] - points_[a * dimension_ + c];
    }
    return leg;
  }

  /// Whether some point of the curve lies within `threshold` of `point`, or the search for one
  /// ran out of steps without ruling it out. A dense search finds most such points; for the
  /// others, spans are bisected, and a piece is dropped when the distance at its middle, less its
  /// half-length times the largest speed of its span, exceeds the threshold. The speed is bounded
  /// by the derivative's coefficients, within whose hull the derivative stays.
  bool Within(const double* point, double threshold, int steps = 200000) const {
    if (Distance(point) <= threshold) return true;
    using Piece = std::tuple<double, double, double, double>;  // bound, a, b, speed
    std::priority_queue<Piece, std::vector<Piece>, std::greater<Piece>> pieces;
    const auto push = [&](double a, double b, double speed) {
      const double m = 0.5 * (a + b);
      const double d = Length(At(m), point);
      if (d <= threshold) return true;
      pieces.emplace(d - speed * 0.5 * (b - a), a, b, speed);
      return false;
    };
    const int first = closed_ ? 0 : degree_;
    for (int k = first; k < count_; ++k) {
      if (Knot(k) < Knot(k + 1) && push(Knot(k), Knot(k + 1), Speed(k))) return true;
    }
    while (!pieces.empty() && steps-- > 0) {
      const auto [bound, a, b, speed] = pieces.top();
      // Written so that a NaN bound rules nothing out.
      if (!(bound <= threshold)) return false;
      pieces.pop();
      const double m = 0.5 * (a + b);
      if (!(a < m && m < b)) continue;  // as fine as doubles go, and already measured
      if (push(a, m, speed) || push(m, b, speed)) return true;
    }
    return !pieces.empty();
  }

  /// The distance from `point` to the curve: the least over every valley of the distances at
  /// dense samples, each refined by a golden-section search.
  double Distance(const double* point) const {
    if (samples_.empty()) Sample();
    const auto distance = [&](double t) { return Length(At(t), point); };
    const size_t last = samples_.size() - 1;
    std::vector<double> sampled(samples_.size());
    for (size_t i = 0; i <= last; ++i) sampled[i] = Length(samplePoints_[i], point);
    std::vector<size_t> valleys;
    for (size_t i = 0; i <= last; ++i) {
      if ((i == 0 || sampled[i] <= sampled[i - 1]) && (i == last || sampled[i] <= sampled[i + 1])) {
        valleys.push_back(i);
      }
    }
    std::sort(valleys.begin(), valleys.end(),
              [&](size_t a, size_t b) { return sampled[a] < sampled[b]; });
    double nearest = std::numeric_limits<double>::infinity();
    for (const size_t i : valleys) {
      // No point between the neighbouring samples is nearer than this.
      if (sampled[i] - 2.0 * largestStep_ > nearest) break;
      double a = samples_[i == 0 ? 0 : i - 1];
      double b = samples_[std::min(i + 1, last)];
      const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
      for (int k = 0; k < 90 && a < b; ++k) {
        const double x1 = b - golden * (b - a);
        const double x2 = a + golden * (b - a);
        if (distance(x1) < distance(x2)) {
          b = x2;
        } else {
          a = x1;
        }
      }
      nearest = std::min({nearest, sampled[i], distance(a), distance(b)});
    }
    return nearest;
  }

 private:
  double Knot(int i) const {
    if (!closed_) return knots_[i];
    const double period = knots_[count_] - knots_[0];
    if (i < 0) return Knot(i + count_) - period;
    if (i > count_) return Knot(i - count_) + period;
    return knots_[i];
  }

  // Coefficient i of the basis over all knots. A closed curve's control point j belongs to the
  // function that begins at knot j - 1.
  double Coefficient(int i, int c) const {
    if (!closed_) return points_[i * dimension_ + c];
    const int j = ((i + 1) % count_ + count_) % count_;
    return points_[j * dimension_ + c];
  }

  // The last non-empty span of the domain that begins at or before t, the first one below it.
  int Span(double t) const {
    const int first = closed_ ? 0 : degree_;
    int span = first;
    for (int k = first; k < count_; ++k) {
      if (Knot(k) < Knot(k + 1) && (Knot(k) <= t || k == first)) span = k;
    }
    return span;
  }

  // The largest length of the derivative's coefficients on span k.
  double Speed(int k) const {
    double largest = 0.0;
    for (int i = k - degree_ + 1; i <= k; ++i) {
      const double width = Knot(i + degree_) - Knot(i);
      double sum = 0.0;
      for (int c = 0; c < dimension_; ++c) {
        const double q = degree_ * (Coefficient(i, c) - Coefficient(i - 1, c)) / width;
        sum += q * q;
      }
      largest = std::max(largest, std::sqrt(sum));
    }
    return largest;
  }

  // Where the squares overflow or lose their digits, the differences are taken in units of the
  // largest one, so that points near the largest double are measured too.
  double Length(const std::vector<double>& x, const double* y) const {
    double sum = 0.0;
    for (int c = 0; c < dimension_; ++c) sum += (x[c] - y[c]) * (x[c] - y[c]);
    if (!(sum <= DBL_MAX) || sum < DBL_MIN / DBL_EPSILON) {
      double largest = 0.0;
      for (int c = 0; c < dimension_; ++c) largest = std::max(largest, std::abs(x[c] - y[c]));
      if (largest > 0.0 && std::isfinite(largest)) {
        double shares = 0.0;
        for (int c = 0; c < dimension_; ++c) {
          const double share = (x[c] - y[c]) / largest;
          shares += share * share;
        }
        return largest * std::sqrt(shares);
      }
    }
    return std::sqrt(sum);
  }

  void Sample() const {
    const int first = closed_ ? 0 : degree_;
    const int perSpan = 24 + 2 * degree_;
    for (int k = first; k < count_; ++k) {
      const double a = Knot(k);
      const double b = Knot(k + 1);
      if (!(a < b)) continue;
      for (int s = 0; s < perSpan; ++s)
        samples_.push_back(a + (b - a) * (static_cast<double>(s) / perSpan));
    }
    samples_.push_back(Max());
    for (const double t : samples_) samplePoints_.push_back(At(t));
    for (size_t i = 1; i < samples_.size(); ++i) {
      largestStep_ = std::max(largestStep_, Length(samplePoints_[i], samplePoints_[i - 1].data()));
    }
  }

  int degree_;
  bool closed_;
  int dimension_;
  int count_;
  std::vector<double> knots_;
  std::vector<double> points_;
  mutable std::vector<double> samples_;
  mutable std::vector<std::vector<double>> samplePoints_;
  mutable double largestStep_ = 0.0;
};

}  // namespace knotfit::test
