#pragma once

#include <optional>
#include <vector>

#include "linalg/BandShape.h"
#include "linalg/Row.h"
#include "linalg/Storage.h"
#include "linalg/VectorND.h"

namespace knotfit {

enum BandType : int {
  FIX = 0,
  OVERRUN = 1,  ///< The band wraps round the edges of the matrix.
};

/// A matrix of any kind: a band of places, held row after row in one block of memory. The classes
/// derived from it differ in the shapes that they can take.
///
/// A reference shares the block of its source. While a block is shared, whatever would change the
/// shape of one of its holders is fatal. A matrix that holds no place has no storage; it still
/// answers rows, all of them empty.
///
/// Copies, arithmetic and searches see only the stored ranges of the rows (see Window), so call
/// Trim after writing elements.
class MatrixAsymmetric : public BaseObject {
 public:
  /// A copy with the same shape and storage of its own.
  MatrixAsymmetric(const MatrixAsymmetric& source);
  MatrixAsymmetric(MatrixAsymmetric&& source) noexcept;

  /// Takes the values of a matrix of any kind, and its size and band where it must.
  MatrixAsymmetric& operator=(const MatrixAsymmetric& source);

  int GetRows() const { return shape_.rows; }
  int GetCols() const { return shape_.cols; }

  /// The number of diagonals held below, and above, the main one. It is negative when the band
  /// begins on the other side of the main diagonal.
  int GetRowBandwidth() const { return shape_.lower; }
  int GetColBandwidth() const { return shape_.upper; }
  int GetLowerBandwidth() const { return shape_.lower; }
  int GetUpperBandwidth() const { return shape_.upper; }

  BandType GetBandType() const { return IsCyclic() ? OVERRUN : FIX; }
  bool IsCyclic() const { return shape_.IsCyclic(); }
  /// No kind keeps one triangle for both, or anything but a band.
  bool IsSymmetric() const { return false; }
  bool IsIrregular() const { return false; }

  bool HasStorage() const { return static_cast<bool>(memory_); }
  int GetStoredSize() const { return HasStorage() ? static_cast<int>(shape_.StoredSize()) : 0; }

  /// Unchecked.
  const Row& operator[](int row) const { return rows_[HasStorage() ? row : 0]; }
  Row& operator[](int row) { return rows_[HasStorage() ? row : 0]; }

  /// Sets each stored range to the non-zero span of its whole row. References are not told.
  MatrixAsymmetric& Trim();

  /// Adds `factor` times a matrix of the same size, widening the band where it must.
  MatrixAsymmetric& AddScaled(double factor, const MatrixAsymmetric& other);
  MatrixAsymmetric& operator-=(const MatrixAsymmetric& other) { return AddScaled(-1.0, other); }

  /// These keep the stored ranges. Only full and band matrices survive a division by 0.0.
  MatrixAsymmetric& operator*=(double factor);
  MatrixAsymmetric& operator/=(double divisor);
  MatrixAsymmetric& Negate() { return *this *= -1.0; }

  /// Copies of a row or column, or of its part from (row, col) on. They hold what the band holds.
  VectorNDT GetRow(int row, int col, int length) const;
  VectorNDT GetRow(int row, int col = 0) const { return GetRow(row, col, GetCols() - col); }
  VectorND GetCol(int row, int col, int length) const;
  VectorND GetCol(int row, int col) const { return GetCol(row, col, GetRows() - row); }
  VectorND GetCol(int col) const { return GetCol(0, col); }

  /// Overwrite a part from (row, col) on. The vector's non-zero range must fall inside the band.
  MatrixAsymmetric& PutRow(const VectorNDBase& vector, int row, int col);
  MatrixAsymmetric& PutCol(const VectorNDBase& vector, int row, int col);

  /// The column of the stored entry of largest magnitude, the first of equals. Without a stored
  /// entry it is `col`, and outside the band -1.
  int GetRowMaxIndex(int row, int col, int length) const;
  int GetRowMaxIndex(int row, int col = 0) const {
    return GetRowMaxIndex(row, col, GetCols() - col);
  }

  /// The row of the entry of largest magnitude, the last of equals. Outside the band it is -1.
  int GetColMaxIndex(int row, int col, int length) const;
  int GetColMaxIndex(int row, int col) const { return GetColMaxIndex(row, col, GetRows() - row); }
  int GetColMaxIndex(int col) const { return GetColMaxIndex(0, col); }

  /// The place of the stored entry of largest magnitude; (-1, -1) without storage. Of equals it is
  /// the last in its row: in the last such row of a block, but in the first of the whole matrix.
  void GetMaxIndices(int& maxRow, int& maxCol, int row, int col, int height, int width) const;
  void GetMaxIndices(int& maxRow, int& maxCol, int row, int col) const {
    GetMaxIndices(maxRow, maxCol, row, col, GetRows() - row, GetCols() - col);
  }
  void GetMaxIndices(int& maxRow, int& maxCol) const;

  const char* GetClassName() const override { return TraitsOf(shape_.kind).className; }
  std::unique_ptr<BaseObject> Clone() const override {
    return std::make_unique<MatrixAsymmetric>(*this);
  }
  /// A line of text with kind and shape, then the rows. Text rows carry 18 digits whatever the
  /// stream's precision; the stream's precision and field width are as before. A failed read
  /// changes nothing.
  std::ostream& Output(std::ostream& out) const override;
  std::istream& Input(std::istream& in) override;

 protected:
  struct Bandwidths {
    int lower = 0;
    int upper = 0;
  };

  MatrixAsymmetric(const BandShape& shape, InitType init);

  /// A copy of, or a reference to, a block of `source`. The band is the given one, or else the
  /// narrowest that holds what the source holds. A reference must lie inside the source's band.
  MatrixAsymmetric(MatrixKind kind, const MatrixAsymmetric& source, const MatrixBlock& block,
                   CopyType type, std::optional<Bandwidths> band = std::nullopt);
  MatrixAsymmetric(MatrixKind kind, const MatrixAsymmetric& source, CopyType type);

  /// The block of `source` from (row, col) to its end.
  static MatrixBlock BlockFrom(const MatrixAsymmetric& source, int row = 0, int col = 0) {
    return {row, col, source.GetRows() - row, source.GetCols() - col};
  }

  void Swap(MatrixAsymmetric& other) noexcept;

 private:
  void MakeRows();
  void Allocate(InitType init);
  void InitCopy(const MatrixAsymmetric& source, int row, int col);
  void InitReference(const MatrixAsymmetric& source, int row, int col);

  bool SharesStorageWith(const MatrixAsymmetric& other) const;
  bool IsSameViewAs(const MatrixAsymmetric& other) const;
  BandShape ShapeToHold(const MatrixAsymmetric& source) const;
  bool KeepsStorageFor(const MatrixAsymmetric& source) const;
  void RebuildFor(const MatrixAsymmetric& source);
  void WidenFor(const MatrixAsymmetric& other);

  BandShape shape_;
  Ref<MatrixMemory> memory_;
  std::vector<Row> rows_;  // without storage, one empty row that stands for all
};

}  // namespace knotfit
