#include "fitting/NormalEquations.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace knotfit {

// Puts data + weight * smoothness into the unknowns of the layout. A free control point of a
// regular, uncoupled system has one unknown shared by all coordinates; otherwise each unknown has
// a direction: a coordinate axis for a free control point, one of its flat's for a restricted one.
class NormalEquations::Placement {
 public:
  Placement(const NormalEquations& system, double weight)
      : system_(system),
        layout_(system.layout_),
        dimension_(layout_.Dim()),
        weight_(system.hasSmoothness_ && weight != 0.0 ? weight : 0.0) {}

  double Coupling(int row, int slot) const {
    const double data = system_.data_.Couplings(row)[slot];
    return weight_ == 0.0 ? data : data + weight_ * system_.smoothness_.Couplings(row)[slot];
  }
  double Rhs(int row, int coordinate) const {
    const double data = system_.data_.Rhs(row)[coordinate];
    return weight_ == 0.0 ? data : data + weight_ * system_.smoothness_.Rhs(row)[coordinate];
  }
  int Slots() const { return static_cast<int>(system_.data_.Couplings(0).size()); }
  int Column(int row, int slot) const { return system_.data_.Column(row, slot); }

  /// One unknown per free control point, and a right-hand side for each coordinate.
  template <class Matrix>
  void Uncoupled(Matrix& matrix, std::vector<VectorND>& rhs) const {
    for (int row = 0; row < layout_.Count(); ++row) {
      if (!layout_.IsFree(row)) continue;
      const int unknown = layout_.Entries()[row].index;
      auto& matrixRow = matrix[unknown];
      for (int c = 0; c < dimension_; ++c) rhs[c][unknown] += Rhs(row, c);
      for (int slot = 0; slot < Slots(); ++slot) {
        const double value = Coupling(row, slot);
        if (value == 0.0) continue;
        const int column = Column(row, slot);
        if (layout_.IsFree(column)) {
          matrixRow[layout_.Entries()[column].index] += value;
        } else {
          const auto origin = layout_.Origin(column);
          for (int c = 0; c < dimension_; ++c) rhs[c][unknown] -= value * origin[c];
        }
      }
    }
  }

  /// One unknown per coordinate of a free control point, and one per direction of a restricted
  /// one. `entry(r, c)` gives the place of an entry; `freeUnknown(rank, c)` numbers coordinates.
  template <class Entry, class FreeUnknown>
  void Vectorial(Entry entry, VectorND& rhs, FreeUnknown freeUnknown) const {
    for (int row = 0; row < layout_.Count(); ++row) {
      if (layout_.IsFixed(row)) continue;
      if (layout_.IsFree(row)) {
        PlaceFreeRow(row, entry, rhs, freeUnknown);
      } else {
        PlaceRestrictedRow(row, entry, rhs, freeUnknown);
      }
    }
  }

 private:
  double Dot(std::span<const double> a, std::span<const double> b) const {
    double sum = 0.0;
    for (int c = 0; c < dimension_; ++c) sum += a[c] * b[c];
    return sum;
  }

  template <class Entry, class FreeUnknown>
  void PlaceFreeRow(int row, Entry& entry, VectorND& rhs, FreeUnknown& freeUnknown) const {
    const int rank = layout_.Entries()[row].index;
    for (int c = 0; c < dimension_; ++c) rhs[freeUnknown(rank, c)] += Rhs(row, c);
    for (int slot = 0; slot < Slots(); ++slot) {
      const double value = Coupling(row, slot);
      if (value == 0.0) continue;
      const int column = Column(row, slot);
      const auto& target = layout_.Entries()[column];
      for (int c = 0; c < dimension_; ++c) {
        const int unknown = freeUnknown(rank, c);
        if (layout_.IsFree(column)) {
          entry(unknown, freeUnknown(target.index, c)) += value;
          continue;
        }
        rhs[unknown] -= value * layout_.Origin(column)[c];
        for (int v = 0; v < layout_.NrDirections(column); ++v) {
          entry(unknown, target.index + v) += value * layout_.Direction(column, v)[c];
        }
      }
    }
  }

