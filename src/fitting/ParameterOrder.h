#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fitting/SortByParameter.h"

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

  /// Takes the order of `records`, which have a `Parameter`.
  template <class Records>
  void Find(const Records& records) {
    const size_t count = records.size();
    size_t rises = 0;
    size_t falls = 0;
    for (size_t i = 1; i < count; ++i) {
      const double a = records[i - 1].Parameter;
      const double b = records[i].Parameter;
      // Written so that a NaN counts as neither.
      if (a <= b) ++rises;
      if (b <= a) ++falls;
    }
    const double least = kRowsInOrder * static_cast<double>(count - (count > 0 ? 1 : 0));
    const bool rising = static_cast<double>(rises) >= least;
    const bool falling = !rising && static_cast<double>(falls) >= least;
    byRows_ = rising || falling;
    if (byRows_) {
      ends_ = count == 0 ? std::pair{kNone, kNone}
              : rising   ? std::pair{size_t{0}, count - 1}
                         : std::pair{count - 1, size_t{0}};
      return;
    }
    // The ends in one pass; the neighbours only once a record asks for them, which a record
    // beyond its tolerance alone does: most judgements of a fit ask for none, and need no sort.
    parameters_.clear();
    parameters_.reserve(count);
    ends_ = {kNone, kNone};
    for (size_t i = 0; i < count; ++i) {
      const double t = records[i].Parameter;
      parameters_.push_back(t);
      if (std::isnan(t)) continue;
      // Ties go to the first row at the start and to the last at the end, as in the sort.
      if (ends_.first == kNone || t < parameters_[ends_.first]) ends_.first = i;
      if (ends_.second == kNone || t >= parameters_[ends_.second]) ends_.second = i;
    }
    sorted_.clear();
    neighboursFound_ = false;
  }

  /// The records before and after record `index`; an index beyond the group, such as kNone, is
  /// none.
  std::array<size_t, 2> operator()(size_t index) const {
    if (byRows_) return {index - 1, index + 1};
    if (!neighboursFound_) FindNeighbours();
    return {before_[index], after_[index]};
  }

  /// The records first and last in the order; kNone for a group without parameters.
  std::pair<size_t, size_t> Ends() const { return ends_; }

 private:
  /// Sorts the parameters kept by Find(), for the neighbours of every record.
  void FindNeighbours() const {
    const size_t count = parameters_.size();
    sorted_.clear();
    for (size_t i = 0; i < count; ++i) {
      if (!std::isnan(parameters_[i])) sorted_.emplace_back(parameters_[i], i);
    }
    SortByParameter(sorted_);
    before_.assign(count, kNone);
    after_.assign(count, kNone);
    for (size_t k = 1; k < sorted_.size(); ++k) {
      before_[sorted_[k].second] = sorted_[k - 1].second;
      after_[sorted_[k - 1].second] = sorted_[k].second;
    }
    neighboursFound_ = true;
  }

  bool byRows_ = true;
  std::pair<size_t, size_t> ends_{kNone, kNone};
  std::vector<double> parameters_;  ///< Of the records, where the rows give no order.
  // Found on the first question after Find(), and kept for the next.
  mutable bool neighboursFound_ = false;
  mutable std::vector<std::pair<double, size_t>> sorted_;
  mutable std::vector<size_t> before_;
  mutable std::vector<size_t> after_;
};

}  // namespace knotfit
