#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "fitting/ControlPointLayout.h"
#include "fitting/SystemTerm.h"
#include "linalg/LU.h"

namespace knotfit {

/// The linear system of one solve: data + weight * smoothness, in the unknowns of a layout.
///
/// The two terms are set up once and kept apart, so trying a weight, however large, leaves no trace
/// in the next trial.
class NormalEquations {
 public:
  struct Shape {
    int halfBandwidth = 0;  ///< How far apart the numbers of coupled control points can be.
    bool cyclic = false;    ///< Whether that distance is also taken around the ends.
    /// Whether a regular layout gets one system over all coordinates, those of a control point side
    /// by side, in place of one matrix with a right-hand side for each coordinate.
    bool coupled = false;
  };

  /// Starts a system with both terms zero. Returns false if there is no unknown, or if it is too
  /// large to be indexed.
  bool Allocate(const ControlPointLayout& layout, const Shape& shape);

  SystemTerm& Data() { return data_; }
  /// At weight 1. It takes no memory until it is first asked for.
  SystemTerm& Smoothness();

  /// How much larger the data term is than the smoothness term: the ratio of their largest
  /// couplings. NaN without a smoothness term.
  double DataOverSmoothness() const;

  /// Returns false if the system of this weight is singular.
  bool Factorize(double weight);

  /// The coordinates of all control points, point after point, from the last Factorize(). Returns
  /// nothing if that failed or if any coordinate is not finite.
  std::optional<std::vector<double>> Solve() const;

  /// Writes the matrix of this weight as it is stored for factorising (its band part, if it has
  /// borders), `separator`, and the right-hand sides as the columns of one matrix.
  void Output(std::ostream& out, double weight, const char* separator) const;

 private:
  class Placement;

  /// The system of one weight, stored as its form asks.
  struct Assembly {
    /// All of a regular system, or the band part of the free unknowns of a bordered one.
    std::unique_ptr<MatrixAsymmetric> matrix;
    /// The columns and rows of a bordered system's restricted unknowns; none for a regular one.
    std::optional<MatrixU> upper;
    std::optional<MatrixL> lower;
    std::vector<VectorND> rhs;
    bool fully = false;  ///< Factorised as a full matrix with column pivoting.
  };

  Assembly Assemble(double weight) const;

  ControlPointLayout layout_;
  Shape shape_;
  SystemTerm data_;
  SystemTerm smoothness_;
  bool hasSmoothness_ = false;
  LU factors_;
  std::vector<VectorND> rightHandSides_;  // empty unless the factors are usable
};

}  // namespace knotfit
