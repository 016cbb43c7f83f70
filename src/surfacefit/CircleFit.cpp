#include "surfacefit/CircleFit.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "linalg/InverseIteration.h"
#include "linalg/MatrixF.h"
#include "linalg/VectorND.h"

namespace knotfit {
namespace {

// The fit works on the points moved to their mean and scaled to a unit spread, where the sums it
// takes are of order 1 however far off and however small the circle is.

/// Deviations below this share of the coordinates' size may be rounding, of the points or of
/// whatever computed them: points that spread no further lie on one spot, and points that deviate
/// no further from a line lie on it.
constexpr double kRoundingFloor = 1e3 * DBL_EPSILON;
/// The share of the objective by which a circle may exceed the best one and still count as it.
constexpr double kObjectiveSlack = 1e-10;
/// Far more Newton steps than the smallest root needs; they approach it from below.
constexpr int kNewtonSteps = 100;

/// (A, B1, B2, D) of the circle A·|p|² + B·p + D = 0.
using Circle = std::array<double, 4>;
using Matrix4 = std::array<std::array<double, 4>, 4>;

/// Where the points lie and how far they spread: their mean and their root mean square distance
/// from it.
struct Frame {
  Point<2> mean;
  double spread = 0.0;

  Point<2> Local(const Point<2>& p) const {
    return {(p[0] - mean[0]) / spread, (p[1] - mean[1]) / spread};
  }
};

/// Nothing when the points spread no further than `floor`.
std::optional<Frame> FrameOf(std::span<const Point<2>> points, double floor) {
  if (points.empty()) return std::nullopt;
  const double n = static_cast<double>(points.size());
  Frame frame;
  for (const Point<2>& p : points) frame.mean += p;
  frame.mean /= n;
  double squares = 0.0;
  for (const Point<2>& p : points) squares += (p - frame.mean).NormPow(2);
  frame.spread = std::sqrt(squares / n);
  if (!frame.mean.IsFinite() || !(frame.spread > floor) || !std::isfinite(frame.spread)) {
    return std::nullopt;
  }
  return frame;
}

/// The means of the products of x, y and z = x² + y² over the local points. Those of x and y alone
/// are 0.
struct Moments {
  double xx = 0.0;
  double yy = 0.0;
  double xy = 0.0;
  double xz = 0.0;
  double yz = 0.0;
  double zz = 0.0;

  double z() const { return xx + yy; }
};

Moments MomentsOf(std::span<const Point<2>> points, const Frame& frame) {
  Moments m;
  for (const Point<2>& p : points) {
    const Point<2> local = frame.Local(p);
    const double x = local[0];
    const double y = local[1];
    const double z = x * x + y * y;
    m.xx += x * x;
    m.yy += y * y;
    m.xy += x * y;
    m.xz += x * z;
    m.yz += y * z;
    m.zz += z * z;
  }
  const double n = static_cast<double>(points.size());
  for (double* sum : {&m.xx, &m.yy, &m.xy, &m.xz, &m.yz, &m.zz}) *sum /= n;
  return m;
}

/// The root mean square distance of the local points from the line that fits them best.
double LineDeviation(std::span<const Point<2>> points, const Frame& frame, const Moments& m) {
  // The line runs along the larger principal axis. Distances are summed one by one, since the
  // moments would lose a small deviation from the line to cancellation.
  const double angle = 0.5 * std::atan2(2.0 * m.xy, m.xx - m.yy);
  const double nx = -std::sin(angle);
  const double ny = std::cos(angle);
  double squares = 0.0;
  for (const Point<2>& p : points) {
    const Point<2> local = frame.Local(p);
    const double distance = nx * local[0] + ny * local[1];
    squares += distance * distance;
  }
  return std::sqrt(squares / static_cast<double>(points.size()));
}

/// S, the mean of w·wᵀ over w = (z, x, y, 1): the objective of a circle c is cᵀ·S·c.
Matrix4 ScatterOf(const Moments& m) {
  return {{{m.zz, m.xz, m.yz, m.z()},
           {m.xz, m.xx, m.xy, 0.0},
           {m.yz, m.xy, m.yy, 0.0},
           {m.z(), 0.0, 0.0, 1.0}}};
}

/// cᵀ·N·c = |B|² − 4·A·D, the quantity held at 1: positive for a real circle.
double Normalisation(const Circle& c) { return c[1] * c[1] + c[2] * c[2] - 4.0 * c[0] * c[3]; }

/// The objective of the circle scaled to the normalisation 1.
double Objective(const Circle& c, const Matrix4& scatter) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) sum += c[i] * scatter[i][j] * c[j];
  }
  return sum / Normalisation(c);
}

