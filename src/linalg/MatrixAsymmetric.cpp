// Construction of matrices: new ones, copies and references.

#include "linalg/MatrixAsymmetric.h"

#include <utility>

namespace knotfit {
namespace {

constexpr const char* kOverrunning = "cannot make a reference to a overrunning matrix 'm'";

void CheckCyclicBand(const BandShape& shape, const char* tooWide) {
  const char* where = TraitsOf(shape.kind).className;
  if (shape.rows != shape.cols) Fatal(where, "matrix 'm' has to be quadratic");
  if (shape.lower < 0 || shape.upper < 0) Fatal(where, "bandwidthes have to be non-negative");
  if (std::int64_t{shape.lower} + shape.upper >= shape.rows) Fatal(where, tooWide);
}

void CheckBlock(const char* where, const BandShape& source, const MatrixBlock& block) {
  if (block.row < 0 || block.row > source.rows) Fatal(where, "'r' out of range");
  if (block.col < 0 || block.col > source.cols) Fatal(where, "'c' out of range");
  if (block.height < 0 || block.height > source.rows - block.row) Fatal(where, "'h' out of range");
  if (block.width < 0 || block.width > source.cols - block.col) Fatal(where, "'w' out of range");
}

/// For a source that does not wrap.
void CheckViewInsideBand(const BandShape& view, const BandShape& source, const MatrixBlock& block) {
  const char* where = TraitsOf(view.kind).className;
  // A cyclic view reaches into the corners, which only a full source holds.
  const BandShape needed =
      view.IsCyclic() ? BandShape(MatrixKind::kFull, view.rows, view.cols) : view;
  const BandShape held = source.Covering(MatrixKind::kBand, block);
  if (needed.lower > held.lower) {
    Fatal(where, "row-bandwidth of matrix 'm' too small for this reference");
  }
  if (needed.upper > held.upper) {
    Fatal(where, "col-bandwidth of matrix 'm' too small for this reference");
  }
}

}  // namespace

MatrixAsymmetric::MatrixAsymmetric(const BandShape& shape, InitType init)
    : shape_(shape.Clamped()) {
  if (IsCyclic()) CheckCyclicBand(shape_, "p+q >= r");
  Allocate(init);
}

MatrixAsymmetric::MatrixAsymmetric(const MatrixAsymmetric& source)
    : BaseObject(source), shape_(source.shape_) {
  InitCopy(source, 0, 0);
}

MatrixAsymmetric::MatrixAsymmetric(MatrixAsymmetric&& source) noexcept
    : shape_(source.shape_.kind, 0, 0) {
  Swap(source);
}

MatrixAsymmetric::MatrixAsymmetric(MatrixKind kind, const MatrixAsymmetric& source,
                                   const MatrixBlock& block, CopyType type,
                                   std::optional<Bandwidths> band)
    : shape_(kind, 0, 0) {
  CheckBlock(TraitsOf(kind).className, source.shape_, block);
  shape_ = band ? BandShape(kind, block.height, block.width, band->lower, band->upper)
                : source.shape_.Covering(kind, block);
  if (IsCyclic()) CheckCyclicBand(shape_, "rol_band + col_band >= cols");
  if (type != COPY && !source.IsCyclic()) CheckViewInsideBand(shape_, source.shape_, block);

  if (!source.HasStorage() && !IsCyclic()) shape_ = BandShape(kind, block.height, block.width);
  shape_ = shape_.Clamped();
  if (type == COPY) {
    InitCopy(source, block.row, block.col);
  } else {
    InitReference(source, block.row, block.col);
  }
}

MatrixAsymmetric::MatrixAsymmetric(MatrixKind kind, const MatrixAsymmetric& source, CopyType type)
    : MatrixAsymmetric(kind, source, BlockFrom(source), type) {
  if (type != COPY && source.IsCyclic() && !IsCyclic()) {
    Fatal(TraitsOf(kind).className, kOverrunning);
  }
}

void MatrixAsymmetric::Swap(MatrixAsymmetric& other) noexcept {
  std::swap(shape_, other.shape_);
  std::swap(memory_, other.memory_);
  rows_.swap(other.rows_);
}

/// Rows that hold nothing yet.
void MatrixAsymmetric::MakeRows() {
  rows_ = std::vector<Row>(HasStorage() ? GetRows() : GetRows() > 0);
  for (Row& row : rows_) {
    row.Place(GetCols(), {}, nullptr);
    row.cyclic_ = IsCyclic();
  }
}

void MatrixAsymmetric::Allocate(InitType init) {
  if (shape_.StoredSize() > 0) memory_ = Ref<MatrixMemory>::Make(shape_.StoredSize());
  MakeRows();
  if (!HasStorage()) return;

  double* elements = memory_->GetElements();
  for (int i = 0; i < GetRows(); ++i) {
    Row& row = rows_[i];
    const IndexRange physical = shape_.PhysicalRange(i);
    row.Place(GetCols(), physical, elements);
    elements += physical.Size();
    if (init == ONE && physical.Contains(i)) {
      row.At(i) = 1.0;
      row.SetRange(i, i + 1);
    } else if (shape_.kind == MatrixKind::kUpper) {
      // Its rows always start empty, at their end; the stream form shows where.
      row.SetStart(physical.end);
      row.SetEnd(physical.end);
    } else if (init != ZERO && init != ONE) {
      row.SetEnd(physical.end);
    }
  }
}

void MatrixAsymmetric::InitCopy(const MatrixAsymmetric& source, int row, int col) {
  if (!source.HasStorage()) return MakeRows();
  Allocate(ZERO);
  if (!HasStorage()) return;
  for (int i = 0; i < GetRows(); ++i) rows_[i].Assign(source[row + i], col);
}

void MatrixAsymmetric::InitReference(const MatrixAsymmetric& source, int row, int col) {
  if (shape_.StoredSize() > 0) memory_ = source.memory_;
  MakeRows();
  if (!HasStorage()) return;

  for (int i = 0; i < GetRows(); ++i) {
    const IndexRange physical = shape_.PhysicalRange(i);
    if (physical.IsEmpty()) {
      rows_[i].Place(GetCols(), physical, nullptr);
      continue;
    }
    const Row& viewed = source[row + i];
    int shift = col;
    if (!IsCyclic()) {
      // The columns must lie in one piece in the source's row.
      const Segments held = viewed.HeldSegments(physical.Shifted(col));
      if (held[0].Size() != physical.Size()) Fatal(TraitsOf(shape_.kind).className, kOverrunning);
      shift += held[0].shift;
    }
    rows_[i].View(viewed, shift, GetCols(), physical);
    rows_[i].Trim();
  }
}

}  // namespace knotfit
