// Rows and columns of a matrix as vectors, and the searches for its largest entry.

#include <algorithm>
#include <cmath>

#include "linalg/MatrixAsymmetric.h"

namespace knotfit {
namespace {

constexpr const char* kBadRow = "row 'r' out of range";
constexpr const char* kBadCol = "col 'c' out of range";
constexpr const char* kBadLength = "length 'n' out of range";
constexpr const char* kBadCount = "'n' out of range";

/// Fatal unless first <= value <= last.
void CheckRange(const char* where, int value, int first, int last, const char* text) {
  if (value < first || value > last) Fatal(where, text);
}

void CheckPlace(const char* where, int row, int lastRow, int col, int lastCol) {
  CheckRange(where, row, 0, lastRow, kBadRow);
  CheckRange(where, col, 0, lastCol, kBadCol);
}

/// The place of the largest magnitude on offer; of equals, the one offered first.
struct LargestEntry {
  int row;
  int col;
  double magnitude = -1.0;

  void Offer(double value, int atRow, int atCol) {
    if (std::abs(value) > magnitude) *this = {atRow, atCol, std::abs(value)};
  }

  void OfferFromRight(const Row& entries, int atRow, IndexRange cols) {
    for (const Segment& stored : entries.StoredSegments(cols)) {
      for (int j = stored.end - 1; j >= stored.start; --j) {
        Offer(entries.At(j + stored.shift), atRow, j);
      }
    }
  }
};

/// The answer of a search that meets no stored entry: the block's corner, moved to where the band
/// enters the block.
LargestEntry SearchStart(const BandShape& shape, const MatrixBlock& block) {
  const int firstRow = block.col - shape.upper;
  const int firstCol = block.row - shape.lower;
  if (shape.IsCyclic() || firstRow >= block.Rows().end || firstCol >= block.Cols().end) {
    return {block.row, block.col};
  }
  return {std::max(block.row, firstRow), std::max(block.col, firstCol)};
}

void PutElement(Row& row, int position, double value) {
  row.At(position) = value;
  if (!row.GetRange().Contains(position)) row.UpdateRange(position, position + 1);
  row.ExtendRefs(position, position + 1);
}

void ClearElement(Row& row, int position) {
  row.At(position) = 0.0;
  if (position == row.GetStart()) {
    row.SetStart(std::min(position + 1, row.GetEnd()));
  } else if (position + 1 == row.GetEnd()) {
    row.SetEnd(position);
  }
  row.ShrinkRefs(position, position + 1);
}

bool StoresEntry(const Window& vector, int index) {
  return vector.StoredSegments({index, index + 1}).Count() > 0;
}

}  // namespace

VectorNDT MatrixAsymmetric::GetRow(int row, int col, int length) const {
  CheckPlace("GetRow", row, GetRows() - 1, col, GetCols());
  CheckRange("GetRow", length, 0, GetCols() - col, kBadLength);
  const Row& source = (*this)[row];
  VectorNDT part(source, col, length);

  if (part.GetRange().IsEmpty()) {
    // An empty stored range keeps its place if the part includes that place.
    const int place = source.GetStart();
    const bool included = place >= col && (place < col + length || col + length == GetCols());
    if (!included || !source.GetRange().IsEmpty()) part.Trim();
    part.Clear(part.GetPhysRange());
    return part;
  }
  part.Clear({part.GetPhysStart(), part.GetStart()});
  part.Clear({part.GetEnd(), part.GetPhysEnd()});
  if (source.GetStart() < col) part.TrimStart();
  if (source.GetEnd() > col + length) part.TrimEnd();
  return part;
}

VectorND MatrixAsymmetric::GetCol(int row, int col, int length) const {
  CheckPlace("GetCol", row, GetRows(), col, GetCols() - 1);
  CheckRange("GetCol", length, 0, GetRows() - row, kBadLength);
  const IndexRange rows{row, row + length};
  const Segments holding = shape_.RowsHolding(col, rows);
  const IndexRange window = holding.WindowIn(rows);

  VectorND part(length, window.start, window.Size(), NO_INIT);
  for (const Segment& run : holding) {
    for (int i = run.start; i < run.end; ++i) part[i - row] = (*this)[i][col];
  }
  part.Trim();
  return part;
}

MatrixAsymmetric& MatrixAsymmetric::PutRow(const VectorNDBase& vector, int row, int col) {
  CheckPlace("PutRow", row, GetRows() - 1, col, GetCols());
  Row& target = (*this)[row];
  bool fits = vector.GetSize() <= GetCols() - col;
  for (const Segment& run : vector.StoredSegments()) fits &= target.Holds(run.Shifted(col));
  if (!fits) Fatal("PutRow", "VectorND 'v' out of range");
  target.Put(vector, col);
  return *this;
}

MatrixAsymmetric& MatrixAsymmetric::PutCol(const VectorNDBase& vector, int row, int col) {
  constexpr const char* kTooLong = "VectorND 'v' too long";
  CheckPlace("PutCol", row, GetRows(), col, GetCols() - 1);
  if (vector.GetSize() > GetRows() - row) Fatal("PutCol", kTooLong);
  for (int i = 0; i < vector.GetSize(); ++i) {
    Row& target = (*this)[row + i];
    const Segments held = target.HeldSegments({col, col + 1});
    if (StoresEntry(vector, i)) {
      if (held.Count() == 0) Fatal("PutCol", kTooLong);
      PutElement(target, col + held[0].shift, vector[i]);
    } else if (held.Count() > 0) {
      ClearElement(target, col + held[0].shift);
    }
  }
  return *this;
}

int MatrixAsymmetric::GetRowMaxIndex(int row, int col, int length) const {
  CheckPlace("GetRowMaxIndex", row, GetRows() - 1, col, GetCols() - 1);
  CheckRange("GetRowMaxIndex", length, 1, GetCols() - col, kBadCount);
  const Row& entries = (*this)[row];
  const IndexRange cols{col, col + length};
  if (entries.HeldSegments(cols).Count() == 0) return -1;

  LargestEntry largest{row, col};
  for (const Segment& stored : entries.StoredSegments(cols)) {
    for (int j = stored.start; j < stored.end; ++j) {
      largest.Offer(entries.At(j + stored.shift), row, j);
    }
  }
  return largest.col;
}

int MatrixAsymmetric::GetColMaxIndex(int row, int col, int length) const {
  CheckPlace("GetColMaxIndex", row, GetRows() - 1, col, GetCols() - 1);
  CheckRange("GetColMaxIndex", length, 1, GetRows() - row, kBadCount);
  const Segments holding = shape_.RowsHolding(col, {row, row + length});
  if (!HasStorage() || holding.Count() == 0) return -1;

  const int last = holding[0].end - 1;
  LargestEntry largest{last, col, std::abs(rows_[last][col])};
  for (const Segment& run : holding) {
    for (int i = run.end - 1; i >= run.start; --i) largest.Offer(rows_[i][col], i, col);
  }
  return largest.row;
}

void MatrixAsymmetric::GetMaxIndices(int& maxRow, int& maxCol, int row, int col, int height,
                                     int width) const {
  CheckPlace("GetMaxIndices", row, GetRows() - 1, col, GetCols() - 1);
  CheckRange("GetMaxIndices", height, 1, GetRows() - row, "height 'h' out out range");
  CheckRange("GetMaxIndices", width, 1, GetCols() - col, "width 'w' out of range");
  LargestEntry largest{-1, -1};
  if (HasStorage()) {
    const MatrixBlock block{row, col, height, width};
    largest = SearchStart(shape_, block);
    for (int i = row + height - 1; i >= row; --i) largest.OfferFromRight(rows_[i], i, block.Cols());
  }
  maxRow = largest.row;
  maxCol = largest.col;
}

void MatrixAsymmetric::GetMaxIndices(int& maxRow, int& maxCol) const {
  LargestEntry largest{-1, -1};
  if (HasStorage()) {
    largest = {GetRows() - 1, 0};
    for (int i = 0; i < GetRows(); ++i) largest.OfferFromRight(rows_[i], i, {0, GetCols()});
  }
  maxRow = largest.row;
  maxCol = largest.col;
}

}  // namespace knotfit
