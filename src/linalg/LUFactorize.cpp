// The four factorisations. Full and band matrices are eliminated in a copy of themselves, which
// their factors then view. Bordered and cyclic systems are eliminated in a compact copy that keeps
// each row's band next to its border columns; the factors are copied out of it afterwards into a
// band and two strips, which they view.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>

#include "linalg/Elimination.h"
#include "linalg/LU.h"

namespace knotfit {

/// A square system that is a band but for its last `borderHeight` rows and its last `borderWidth`
/// columns, which may be full. Elimination without exchanges fills nothing outside that shape.
struct LU::BorderedSystem {
  int order = 0;
  int lower = 0;
  int upper = 0;
  int borderHeight = 0;
  int borderWidth = 0;
  /// Whether the pivots go to L, and U gets the unit diagonal.
  bool unitUpper = false;
  /// Which factors the layout has at all.
  std::array<bool, kFactorCount> factors{true, true, true, true, true, true};
  /// Entry (i, j) of the system.
  std::function<double(int, int)> entry;
};

namespace {

/// The row of the largest magnitude in column `col` from `first` to `last`, the last of equals.
int LargestInColumn(const BorderedBand& view, int col, int first, int last) {
  int best = last;
  double magnitude = std::abs(view.rows[last][col]);
  for (int i = last - 1; i >= first; --i) {
    if (std::abs(view.rows[i][col]) > magnitude) {
      magnitude = std::abs(view.rows[i][col]);
      best = i;
    }
  }
  return best;
}

/// The rows and columns of a full or band matrix as the elimination sees them.
BorderedBand ViewOf(MatrixAsymmetric& matrix) {
  BorderedBand view;
  view.lowerBandwidth = std::max(matrix.GetRowBandwidth(), 0);
  if (!matrix.HasStorage()) return view;
  view.rows.reserve(matrix.GetRows());
  for (int i = 0; i < matrix.GetRows(); ++i) {
    Row& row = matrix[i];
    view.rows.push_back({row.Span().data(), row.GetPhysStart(), row.GetPhysEnd()});
  }
  return view;
}

/// After writing elements in place: each row stores what it holds.
void StoreAll(MatrixAsymmetric& matrix) {
  if (!matrix.HasStorage()) return;
  for (int i = 0; i < matrix.GetRows(); ++i) {
    Row& row = matrix[i];
    row.SetRange(row.GetPhysStart(), row.GetPhysEnd());
  }
}

/// A bordered system held compactly: each row its band, then its border columns. The last rows
/// are held from column 0 on.
class BorderedWork {
 public:
  BorderedWork(int order, int lower, int upper, int height, int width,
               const std::function<double(int, int)>& entry)
      : order_(order), lower_(lower), width_(width), bandEnd_(order - width) {
    std::size_t size = 0;
    bands_.reserve(order);
    offsets_.reserve(order);
    for (int i = 0; i < order; ++i) {
      IndexRange band{0, bandEnd_};
      if (i < order - height) {
        band.end = std::min(i + upper + 1, bandEnd_);
        band.start = std::min(std::max(i - lower, 0), band.end);
      }
      bands_.push_back(band);
      offsets_.push_back(size);
      size += band.Size() + width;
    }
    values_.resize(size);
    for (int i = 0; i < order; ++i) {
      double* row = values_.data() + offsets_[i];
      for (int j = bands_[i].start; j < bands_[i].end; ++j) *row++ = entry(i, j);
      for (int j = bandEnd_; j < order; ++j) *row++ = entry(i, j);
    }
    height_ = height;
  }

  /// The rows as the elimination sees them, band then border.
  BorderedBand View() {
    BorderedBand view;
    view.lowerBandwidth = lower_;
    view.borderHeight = height_;
    view.borderWidth = width_;
    view.rows.reserve(order_);
    for (int i = 0; i < order_; ++i) {
      double* row = values_.data() + offsets_[i];
      view.rows.push_back({row, bands_[i].start, bands_[i].end, row + bands_[i].Size()});
    }
    return view;
  }

