#include "linalg/Products.h"

namespace knotfit {
namespace {

/// The sum over the entries that both store, taken run by run of `columnRuns`.
double Dot(const Window& row, const Window& column, const Segments& columnRuns) {
  double sum = 0.0;
  for (const Segment& run : columnRuns) {
    for (const Segment& common : row.StoredSegments(run).Ascending()) {
      const std::span<const double> left = row.Span(common.Positions());
      const std::span<const double> right = column.Span(common.Shifted(run.shift));
      for (size_t i = 0; i < left.size(); ++i) sum += left[i] * right[i];
    }
  }
  return sum;
}

void CheckSizes(int left, int right) {
  if (left != right) Fatal("operator*", "incompatible format");
}

}  // namespace

double operator*(const VectorNDT& row, const VectorND& column) {
  CheckSizes(row.GetSize(), column.GetSize());
  return Dot(row, column, column.StoredSegments());
}

MatrixF operator*(const VectorND& column, const VectorNDT& row) {
  MatrixF product(column.GetSize(), row.GetSize(), ZERO);
  for (const Segment& run : column.StoredSegments()) {
    for (int i = run.start; i < run.end; ++i) product[i].Accumulate(column[i], row);
  }
  return product;
}

VectorND operator*(const MatrixAsymmetric& matrix, const VectorND& vector) {
  CheckSizes(matrix.GetCols(), vector.GetSize());
  const Segments runs = vector.StoredSegments();
  VectorND product(matrix.GetRows(), ZERO);
  if (runs.Count() == 0) return product;

  const int first = std::max(0, -matrix.GetColBandwidth());
  const int last = std::min(matrix.GetRows(), matrix.GetCols() + matrix.GetRowBandwidth());
  for (int i = first; i < last; ++i) {
    // Sums run by rising column, unless both operands wrap.
    const bool rowWraps = matrix[i].StoredSegments().Count() == 2;
    product.At(i) = Dot(matrix[i], vector, rowWraps ? runs : runs.Ascending());
  }
  product.SetRange(first, last);
  return product;
}

}  // namespace knotfit
