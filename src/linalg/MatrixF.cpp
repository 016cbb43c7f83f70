#include "linalg/MatrixF.h"

#include <algorithm>

namespace knotfit {
namespace {

/// Gives a row the range of the entries that were moved into it.
void TakeRange(Row& row, IndexRange range) {
  row.SetRange(range.start, range.end);
  row.ExtendRefs(range.start, range.end);
}

/// Zeros the places of `range` that `kept` leaves out.
void ClearOutside(Row& row, IndexRange range, IndexRange kept) {
  if (range.IsEmpty()) return;
  row.Clear({range.start, std::min(range.end, kept.start)});
  row.Clear({std::max(range.start, kept.end), range.end});
}

}  // namespace

MatrixF& MatrixF::PermRows(int i, int j) {
  if (i < 0 || i >= GetRows()) Fatal("PermRows", "row 'i' out of range");
  if (j < 0 || j >= GetRows()) Fatal("PermRows", "row 'j' out of range");
  if (i == j) return *this;

  Row& first = (*this)[i];
  Row& second = (*this)[j];
  const IndexRange firstRange = first.GetRange();
  const IndexRange secondRange = second.GetRange();
  const IndexRange both = Hull(firstRange, secondRange);
  const std::span<double> moved = first.Span(both);
  std::swap_ranges(moved.begin(), moved.end(), second.Span(both).begin());
  // An entry that moves out of a stored range leaves a zero behind, not what the other row held
  // there outside its own range. Views of the row may still count that place as stored.
  ClearOutside(first, firstRange, secondRange);
  ClearOutside(second, secondRange, firstRange);
  TakeRange(first, secondRange);
  TakeRange(second, firstRange);
  return *this;
}

MatrixF& MatrixF::PermCols(int i, int j) {
  if (i < 0 || i >= GetCols()) Fatal("PermCols", "col 'i' out of range");
  if (j < 0 || j >= GetCols()) Fatal("PermCols", "col 'j' out of range");
  if (i == j) return *this;

  const IndexRange between{std::min(i, j), std::max(i, j) + 1};
  for (int k = 0; k < GetRows(); ++k) {
    Row& row = (*this)[k];
    if (Intersection(row.GetRange(), between).IsEmpty()) continue;
    std::swap(row.At(i), row.At(j));
    row.MarkWritten(between);
  }
  return *this;
}

}  // namespace knotfit
