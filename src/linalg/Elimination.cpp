#include "linalg/Elimination.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Notify.h"

// Steps are taken a panel of a few columns at a time, so that the rest of a row is loaded and
// stored once for all of them. Every entry still receives its products one by one in the order of
// the steps: the factors are those of the plain triple loop, to the last bit.

namespace knotfit {
namespace {

constexpr int kPanelWidth = 4;

/// Rows shorter than this do not repay the bookkeeping of a panel.
constexpr int kMinPanelRowLength = 12;

/// The same stretch of each pivot row of a panel, padded with zeros to one length.
template <int Width>
class PivotRows {
 public:
  explicit PivotRows(int capacity) : capacity_(capacity), entries_(Width * capacity) {}

  void Clear() {
    for (int i = 0; i < Width; ++i) std::fill_n(entries_.data() + i * capacity_, length_, 0.0);
    length_ = 0;
  }

  void Set(int index, const double* entries, int count) {
    while (count > 0 && entries[count - 1] == 0.0) --count;
    std::copy_n(entries, count, entries_.data() + index * capacity_);
    length_ = std::max(length_, count);
  }

  void SubtractFrom(double* __restrict target, const std::array<double, Width> factors) const {
    const double* __restrict rows = entries_.data();
    for (int col = 0; col < length_; ++col) {
      double value = target[col];
      for (int i = 0; i < Width; ++i) value -= factors[i] * rows[i * capacity_ + col];
      target[col] = value;
    }
  }

 private:
  int capacity_;
  int length_ = 0;
  std::vector<double> entries_;
};

template <int Width>
class Eliminator {
 public:
  Eliminator(const BorderedBand& matrix, int longestRow, const PivotRule& rule,
             std::vector<int>& zeroPivots)
      : matrix_(matrix),
        rule_(rule),
        zeroPivots_(zeroPivots),
        band_(longestRow),
        border_(matrix.borderWidth) {}

  void Run(int steps) {
    for (begin_ = 0; begin_ < steps; begin_ = end_) {
      end_ = std::min(begin_ + Width, steps);
      for (int step = begin_; step < end_; ++step) EliminateInsidePanel(step);
      UpdateRightOfPanel();
    }
  }

 private:
  using Row = BorderedBand::Row;

  /// Visits the rows from `first` on that hold column `col`.
  template <class Visit>
  void ForRowsHolding(int col, int first, Visit visit) const {
    const int count = static_cast<int>(matrix_.rows.size());
    const int borderStart = count - matrix_.borderHeight;
    const int bandEnd = std::min(col + matrix_.lowerBandwidth + 1, borderStart);
    for (int i = first; i < bandEnd; ++i) visit(matrix_.rows[i]);
    for (int i = std::max(first, borderStart); i < count; ++i) visit(matrix_.rows[i]);
  }

  void EliminateInsidePanel(int step) {
    if (rule_.exchange) rule_.exchange(step);
    const Row& pivotRow = matrix_.rows[step];
    taken_[step - begin_] = AcceptPivot(pivotRow[step], rule_.zeroThreshold, step, zeroPivots_);
    if (!taken_[step - begin_]) return;
    const double pivot = pivotRow[step];
    const int end = std::min(end_, pivotRow.end);
    ForRowsHolding(step, step + 1, [&](const Row& row) {
      if (row[step] == 0.0) return;
      const double multiplier = row[step] /= pivot;
      for (int i = 1; i < Width && step + i < end; ++i) {
        row[step + i] -= multiplier * pivotRow[step + i];
      }
    });
  }

  void UpdateRightOfPanel() {
    band_.Clear();
    border_.Clear();
    for (int step = begin_; step < end_; ++step) {
      const Row& row = matrix_.rows[step];
      Update(row, step);
      if (!taken_[step - begin_]) continue;
      if (row.end > end_) band_.Set(step - begin_, &row[end_], row.end - end_);
      border_.Set(step - begin_, row.border, matrix_.borderWidth);
    }
    ForRowsHolding(end_ - 1, end_, [this](const Row& row) { Update(row, end_); });
  }

  /// Applies the panel's steps before `stepsEnd` to the part of `row` right of the panel.
  void Update(const Row& row, int stepsEnd) const {
    std::array<double, Width> multipliers{};
    bool reached = false;
    for (int i = 0; i < Width; ++i) {
      const int step = begin_ + i;
      if (step >= row.first && step < stepsEnd && taken_[i]) multipliers[i] = row[step];
      reached |= multipliers[i] != 0.0;
    }
    if (!reached) return;
    if (row.end > end_) band_.SubtractFrom(&row[end_], multipliers);
    border_.SubtractFrom(row.border, multipliers);
  }

  const BorderedBand& matrix_;
  const PivotRule& rule_;
  std::vector<int>& zeroPivots_;
  // The panel: its columns, which of their steps are taken, and its rows right of it.
  int begin_ = 0;
  int end_ = 0;
  std::array<bool, Width> taken_{};
  PivotRows<Width> band_;
  PivotRows<Width> border_;
};

}  // namespace

bool AcceptPivot(double& pivot, double threshold, int step, std::vector<int>& zeroPivots) {
  if (std::abs(pivot) > threshold) return true;
  pivot = 0.0;
  zeroPivots.push_back(step);
  Notify("_Factorize", kWarning, "pivot-element = 0");
  return false;
}

void Eliminate(const BorderedBand& matrix, int steps, const PivotRule& rule,
               std::vector<int>& zeroPivots) {
  int longestRow = 0;
  for (int step = 0; step < steps; ++step) {
    longestRow = std::max(longestRow, matrix.rows[step].end - step);
  }
  if (rule.needsAllColumns || longestRow + matrix.borderWidth < kMinPanelRowLength) {
    Eliminator<1>(matrix, longestRow, rule, zeroPivots).Run(steps);
  } else {
    Eliminator<kPanelWidth>(matrix, longestRow, rule, zeroPivots).Run(steps);
  }
}

}  // namespace knotfit