  /// Without exchanges; every pivot counts as zero up to `threshold`.
  void Eliminate(double threshold, std::vector<int>& zeroPivots) {
    PivotRule rule;
    rule.zeroThreshold = threshold;
    const BorderedBand view = View();
    knotfit::Eliminate(view, bandEnd_, rule, zeroPivots);

    // What remains is the dense block of the border columns in the last rows.
    BorderedBand corner;
    corner.lowerBandwidth = std::max(width_ - 1, 0);
    for (int i = bandEnd_; i < order_; ++i) corner.rows.push_back({view.rows[i].border, 0, width_});
    const std::size_t before = zeroPivots.size();
    knotfit::Eliminate(corner, width_, rule, zeroPivots);
    for (std::size_t k = before; k < zeroPivots.size(); ++k) zeroPivots[k] += bandEnd_;
  }

  /// Entry (i, j) of the factors, multipliers below the diagonal.
  double operator()(int i, int j) const {
    const double* row = values_.data() + offsets_[i];
    const IndexRange band = bands_[i];
    if (j >= bandEnd_) return row[band.Size() + j - bandEnd_];
    return band.Contains(j) ? row[j - band.start] : 0.0;
  }

 private:
  int order_;
  int lower_;
  int width_;
  int bandEnd_;
  int height_ = 0;
  std::vector<IndexRange> bands_;
  std::vector<std::size_t> offsets_;
  std::vector<double> values_;
};

/// Writes `value(i, j)` into every place that row i of `matrix` holds, at column j + `colShift`
/// of the whole system, where `wanted` says so.
template <class Value, class Wanted>
void FillRows(MatrixAsymmetric& matrix, int rowShift, int colShift, Value value, Wanted wanted) {
  if (!matrix.HasStorage()) return;
  for (int r = 0; r < matrix.GetRows(); ++r) {
    Row& row = matrix[r];
    const int i = r + rowShift;
    for (int c = row.GetPhysStart(); c < row.GetPhysEnd(); ++c) {
      if (wanted(i, c + colShift)) row.At(c) = value(i, c + colShift);
    }
  }
  StoreAll(matrix);
}

}  // namespace

void LU::Reset(int rows, int cols, Pivoting pivoting) {
  Clear();
  rowPermut_ = Permut(rows);
  colPermut_ = Permut(cols);
  pivoting_ = pivoting;
  zeroPivots_.clear();
  zeroPivots_.reserve(std::max(std::min(rows, cols), 0));
}

double LU::ZeroThreshold(const BorderedBand& matrix) {
  largestEntry_ = 1.0;
  if (!judgedByOwnSize_) return kZeroPivot;
  // NaN entries are passed over: they do not make the system any larger.
  double largest = 0.0;
  for (const BorderedBand::Row& row : matrix.rows) {
    for (int j = row.first; j < row.end; ++j) largest = std::max(largest, std::abs(row[j]));
    if (!row.border) continue;
    for (int j = 0; j < matrix.borderWidth; ++j) {
      largest = std::max(largest, std::abs(row.border[j]));
    }
  }
  largestEntry_ = largest;
  // A share of the largest entry both ways: a power of two then changes no zero pivot. An infinite
  // entry leaves no share to take, and keeps the absolute threshold.
  return std::isfinite(largest) ? kZeroPivot * largest : kZeroPivot;
}

/// Eliminates a full or band working copy in place, with the exchanges that `pivoting_` asks for.
/// Inner pivots count as zero only when they are 0.0 or NaN, the last one up to the threshold.
void LU::FactorizeDense(MatrixAsymmetric& work, int lowerBandwidth, int upperBandwidth) {
  const int rows = work.GetRows();
  const int cols = work.GetCols();
  const int steps = work.HasStorage() ? std::min(rows - 1, cols) : 0;
  BorderedBand view = ViewOf(work);
  const double threshold = ZeroThreshold(view);

  const auto exchangeRows = [&](int k, int r) {
    rowPermut_.ExchangeImages(k, r);
    // Only the full lower triangle keeps its multipliers with their rows.
    const int from = lowerBandwidth == rows - 1 ? 0 : k;
    const int to = std::min(k + upperBandwidth + 1, cols);
    std::swap_ranges(&view.rows[k][from], &view.rows[k][from] + (to - from), &view.rows[r][from]);
  };
  const auto exchangeCols = [&](int k, int c) {
    colPermut_.ExchangePreimages(k, c);
    for (const BorderedBand::Row& row : view.rows) std::swap(row[k], row[c]);
  };

  PivotRule rule;
  rule.needsAllColumns = true;
  switch (pivoting_) {
    case COL:
      rule.exchange = [&](int k) {
        const int r = LargestInColumn(view, k, k, k + std::min(lowerBandwidth, rows - 1 - k));
        if (r != k) exchangeRows(k, r);
      };
      break;
    case ROW:
      rule.exchange = [&](int k) {
        int c = k;
        double magnitude = 0.0;
        for (int j = k; j < cols; ++j) {
          if (std::abs(view.rows[k][j]) > magnitude) {
            magnitude = std::abs(view.rows[k][j]);
            c = j;
          }
        }
        if (c != k) exchangeCols(k, c);
      };
      break;
    case TOTAL:
      rule.exchange = [&](int k) {
        int r = k;
        int c = k;
        double magnitude = 0.0;
        for (int i = rows - 1; i >= k; --i) {
          for (int j = cols - 1; j >= k; --j) {
            if (std::abs(view.rows[i][j]) > magnitude) {
              magnitude = std::abs(view.rows[i][j]);
              r = i;
              c = j;
            }
          }
        }
        if (r != k) exchangeRows(k, r);
        if (c != k) exchangeCols(k, c);
      };
      break;
    default: rule.needsAllColumns = false;
  }
  Eliminate(view, std::max(steps, 0), rule, zeroPivots_);
  if (steps >= 0 && steps == rows - 1 && steps < cols) {
    AcceptPivot(view.rows[steps][steps], threshold, steps, zeroPivots_);
  }
  StoreAll(work);
}

/// A band matrix without one of its triangles needs no elimination, only the pivot tests.
void LU::FactorizeTriangle(const MatrixAsymmetric& matrix) {
  pivoting_ = NONE;
  const bool upper = matrix.GetRowBandwidth() < 1;
  // With its diagonal, also when the band lies beside it: a missing pivot is then a zero one.
  std::unique_ptr<MatrixAsymmetric> copy;
  if (upper) {
    copy = std::make_unique<MatrixU>(matrix, COPY, 0);
  } else {
    copy = std::make_unique<MatrixL>(matrix, COPY, 0);
  }
  const int last = std::min(matrix.GetRows() - 1, matrix.GetCols());
  const double threshold = ZeroThreshold(ViewOf(*copy));
  for (int k = 0; k <= last && k < matrix.GetCols(); ++k) {
    const bool isLast = k == last && k == matrix.GetRows() - 1;
    AcceptPivot((*copy)[k][k], isLast ? threshold : 0.0, k, zeroPivots_);
  }
  copy->Trim();
  factors_[upper ? U11 : L11] = std::move(copy);
}

bool LU::Factorize(const MatrixAsymmetric& matrix, Pivoting pivoting) {
  Reset(matrix.GetRows(), matrix.GetCols(), pivoting);
  MatrixF work(matrix, COPY);
  FactorizeDense(work, work.GetRows() - 1, work.GetCols() - 1);
  SetFactor<MatrixL>(L11, work, REFERENCE, -1);
  SetFactor<MatrixU>(U11, work, REFERENCE, 0);
  return zeroPivots_.empty();
}

bool LU::Factorize(const MatrixB& matrix, Pivoting pivoting) {
  Reset(matrix.GetRows(), matrix.GetCols(), pivoting);
  const int rows = matrix.GetRows();
  const int cols = matrix.GetCols();
  const int lower = matrix.GetRowBandwidth();
  int upper = matrix.GetColBandwidth();
  if (lower < 1 || upper < 1) {
    FactorizeTriangle(matrix);
    return zeroPivots_.empty();
  }
  switch (pivoting) {
    case NONE: break;
    case ROW:
      Notify("_Factorize", kWarning, "piv = ROW doesn't work yet --> using piv = COL instead");
      pivoting_ = COL;
      [[fallthrough]];
    case COL:
      // Row exchanges move entries up to `lower` places to the right of the band.
      upper = std::min(upper + lower, cols - 1);
      break;
    default: Fatal("_Factorize", "piv = TOTAL not supported for MatrixB --> use MatrixF instead");
  }

  MatrixB work(matrix, COPY, lower, upper);
  FactorizeDense(work, lower, upper);
  if (lower == rows - 1) {
    SetFactor<MatrixL>(L11, work, REFERENCE, -1);
  } else {
    SetFactor<MatrixB>(L11, work, REFERENCE, lower, -1);
  }
  if (upper == cols - 1) {
    SetFactor<MatrixU>(U11, work, REFERENCE, 0);
  } else {
    SetFactor<MatrixB>(U11, work, REFERENCE, 0, upper);
  }
  return zeroPivots_.empty();
}

bool LU::Factorize(const MatrixBF& matrix) {
  const int order = matrix.GetRows();
  const int lower = matrix.GetRowBandwidth();
  const int upper = matrix.GetColBandwidth();
  Reset(0, 0, NONE);
  zeroPivots_.reserve(order);

  // The corner right of the first rows wraps into the last columns, the corner below the first
  // columns into the last rows.
  BorderedSystem system;
  system.order = order;
  system.lower = lower;
  system.upper = upper;
  system.borderHeight = upper;
  system.borderWidth = lower;
  system.entry = [&matrix](int i, int j) { return matrix[i][j]; };
  if (lower == 0) {
    system.factors = {true, false, true, false, false, true};
  } else if (upper == 0) {
    system.unitUpper = true;
    system.factors = {false, true, false, true, true, false};
  } else {
    system.unitUpper = upper > lower;
  }
  FactorizeBordered(system);
  return zeroPivots_.empty();
}

bool LU::Factorize(const MatrixB& band, const MatrixL& lower, const MatrixU& upper) {
  const int inner = band.GetRows();
  const int border = lower.GetRows();
  if (band.GetCols() != inner || border != upper.GetCols() || lower.GetCols() != upper.GetRows() ||
      upper.GetRows() != inner + border) {
    Fatal("_Factorize", "format error");
  }
  Reset(0, 0, NONE);
  zeroPivots_.reserve(inner + border);

  BorderedSystem system;
  system.order = inner + border;
  system.lower = std::max(band.GetRowBandwidth(), 0);
  system.upper = std::max(band.GetColBandwidth(), 0);
  system.borderHeight = border;
  system.borderWidth = border;
  system.unitUpper = system.upper > system.lower;

  // The diagonal of the corner may be held by both borders, or by either. It is taken from the one
  // that is to carry the pivots, if that holds it.
  const auto holdsDiagonal = [&](const MatrixAsymmetric& matrix, int row, int col) {
    return matrix.HasStorage() && matrix[row].GetPhysRange().Contains(col);
  };
  system.entry = [&, unitUpper = system.unitUpper](int i, int j) {
    if (i < inner && j < inner) return band[i][j];
    if (j > i) return upper[i][j - inner];
    if (j < i) return lower[i - inner][j];
    const bool inLower = holdsDiagonal(lower, i - inner, i);
    const bool inUpper = holdsDiagonal(upper, i, i - inner);
    const bool fromLower = unitUpper ? inLower || !inUpper : inLower && !inUpper;
    return fromLower ? lower[i - inner][j] : upper[i][j - inner];
  };
  FactorizeBordered(system);
  return zeroPivots_.empty();
}

void LU::FactorizeBordered(const BorderedSystem& system) {
  const int order = system.order;
  const int lower = system.lower;
  const int upper = system.upper;
  const bool unitUpper = system.unitUpper;
  const int leadingL = order - system.borderHeight;
  const int leadingU = order - system.borderWidth;

  // The pivots belong to U. For them to belong to L, the transpose is eliminated.
  std::function<double(int, int)> entry = system.entry;
  if (unitUpper) entry = [&system](int i, int j) { return system.entry(j, i); };
  BorderedWork work =
      unitUpper ? BorderedWork(order, upper, lower, system.borderWidth, system.borderHeight, entry)
                : BorderedWork(order, lower, upper, system.borderHeight, system.borderWidth, entry);
  work.Eliminate(ZeroThreshold(work.View()), zeroPivots_);
  const auto factor = [&](int i, int j) { return unitUpper ? work(j, i) : work(i, j); };

  // Each entry of the factors lives in one of three places. The band keeps all that lies above
  // the border rows and left of the border columns; the diagonal goes with the pivots.
  const int bandOrder = std::max(leadingL, leadingU);
  MatrixB band(bandOrder, bandOrder, lower, upper, ZERO);
  FillRows(band, 0, 0, factor, [&](int i, int j) {
    if (j < i) return i < leadingL;
    if (j > i) return j < leadingU;
    return unitUpper ? i < leadingL : i < leadingU;
  });
  MatrixL lowerStrip(system.borderHeight, order, unitUpper ? leadingL : leadingL - 1, ZERO);
  FillRows(lowerStrip, leadingL, 0, factor, [](int, int) { return true; });
  MatrixU upperStrip(order, system.borderWidth, unitUpper ? leadingU - 1 : leadingU, ZERO);
  FillRows(upperStrip, 0, leadingU, factor, [](int, int) { return true; });

  const std::array<bool, kFactorCount>& wanted = system.factors;
  if (wanted[L21]) {
    SetFactor<MatrixF>(L21, lowerStrip, 0, 0, system.borderHeight, leadingL, REFERENCE);
  }
  if (wanted[U12]) {
    SetFactor<MatrixF>(U12, upperStrip, 0, 0, leadingU, system.borderWidth, REFERENCE);
  }
  // Without a border the trailing blocks are empty, and a view of nothing need not fit a band.
  if (wanted[L22] && system.borderHeight == 0)
    SetFactor<MatrixL>(L22, 0, 0, unitUpper ? 0 : -1, ZERO);
  if (wanted[L22] && system.borderHeight > 0) {
    SetFactor<MatrixL>(L22, lowerStrip, 0, leadingL, REFERENCE, unitUpper ? 0 : -1);
  }
  if (wanted[U22] && system.borderWidth == 0)
    SetFactor<MatrixU>(U22, 0, 0, unitUpper ? -1 : 0, ZERO);
  if (wanted[U22] && system.borderWidth > 0) {
    SetFactor<MatrixU>(U22, upperStrip, leadingU, 0, REFERENCE, unitUpper ? -1 : 0);
  }
  if (wanted[L11]) {
    SetFactor<MatrixB>(L11, band, 0, 0, leadingL, leadingL, REFERENCE, lower, unitUpper ? 0 : -1);
  }
  if (wanted[U11]) {
    SetFactor<MatrixB>(U11, band, 0, 0, leadingU, leadingU, REFERENCE, unitUpper ? -1 : 0, upper);
  }
}

}  // namespace knotfit
