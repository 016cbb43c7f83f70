// Triangular solves. The sixteen vector solvers are two kernels, forward and backward, that the
// flags of a Form steer; the four matrix solvers share one solve per column.

#include "linalg/MatrixSolveable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Notify.h"

namespace knotfit {
namespace {

/// Below this, relative to what the rest of its row contributes, a diagonal entry counts as zero.
constexpr double kZeroThreshold = 1e-10;
/// The solution entry of a row whose diagonal entry counts as zero.
constexpr double kSubstitute = 1.0;

constexpr const char* kZeroDiagonal = "diagonal entry is zero";

enum class Direction { kForward, kBackward };

/// What tells one vector solver from another, besides its permutation.
struct Form {
  const char* name;
  Direction direction;
  bool unit;  ///< The diagonal is implied and is 1.
};

/// The entries of a vector in its storage: entry j lies at position j, or at position j + n where
/// the storage wraps. Only entries that the storage holds may be addressed.
class Entries {
 public:
  explicit Entries(Window& vector)
      : elements_(vector.Span().data()), start_(vector.GetPhysStart()), size_(vector.GetLength()) {}

  double& operator[](int entry) const {
    return elements_[entry - start_ + (entry < start_ ? size_ : 0)];
  }

 private:
  double* elements_;
  int start_;
  int size_;
};

/// A range of entries brought into [0, n]. It wraps when start >= end afterwards: it then stands
/// for [start, n) and [0, end).
IndexRange Reduced(IndexRange range, int size) {
  if (range.start < 0) {
    range.start += size;
    if (range.end <= 0) range.end += size;
  } else if (range.end > size) {
    range.end -= size;
    if (range.start >= size) range.start -= size;
  }
  return range;
}

/// The non-zero entries of `b`, reduced; none when a unit form has nothing to do. Where b is zero,
/// a stored diagonal may still be missing, which puts 1.0 into the solution: the solve then starts
/// from one end of b's storage.
std::optional<IndexRange> RightHandSide(const Form& form, const VectorNDBase& b) {
  IndexRange range = b.GetRange();
  if (range.IsEmpty()) {
    if (form.unit) return std::nullopt;
    range = form.direction == Direction::kForward
                ? IndexRange{b.GetPhysStart(), b.GetPhysStart() + 1}
                : IndexRange{b.GetPhysEnd() - 1, b.GetPhysEnd()};
  }
  return Reduced(range, b.GetSize());
}

/// The entries that the solution can make non-zero: from the first non-zero entry of b on, or up to
/// the last one; all of them when b's range wraps.
IndexRange Filled(Direction direction, IndexRange rhs, int size) {
  if (rhs.start >= rhs.end) return {0, size};
  return direction == Direction::kForward ? IndexRange{rhs.start, size} : IndexRange{0, rhs.end};
}

void CheckShape(const MatrixSolveable& matrix, const Form& form, const VectorNDBase& b) {
  if (matrix.GetRows() != matrix.GetCols()) Fatal(form.name, "matrix not quadratic");
  if (b.GetSize() != matrix.GetRows()) Fatal(form.name, "incompatible format");
  // An empty matrix is every kind of triangle, whatever bandwidths it reports.
  if (matrix.GetRows() > 0) {
    if (form.direction == Direction::kForward) {
      if (!form.unit && matrix.GetColBandwidth() != 0) {
        Fatal(form.name, "matrix has column bandwidth != 0");
      }
      if (form.unit && matrix.GetColBandwidth() != -1) {
        Fatal(form.name, "matrix has column bandwidth != -1");
      }
    } else {
      if (!form.unit && matrix.GetRowBandwidth() != 0) {
        Fatal(form.name, "matrix has row bandwidth != 0");
      }
      if (form.unit && matrix.GetRowBandwidth() != -1) {
        Fatal(form.name, "matrix has row bandwidth != -1");
      }
    }
  }
  if (matrix.GetBandType() != FIX) Fatal(form.name, "band-type != FIX");
}

/// (rhs - sum) / diagonal, unless the diagonal is negligible beside the sum.
double Divided(double rhs, double sum, double diagonal) {
  return std::abs(diagonal) <= kZeroThreshold * std::abs(sum) ? kSubstitute
                                                              : (rhs - sum) / diagonal;
}

double MissingDiagonal(const Form& form) {
  Notify(form.name, kWarning, kZeroDiagonal);
  return kSubstitute;
}

/// The sum of row[j] * unknown(j) over the columns [first, last), added from left to right.
template <class Unknown>
double SumFromLeft(const Row& row, int first, int last, Unknown unknown) {
  double sum = 0.0;
  const std::span<const double> values = row.Span({first, last});
  for (size_t k = 0; k < values.size(); ++k)
    sum += values[k] * unknown(first + static_cast<int>(k));
  return sum;
}

/// The same, added from right to left.
template <class Unknown>
double SumFromRight(const Row& row, int first, int last, Unknown unknown) {
  double sum = 0.0;
  const std::span<const double> values = row.Span({first, last});
  for (size_t k = values.size(); k-- > 0;) sum += values[k] * unknown(first + static_cast<int>(k));
  return sum;
}

/// The interchanges that `exchanges` records, step by step: step k exchanged k with partners[k],
/// which is not below k. This is how a pivoted factorisation builds it, and the record is unique.
/// Leaves the identity behind.
std::vector<int> TakeApart(Permut& exchanges) {
  std::vector<int> partners(exchanges.GetSize());
  for (int k = 0; k < exchanges.GetSize(); ++k) {
    partners[k] = exchanges.Inverse(k);
    if (partners[k] != k) exchanges.ExchangeImages(k, partners[k]);
  }
  return partners;
}

/// Rows first to last. With a permutation the elimination goes by columns instead, replaying
/// interchange k before it uses column k, as the factorisation made them.
void SolveForwardKernel(const MatrixSolveable& matrix, const Form& form, Window& vector,
                        IndexRange filled, Permut* exchanges) {
  const int size = matrix.GetRows();
  const Entries x(vector);
  if (!exchanges) {
    const auto unknown = [&x](int j) { return x[j]; };
    for (int i = filled.start; i < size; ++i) {
      const Row& row = matrix[i];
      const int first = std::max(row.GetStart(), filled.start);
      const int end = row.GetEnd();
      if (form.unit) {
        x[i] -= SumFromLeft(row, first, end, unknown);
      } else if (end != i + 1 || first >= end) {
        x[i] = MissingDiagonal(form);
      } else {
        x[i] = Divided(x[i], SumFromLeft(row, first, i, unknown), row.At(i));
      }
    }
    return;
  }

  Permut& p = *exchanges;
  const int width = matrix.GetRowBandwidth();
  for (int i = 0; i < size; ++i) {
    // Afterwards p.Inverse(k) is where the value of row k at this step lies, beyond i for k > i.
    const int j = p.Inverse(i);
    if (j != i) p.ExchangeImages(i, j);
    if (!filled.Contains(i)) continue;

    double value = x[i];
    if (!form.unit) {
      const Row& row = matrix[i];
      const bool present = row.GetEnd() == i + 1 && row.GetStart() <= i;
      value = !present || std::abs(row.At(i)) <= kZeroThreshold ? MissingDiagonal(form)
                                                                : value / row.At(i);
      x[i] = value;
    }
    const int last = static_cast<int>(std::min<std::int64_t>(std::int64_t{i} + width, size - 1));
    for (int k = i + 1; k <= last; ++k) {
      const Row& row = matrix[k];
      if (row.GetRange().Contains(i)) x[p.Inverse(k)] -= row.At(i) * value;
    }
  }
}

/// Rows last to first. With a permutation, column j of row i stands for the unknown at
/// map.Forward(j): the interchanges are undone in the reverse order of the factorisation, one after
/// each row.
void SolveBackwardKernel(const MatrixSolveable& matrix, const Form& form, Window& vector,
                         IndexRange filled, Permut* exchanges) {
  const Entries x(vector);
  const auto solveRow = [&](int i, int end, auto unknown) {
    const Row& row = matrix[i];
    const int first = row.GetStart();
    if (form.unit) {
      x[i] -= SumFromRight(row, first, end, unknown);
    } else if (first != i || first >= end) {
      x[i] = MissingDiagonal(form);
    } else {
      x[i] = Divided(x[i], SumFromRight(row, i + 1, end, unknown), row.At(i));
    }
  };

  if (!exchanges) {
    for (int i = filled.end - 1; i >= 0; --i) {
      solveRow(i, std::min(matrix[i].GetEnd(), filled.end), [&x](int j) { return x[j]; });
    }
    return;
  }

  Permut& map = *exchanges;
  const std::vector<int> partners = TakeApart(map);
  const auto unknown = [&](int j) {
    const int k = map.Forward(j);
    return filled.Contains(k) ? x[k] : 0.0;
  };
  for (int i = matrix.GetRows() - 1; i >= 0; --i) {
    if (filled.Contains(i)) solveRow(i, matrix[i].GetEnd(), unknown);
    if (partners[i] != i) map.ExchangeImages(i, partners[i]);
  }
}

/// Solves in the storage of `vector`, whose entries outside its non-zero range count as zero,
/// for the right-hand side `rhs` (reduced). Sets the non-zero range and tells the vectors that
/// share the storage.
void SolveIn(const MatrixSolveable& matrix, const Form& form, Window& vector, IndexRange rhs,
             Permut* exchanges) {
  const int size = matrix.GetRows();
  if (exchanges && exchanges->GetSize() != size) Fatal(form.name, "incompatible format");
  const IndexRange filled = Filled(form.direction, rhs, size);
  if (!vector.Holds(filled)) Fatal(form.name, "'b' is too small");

  IndexRange written;
  for (const Segment& run : vector.HeldSegments(filled)) written = Hull(written, run.Positions());
  // The solution starts from b, and whatever memory lies outside b's range is no part of b.
  const IndexRange nonZero = vector.GetRange();
  vector.Clear({written.start, std::min(written.end, nonZero.start)});
  vector.Clear({std::max(written.start, nonZero.end), written.end});

  if (form.direction == Direction::kForward) {
    SolveForwardKernel(matrix, form, vector, filled, exchanges);
  } else {
    SolveBackwardKernel(matrix, form, vector, filled, exchanges);
  }
  vector.SetRange(written.start, written.end);
  vector.ExtendRefs(written.start, written.end);
}

VectorND& SolveVectorIn(const MatrixSolveable& matrix, const Form& form, VectorND& b,
                        Permut* exchanges) {
  CheckShape(matrix, form, b);
  if (matrix.GetRows() == 0) return b;
  if (const std::optional<IndexRange> rhs = RightHandSide(form, b)) {
    SolveIn(matrix, form, b, *rhs, exchanges);
  }
  return b;
}

VectorND SolveVector(const MatrixSolveable& matrix, const Form& form, const VectorND& b,
                     Permut* exchanges) {
  VectorND x(matrix.GetCols(), NO_INIT);
  CheckShape(matrix, form, b);
  if (matrix.GetRows() == 0) return x;
  x.Assign(b);
  if (const std::optional<IndexRange> rhs = RightHandSide(form, b)) {
    SolveIn(matrix, form, x, *rhs, exchanges);
  }
  return x;
}

constexpr Direction kForward = Direction::kForward;
constexpr Direction kBackward = Direction::kBackward;

// The matrix forms.

/// The value of an element of `b` that its row stores, else 0.0.
double StoredValue(const Row& row, int col) {
  return row.GetRange().Contains(col) ? row.At(col) : 0.0;
}

/// Solves for all columns of `b`: the triangle and the place of its pivots follow from the
/// bandwidths. Unknowns without a pivot are 0.0.
MatrixF SolveColumns(const MatrixSolveable& matrix, const MatrixF& b, bool unit,
                     const char* where) {
  const int rows = matrix.GetRows();
  const int cols = matrix.GetCols();
  const int upper = matrix.GetColBandwidth();
  const int lower = matrix.GetRowBandwidth();
  MatrixF x(cols, b.GetCols(), ZERO);
  if (b.GetRows() != rows) Fatal(where, "incompatible format");
  const std::int64_t pivotsEnd = std::int64_t{rows} + upper + (unit ? 1 : 0);
  if (!unit && lower > 0 && cols < pivotsEnd) Fatal(where, "not strict lower/upper-triagular");
  if (unit && lower >= 0 && cols < pivotsEnd) Fatal(where, "not strict lower/upper-triangular");
  if (rows == 0) return x;

  // The pivot of a lower triangle is the last stored column of its row, that of an upper one the
  // first; a unit pivot lies just beyond them.
  const bool isLower = unit ? lower >= 0 : lower > 0;
  const auto pivotOf = [&](int r) {
    return isLower ? r + upper + (unit ? 1 : 0) : r - lower - (unit ? 1 : 0);
  };
  for (int r = 0; r < rows; ++r) {
    const int pivot = pivotOf(r);
    if (pivot < 0 || pivot >= cols) {
      const std::span<const double> values = b[r].Span(b[r].GetRange());
      if (std::any_of(values.begin(), values.end(),
                      [](double v) { return std::abs(v) > kZeroThreshold; })) {
        Fatal(where, "'b' is out of range");
      }
      continue;
    }
    if (unit) continue;
    const Row& row = matrix[r];
    const int held = isLower ? row.GetEnd() - 1 : row.GetStart();
    if (row.GetRange().IsEmpty() || held != pivot || std::abs(row.At(pivot)) <= kZeroThreshold) {
      Fatal(where, kZeroDiagonal);
    }
  }

  std::vector<double> rhs(rows);
  std::vector<double> solution(cols);
  const auto known = [&solution](int j) { return solution[j]; };
  for (int c = 0; c < b.GetCols(); ++c) {
    for (int r = 0; r < rows; ++r) rhs[r] = StoredValue(b[r], c);
    std::fill(solution.begin(), solution.end(), 0.0);
    for (int step = 0; step < rows; ++step) {
      const int r = isLower ? step : rows - 1 - step;
      const int pivot = pivotOf(r);
      if (pivot < 0 || pivot >= cols) continue;
      const Row& row = matrix[r];
      if (unit) {
        const double sum = isLower ? SumFromLeft(row, row.GetStart(), row.GetEnd(), known)
                                   : SumFromRight(row, row.GetStart(), row.GetEnd(), known);
        solution[pivot] = rhs[r] - sum;
      } else {
        const double sum = isLower ? SumFromLeft(row, row.GetStart(), pivot, known)
                                   : SumFromRight(row, pivot + 1, row.GetEnd(), known);
        solution[pivot] = (rhs[r] - sum) / row.At(pivot);
      }
    }
    for (int j = 0; j < cols; ++j) x[j].At(c) = solution[j];
  }
  for (int j = 0; j < cols && b.GetCols() > 0; ++j) x[j].SetRange(0, b.GetCols());
  return x;
}

MatrixF& SolveColumnsIn(const MatrixSolveable& matrix, MatrixF& b, bool unit, const char* where) {
  MatrixF x = SolveColumns(matrix, b, unit, where);
  if (x.GetRows() == b.GetRows()) {
    b = x;  // in place, for all that share b's storage
  } else {
    b.Swap(x);
  }
  return b;
}

}  // namespace

VectorND MatrixSolveable::SolveForward(const VectorND& b) const {
  return SolveVector(*this, {"SolveForward", kForward, false}, b, nullptr);
}
VectorND& MatrixSolveable::SolveForwardIn(VectorND& b) const {
  return SolveVectorIn(*this, {"SolveForwardIn", kForward, false}, b, nullptr);
}
VectorND MatrixSolveable::SolveForwardOne(const VectorND& b) const {
  return SolveVector(*this, {"SolveForwardOne", kForward, true}, b, nullptr);
}
VectorND& MatrixSolveable::SolveForwardOneIn(VectorND& b) const {
  return SolveVectorIn(*this, {"SolveForwardOneIn", kForward, true}, b, nullptr);
}
VectorND MatrixSolveable::SolveBackward(const VectorND& b) const {
  return SolveVector(*this, {"SolveBackward", kBackward, false}, b, nullptr);
}
VectorND& MatrixSolveable::SolveBackwardIn(VectorND& b) const {
  return SolveVectorIn(*this, {"SolveBackwardIn", kBackward, false}, b, nullptr);
}
VectorND MatrixSolveable::SolveBackwardOne(const VectorND& b) const {
  return SolveVector(*this, {"SolveBackwardOne", kBackward, true}, b, nullptr);
}
VectorND& MatrixSolveable::SolveBackwardOneIn(VectorND& b) const {
  return SolveVectorIn(*this, {"SolveBackwardOneIn", kBackward, true}, b, nullptr);
}

VectorND MatrixSolveable::SolveForward(Permut exchanges, const VectorND& b) const {
  return SolveVector(*this, {"SolveForward", kForward, false}, b, &exchanges);
}
VectorND& MatrixSolveable::SolveForwardIn(Permut exchanges, VectorND& b) const {
  return SolveVectorIn(*this, {"SolveForwardIn", kForward, false}, b, &exchanges);
}
VectorND MatrixSolveable::SolveForwardOne(Permut exchanges, const VectorND& b) const {
  return SolveVector(*this, {"SolveForwardOne", kForward, true}, b, &exchanges);
}
VectorND& MatrixSolveable::SolveForwardOneIn(Permut exchanges, VectorND& b) const {
  return SolveVectorIn(*this, {"SolveForwardOneIn", kForward, true}, b, &exchanges);
}
VectorND MatrixSolveable::SolveBackward(Permut exchanges, const VectorND& b) const {
  return SolveVector(*this, {"SolveBackward", kBackward, false}, b, &exchanges);
}
VectorND& MatrixSolveable::SolveBackwardIn(Permut exchanges, VectorND& b) const {
  return SolveVectorIn(*this, {"SolveBackwardIn", kBackward, false}, b, &exchanges);
}
VectorND MatrixSolveable::SolveBackwardOne(Permut exchanges, const VectorND& b) const {
  return SolveVector(*this, {"SolveBackwardOne", kBackward, true}, b, &exchanges);
}
VectorND& MatrixSolveable::SolveBackwardOneIn(Permut exchanges, VectorND& b) const {
  return SolveVectorIn(*this, {"SolveBackwardOneIn", kBackward, true}, b, &exchanges);
}

MatrixF MatrixSolveable::Solve(const MatrixF& b) const {
  return SolveColumns(*this, b, false, "Solve");
}
MatrixF& MatrixSolveable::SolveIn(MatrixF& b) const {
  return SolveColumnsIn(*this, b, false, "SolveIn");
}
MatrixF MatrixSolveable::SolveOne(const MatrixF& b) const {
  return SolveColumns(*this, b, true, "SolveOne");
}
MatrixF& MatrixSolveable::SolveOneIn(MatrixF& b) const {
  return SolveColumnsIn(*this, b, true, "SolveOneIn");
}

}  // namespace knotfit