  template <class Entry, class FreeUnknown>
  void PlaceRestrictedRow(int row, Entry& entry, VectorND& rhs, FreeUnknown& freeUnknown) const {
    const int first = layout_.Entries()[row].index;
    std::vector<double> point(dimension_);
    for (int c = 0; c < dimension_; ++c) point[c] = Rhs(row, c);
    for (int u = 0; u < layout_.NrDirections(row); ++u) {
      rhs[first + u] += Dot(point, layout_.Direction(row, u));
    }
    for (int slot = 0; slot < Slots(); ++slot) {
      const double value = Coupling(row, slot);
      if (value == 0.0) continue;
      const int column = Column(row, slot);
      const auto& target = layout_.Entries()[column];
      for (int u = 0; u < layout_.NrDirections(row); ++u) {
        const auto direction = layout_.Direction(row, u);
        if (layout_.IsFree(column)) {
          for (int c = 0; c < dimension_; ++c) {
            entry(first + u, freeUnknown(target.index, c)) += value * direction[c];
          }
          continue;
        }
        rhs[first + u] -= value * Dot(layout_.Origin(column), direction);
        for (int v = 0; v < layout_.NrDirections(column); ++v) {
          entry(first + u, target.index + v) +=
              value * Dot(direction, layout_.Direction(column, v));
        }
      }
    }
  }

  const NormalEquations& system_;
  const ControlPointLayout& layout_;
  const int dimension_;
  const double weight_;
};

namespace {

constexpr std::int64_t kLargestIndex = std::numeric_limits<int>::max() / 4;

// A full matrix where the band would be no narrower.
std::unique_ptr<MatrixAsymmetric> SquareMatrix(int order, int halfBandwidth, bool cyclic) {
  if (2 * static_cast<std::int64_t>(halfBandwidth) + 1 >= order) {
    return std::make_unique<MatrixF>(order, order, NO_INIT);
  }
  if (cyclic) return std::make_unique<MatrixBF>(order, halfBandwidth, halfBandwidth, NO_INIT);
  return std::make_unique<MatrixB>(order, order, halfBandwidth, halfBandwidth, NO_INIT);
}

// Whether a regular system over `free` control points is factorised as a full matrix, with column
// pivoting, whatever its storage, rather than within its band without pivoting. The count of
// control points is set against the band of all `coupled` coordinates that one of them carries,
// so a coupled system over a few control points is pivoted although its band is stored narrower.
bool FactorizesFully(std::int64_t free, std::int64_t coupled, std::int64_t halfBandwidth) {
  return free <= 2 * coupled * halfBandwidth + 1;
}

bool FactorizeSquare(LU& factors, const MatrixAsymmetric& matrix, bool fully) {
  if (!fully) {
    if (const auto* band = dynamic_cast<const MatrixB*>(&matrix)) {
      return factors.Factorize(*band, LU::NONE);
    }
    if (const auto* cyclic = dynamic_cast<const MatrixBF*>(&matrix)) {
      return factors.Factorize(*cyclic);
    }
  }
  return factors.Factorize(matrix, LU::COL);
}

}  // namespace

bool NormalEquations::Allocate(const ControlPointLayout& layout, const Shape& shape) {
  layout_ = layout;
  shape_ = shape;
  hasSmoothness_ = false;
  factors_.Clear();
  // Entries go with the reciprocal of the tolerances and unknowns with the points, both in the
  // points' unit, so the system is judged by its own size.
  factors_.SetJudgedByOwnSize(true);
  rightHandSides_.clear();
  const std::int64_t count = layout.Count();
  const std::int64_t dimension = layout.Dim();
  const std::int64_t width = 2 * static_cast<std::int64_t>(std::max(shape.halfBandwidth, 0)) + 1;
  if (layout.NrUnknowns() <= 0 || dimension <= 0 || count * dimension * width > kLargestIndex) {
    return false;
  }
  // The borders of a system with restricted control points do not wrap round.
  if (!layout.IsRegular() && shape.cyclic) return false;
  data_.Reset(layout.Count(), layout.Dim(), shape.halfBandwidth);
  return true;
}

SystemTerm& NormalEquations::Smoothness() {
  if (!hasSmoothness_) {
    smoothness_.Reset(layout_.Count(), layout_.Dim(), shape_.halfBandwidth);
    hasSmoothness_ = true;
  }
  return smoothness_;
}

