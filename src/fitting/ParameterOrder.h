#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace knotfit {

/// The neighbours of a group's records in the order of their parameters, as the choice of outliers
/// asks for them: the records before and after each in its rows where the rows run along the
/// parameters or against them, as every parametrization lists them, and otherwise those that a
/// sort of the parameters finds, so that a host may list its rows in any order. Records at the
/// same parameter keep the order of their rows; a record without a parameter has no neighbours,
/// and is no one's.
class ParameterOrder {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  /// Of the steps from row to row, the share that must run one way for the rows to give the order.
  /// Corrections swap a few neighbours that lie within the noise of each other, where the rows
  /// still tell the order of the points better than their parameters; rows in no order run half
  /// their steps each way.
  static constexpr double kRowsInOrder = 0.9;

  /// Takes the order of `records`, which have a `Parameter`, as far as the rows give it, and the
  /// records first and last in it. Where the rows do not give it, Sort() finds the neighbours.
  template <class Records>
  void Find(const Records& records) {
    const size_t count = records.size();
    size_t rises = 0;
    size_t falls = 0;
    size_t least = kNone;
    size_t most = kNone;
    for (size_t i = 0; i < count; ++i) {
      const double t = records[i].Parameter;
      // Written so that a NaN counts as neither, and is neither end.
      if (i > 0) {
        const double before = records[i - 1].Parameter;
        if (before <= t) ++rises;
        if (t <= before) ++falls;
      }
      if (std::isnan(t)) continue;
      if (least == kNone || t < records[least].Parameter) least = i;
      if (most == kNone || t >= records[most].Parameter) most = i;
    }
    const double share = kRowsInOrder * static_cast<double>(count - (count > 0 ? 1 : 0));
    const bool rising = static_cast<double>(rises) >= share;
    const bool falling = !rising && static_cast<double>(falls) >= share;
    byRows_ = rising || falling;
    sorted_.clear();
    sortedAll_ = false;
    if (!byRows_) {
      ends_ = {least, most};
    } else {
      ends_ = count == 0 ? std::pair{kNone, kNone}
              : rising   ? std::pair{size_t{0}, count - 1}
                         : std::pair{count - 1, size_t{0}};
    }
  }

  /// Whether the rows give the order, so that Sort() has nothing to do.
  bool ByRows() const { return byRows_; }

  /// Sorts the parameters of `records`, those that Find() took, where the rows do not give their
  /// order: only where a neighbour is asked for, as a sort costs more than the rest of a judgement.
  template <class Records>
  void Sort(const Records& records) {
    if (byRows_ || sortedAll_) return;
    sortedAll_ = true;
    const size_t count = records.size();
    for (size_t i = 0; i < count; ++i) {
      if (!std::isnan(records[i].Parameter)) sorted_.emplace_back(records[i].Parameter, i);
    }
    std::sort(sorted_.begin(), sorted_.end());
    before_.assign(count, kNone);
    after_.assign(count, kNone);
    for (size_t k = 1; k < sorted_.size(); ++k) {
      before_[sorted_[k].second] = sorted_[k - 1].second;
      after_[sorted_[k - 1].second] = sorted_[k].second;
    }
  }

  /// The records before and after record `index`; an index beyond the group, such as kNone, is
  /// none. Where the rows do not give the order, only after Sort().
  std::array<size_t, 2> operator()(size_t index) const {
    if (byRows_) return {index - 1, index + 1};
    return {before_[index], after_[index]};
  }

  /// The records first and last in the order; kNone for a group without parameters.
  std::pair<size_t, size_t> Ends() const { return ends_; }

 private:
  bool byRows_ = true;
  bool sortedAll_ = false;  ///< Whether Sort() has run since Find().
  std::pair<size_t, size_t> ends_{kNone, kNone};
  std::vector<std::pair<double, size_t>> sorted_;
  std::vector<size_t> before_;
  std::vector<size_t> after_;
};

}  // namespace knotfit
