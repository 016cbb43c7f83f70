#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Harness.h"
#include "linalg/LU.h"

namespace knotfit::bench {
namespace {

// The system of a 50 x 50 net of bicubic control points: one unknown a point, coupled to the
// points up to three rows and columns away.
constexpr int kNetOrder = 2500;
constexpr int kNetBandwidth = 153;

// A curve of cubic pieces: the scaling figures compare an order with ten times it.
constexpr int kCurveOrder = 1000;
constexpr int kCurveBandwidth = 3;
constexpr int kBorder = 3;
constexpr int kScale = 10;

/// Random entries in [-1, 1] off the diagonal, and the diagonal large enough that no pivot is
/// small.
class Entries {
 public:
  double Next() { return uniform_(engine_); }
  double Diagonal(int order) { return 2.0 * order + 1.0; }

  /// Fills what the rows of `matrix` hold.
  template <class Matrix>
  Matrix Filled(Matrix matrix) {
    for (int i = 0; i < matrix.GetRows(); ++i) {
      Row& row = matrix[i];
      for (double& value : row.Span()) value = Next();
      row.SetRange(row.GetPhysStart(), row.GetPhysEnd());
      if (row.GetPhysRange().Contains(i)) row[i] = Diagonal(row.GetPhysRange().Size());
    }
    return matrix;
  }

 private:
  std::mt19937 engine_{3};
  std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

/// Band elimination without pivoting as one writes it by hand: the band's rows end to end, each
/// `lower + upper + 1` long, and three nested loops over them.
class PlainBand {
 public:
  PlainBand(const MatrixB& band, int lower, int upper)
      : order_(band.GetRows()),
        lower_(lower),
        upper_(upper),
        width_(lower + upper + 1),
        source_(static_cast<size_t>(order_) * width_),
        work_(source_.size()) {
    for (int i = 0; i < order_; ++i) {
      for (int j = std::max(i - lower, 0); j <= std::min(i + upper, order_ - 1); ++j) {
        source_[At(i, j)] = band[i][j];
      }
    }
  }

  void Factorize() {
    std::copy(source_.begin(), source_.end(), work_.begin());
    double* a = work_.data();
    for (int k = 0; k + 1 < order_; ++k) {
      const double* pivotRow = a + At(k, k);
      const int lastRow = std::min(k + lower_, order_ - 1);
      const int lastCol = std::min(upper_, order_ - 1 - k);
      for (int i = k + 1; i <= lastRow; ++i) {
        double* row = a + At(i, k);
        const double multiplier = row[0] /= pivotRow[0];
        for (int j = 1; j <= lastCol; ++j) row[j] -= multiplier * pivotRow[j];
      }
    }
    benchmark::DoNotOptimize(a);
  }

 private:
  size_t At(int i, int j) const { return static_cast<size_t>(i) * width_ + (j - i + lower_); }

  int order_;
  int lower_;
  int upper_;
  int width_;
  std::vector<double> source_;
  std::vector<double> work_;
};

const Figure kNetBand("linalg/band LU of a 50 x 50 net, in plain triple loops", 1.3, [] {
  const MatrixB band =
      Entries().Filled(MatrixB(kNetOrder, kNetOrder, kNetBandwidth, kNetBandwidth, ZERO));
  PlainBand plain(band, kNetBandwidth, kNetBandwidth);
  LU lu;
  return TimeRatio([&] { lu.Factorize(band, LU::NONE); }, [&] { plain.Factorize(); });
});

/// A system of a curve of `order` unknowns in one of the three layouts, with its right-hand side.
class CurveSystem {
 public:
  enum Layout { kBand, kCyclic, kBordered };

  CurveSystem(Layout layout, int order)
      : layout_(layout),
        band_(Entries().Filled(MatrixB(order, order, kCurveBandwidth, kCurveBandwidth, ZERO))),
        cyclic_(Entries().Filled(MatrixBF(order, kCurveBandwidth, kCurveBandwidth, ZERO))),
        lower_(Entries().Filled(MatrixL(kBorder, order + kBorder, order - 1, ZERO))),
        upper_(Entries().Filled(MatrixU(order + kBorder, kBorder, order, ZERO))),
        b_(layout == kBordered ? order + kBorder : order, ONE) {}

  void FactorizeAndSolve() {
    switch (layout_) {
      case kBand: lu_.Factorize(band_, LU::NONE); break;
      case kCyclic: lu_.Factorize(cyclic_); break;
      case kBordered: lu_.Factorize(band_, lower_, upper_); break;
    }
    benchmark::DoNotOptimize(lu_.Solve(b_));
  }

 private:
  Layout layout_;
  MatrixB band_;
  MatrixBF cyclic_;
  MatrixL lower_;
  MatrixU upper_;
  VectorND b_;
  LU lu_;
};

double TimeScaling(CurveSystem::Layout layout) {
  CurveSystem small(layout, kCurveOrder);
  CurveSystem large(layout, kScale * kCurveOrder);
  return TimeRatio([&] { large.FactorizeAndSolve(); }, [&] { small.FactorizeAndSolve(); });
}

double MemoryScaling(CurveSystem::Layout layout) {
  CurveSystem small(layout, kCurveOrder);
  CurveSystem large(layout, kScale * kCurveOrder);
  return PeakBytes([&] { large.FactorizeAndSolve(); }) /
         PeakBytes([&] { small.FactorizeAndSolve(); });
}

/// How many more allocations ten times the order takes: none, if no pivot allocates.
double AllocationGrowth(CurveSystem::Layout layout) {
  CurveSystem small(layout, kCurveOrder);
  CurveSystem large(layout, kScale * kCurveOrder);
  return CountAllocations([&] { large.FactorizeAndSolve(); }) -
         CountAllocations([&] { small.FactorizeAndSolve(); });
}

const Figure kBandTime("linalg/band LU and solve, time at ten times the order", 12,
                       [] { return TimeScaling(CurveSystem::kBand); });
const Figure kCyclicTime("linalg/cyclic LU and solve, time at ten times the order", 12,
                         [] { return TimeScaling(CurveSystem::kCyclic); });
const Figure kBorderedTime("linalg/bordered LU and solve, time at ten times the order", 12,
                           [] { return TimeScaling(CurveSystem::kBordered); });
const Figure kBandMemory("linalg/band LU and solve, memory at ten times the order", 12,
                         [] { return MemoryScaling(CurveSystem::kBand); });
const Figure kCyclicMemory("linalg/cyclic LU and solve, memory at ten times the order", 12,
                           [] { return MemoryScaling(CurveSystem::kCyclic); });
const Figure kBorderedMemory("linalg/bordered LU and solve, memory at ten times the order", 12,
                             [] { return MemoryScaling(CurveSystem::kBordered); });

const Figure kBandAllocations("linalg/band LU and solve, allocations more at ten times the order",
                              0, [] { return AllocationGrowth(CurveSystem::kBand); });
const Figure kCyclicAllocations(
    "linalg/cyclic LU and solve, allocations more at ten times the order", 0,
    [] { return AllocationGrowth(CurveSystem::kCyclic); });
const Figure kBorderedAllocations(
    "linalg/bordered LU and solve, allocations more at ten times the order", 0,
    [] { return AllocationGrowth(CurveSystem::kBordered); });

}  // namespace
}  // namespace knotfit::bench