NormalEquations::Assembly NormalEquations::Assemble(double weight) const {
  const Placement placement(*this, weight);
  const int dimension = layout_.Dim();
  const int halfBandwidth = shape_.halfBandwidth;
  const int free = layout_.NrFree();
  Assembly system;
  if (layout_.IsRegular() && !shape_.coupled) {
    system.rhs.assign(dimension, VectorND(free, NO_INIT));
    system.matrix = SquareMatrix(free, halfBandwidth, shape_.cyclic);
    system.fully = FactorizesFully(free, 1, halfBandwidth);
    placement.Uncoupled(*system.matrix, system.rhs);
    return system;
  }
  const int order = layout_.NrUnknowns();
  system.rhs.assign(1, VectorND(order, NO_INIT));
  if (layout_.IsRegular()) {
    system.matrix = SquareMatrix(order, (halfBandwidth + 1) * dimension - 1, shape_.cyclic);
    system.fully = FactorizesFully(free, dimension, halfBandwidth);
    MatrixAsymmetric& matrix = *system.matrix;
    placement.Vectorial([&](int r, int c) -> double& { return matrix[r][c]; }, system.rhs[0],
                        [dimension](int rank, int c) { return dimension * rank + c; });
    return system;
  }
  const int band = dimension * free;
  const auto freeUnknown = [free](int rank, int c) { return rank + c * free; };
  if (band == 0) {
    system.matrix = std::make_unique<MatrixF>(order, order, NO_INIT);
    system.fully = true;
    MatrixAsymmetric& matrix = *system.matrix;
    placement.Vectorial([&](int r, int c) -> double& { return matrix[r][c]; }, system.rhs[0],
                        freeUnknown);
    return system;
  }
  system.matrix = std::make_unique<MatrixB>(band, band, halfBandwidth, halfBandwidth, NO_INIT);
  MatrixAsymmetric& matrix = *system.matrix;
  MatrixU& upper = system.upper.emplace(order, order - band, band, NO_INIT);
  MatrixL& lower = system.lower.emplace(order - band, order, band - 1, NO_INIT);
  const auto entry = [&](int r, int c) -> double& {
    if (r < band && c < band) return matrix[r][c];
    if (c >= band && c >= r) return upper[r][c - band];
    return lower[r - band][c];
  };
  placement.Vectorial(entry, system.rhs[0], freeUnknown);
  return system;
}

double NormalEquations::DataOverSmoothness() const {
  if (!hasSmoothness_) return std::numeric_limits<double>::quiet_NaN();
  return data_.LargestCoupling() / smoothness_.LargestCoupling();
}

bool NormalEquations::Factorize(double weight) {
  factors_.Clear();
  rightHandSides_.clear();
  if (layout_.NrUnknowns() <= 0) return false;
  Assembly system = Assemble(weight);
  const bool regular = system.upper
                           ? factors_.Factorize(static_cast<const MatrixB&>(*system.matrix),
                                                *system.lower, *system.upper)
                           : FactorizeSquare(factors_, *system.matrix, system.fully);
  if (regular && factors_.GetZeroPivots().empty()) rightHandSides_ = std::move(system.rhs);
  return !rightHandSides_.empty();
}

std::optional<std::vector<double>> NormalEquations::Solve() const {
  if (rightHandSides_.empty()) return std::nullopt;
  const int dimension = layout_.Dim();
  const int count = layout_.Count();
  std::vector<VectorND> solutions;
  solutions.reserve(rightHandSides_.size());
  for (const VectorND& rhs : rightHandSides_) solutions.push_back(factors_.Solve(rhs));

  const bool uncoupled = layout_.IsRegular() && !shape_.coupled;
  const int free = layout_.NrFree();
  const auto coordinate = [&](int rank, int c) {
    if (uncoupled) return solutions[c][rank];
    return solutions[0][layout_.IsRegular() ? dimension * rank + c : rank + c * free];
  };
  std::vector<double> points(static_cast<size_t>(count) * dimension);
  for (int i = 0; i < count; ++i) {
    const std::span<double> point(&points[static_cast<size_t>(i) * dimension], dimension);
    const auto& entry = layout_.Entries()[i];
    if (layout_.IsFree(i)) {
      for (int c = 0; c < dimension; ++c) point[c] = coordinate(entry.index, c);
      continue;
    }
    const auto origin = layout_.Origin(i);
    std::copy(origin.begin(), origin.end(), point.begin());
    for (int u = 0; u < layout_.NrDirections(i); ++u) {
      const double along = solutions[0][entry.index + u];
      const auto direction = layout_.Direction(i, u);
      for (int c = 0; c < dimension; ++c) point[c] += along * direction[c];
    }
  }
  for (const double x : points) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  return points;
}

void NormalEquations::Output(std::ostream& out, double weight, const char* separator) const {
  const Assembly system = Assemble(weight);
  // A system of restricted control points alone has an empty band part.
  if (!layout_.IsRegular() && !system.upper) {
    MatrixB().Output(out) << separator;
  } else {
    system.matrix->Output(out) << separator;
  }
  const int rows = system.rhs.empty() ? 0 : system.rhs[0].GetSize();
  const int columns = static_cast<int>(system.rhs.size());
  MatrixF rhs(rows, columns, NO_INIT);
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) rhs[r][c] = system.rhs[c][r];
  }
  rhs.Output(out) << std::endl;
}

}  // namespace knotfit