/// The objective of the best circle: the smallest root η ≥ 0 of det(S − η·N).
double BestObjective(const Moments& m) {
  // −det(S − η·N) = a0 + a1·η + a2·η² + 4·η⁴, written out for points with means 0.
  const double z = m.z();
  const double cov = m.xx * m.yy - m.xy * m.xy;
  const double a2 = 4.0 * cov - 3.0 * z * z - m.zz;
  const double a1 = m.zz * z + 4.0 * cov * z - m.xz * m.xz - m.yz * m.yz - z * z * z;
  const double a0 =
      m.xz * m.xz * m.yy + m.yz * m.yz * m.xx - m.zz * cov - 2.0 * m.xz * m.yz * m.xy + z * z * cov;
  const auto value = [&](double eta) { return a0 + eta * (a1 + eta * (a2 + 4.0 * eta * eta)); };
  const auto slope = [&](double eta) { return a1 + eta * (2.0 * a2 + 16.0 * eta * eta); };

  // The polynomial is at most 0 at 0, and Newton's steps from there rise to its first root. A
  // step that goes below 0, or gains nothing, has reached what rounding allows.
  double eta = 0.0;
  double residual = std::abs(value(eta));
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double next = eta - value(eta) / slope(eta);
    if (!(next >= 0.0) || !std::isfinite(next)) break;
    const double nextResidual = std::abs(value(next));
    if (!(nextResidual < residual)) break;
    eta = next;
    residual = nextResidual;
  }
  return eta;
}

/// N⁻¹·S: its eigenvectors are the circles at which the objective is stationary, and its
/// eigenvalues their objectives.
MatrixF NormalisedScatter(const Matrix4& scatter) {
  MatrixF matrix(4, 4, ZERO);
  for (int j = 0; j < 4; ++j) {
    // N⁻¹ exchanges the rows 0 and 3 and scales them by −1/2.
    matrix[0][j] = -0.5 * scatter[3][j];
    matrix[1][j] = scatter[1][j];
    matrix[2][j] = scatter[2][j];
    matrix[3][j] = -0.5 * scatter[0][j];
  }
  matrix.Trim();
  return matrix;
}

Circle EigenCircle(const MatrixF& matrix, const Circle& start, double shift) {
  VectorND vector(4, NO_INIT);
  for (int i = 0; i < 4; ++i) vector[i] = start[i];
  inverse_iterate(matrix, vector, shift);
  return {vector[0], vector[1], vector[2], vector[3]};
}

}  // namespace

std::optional<Point<2>> FitCircleCentre(std::span<const Point<2>> points, double magnitude) {
  for (const Point<2>& p : points) magnitude = std::max(magnitude, p.NormPow(0));
  const double floor = kRoundingFloor * magnitude;
  const std::optional<Frame> frame = FrameOf(points, floor);
  if (!frame) return std::nullopt;
  const Moments moments = MomentsOf(points, *frame);
  if (!(LineDeviation(points, *frame, moments) * frame->spread > floor)) return std::nullopt;
  const Matrix4 scatter = ScatterOf(moments);
  const MatrixF matrix = NormalisedScatter(scatter);

  const Point<2> last = frame->Local(points.back());
  const Circle start = {last[0] * last[0] + last[1] * last[1], last[0], last[1], 1.0};
  const double best = BestObjective(moments);
  const double trace = scatter[0][0] + scatter[1][1] + scatter[2][2] + scatter[3][3];
  const double slack = kObjectiveSlack * (best + trace);
  const auto isBest = [&](const Circle& c) {
    return Normalisation(c) > 0.0 && Objective(c, scatter) <= best + slack;
  };

  // From 0 the iteration may settle on the one imaginary circle, whose eigenvalue is negative, or
  // stop before it has converged; from the best objective itself it finds the best circle at once.
  Circle circle = EigenCircle(matrix, start, 0.0);
  if (!isBest(circle)) circle = EigenCircle(matrix, start, best);
  if (!(Normalisation(circle) > 0.0)) return std::nullopt;
  const double a = circle[0];
  const Point<2> centre = {frame->mean[0] - frame->spread * 0.5 * circle[1] / a,
                           frame->mean[1] - frame->spread * 0.5 * circle[2] / a};
  if (!centre.IsFinite()) return std::nullopt;
  return centre;
}

}  // namespace knotfit
