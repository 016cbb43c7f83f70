#pragma once

#include <cstddef>
#include <vector>

namespace knotfit {

class BSplineBase;

/// Whether a fit can run over `base`: finite knots, at least degree + 1 functions, and a domain of
/// finite, positive length. Everything else in this file needs that.
bool IsFittable(const BSplineBase& base);

/// The integrals over the domain of N_i^(r) N_j^(s), for all functions that overlap.
class IntegralTable {
 public:
  IntegralTable() = default;

  /// r is `rowOrder` and s `columnOrder`. All entries are 0 if either is above the degree.
  IntegralTable(const BSplineBase& base, int rowOrder, int columnOrder);

  /// The entry for j = i + band - degree, with `band` from 0 to twice the degree. Over a closed
  /// basis j wraps; over an open one the entry is 0 where there is no function j.
  double operator()(int i, int band) const { return entries_[Index(i, band)]; }

 private:
  size_t Index(int i, int band) const { return i * width_ + band; }

  size_t width_ = 0;
  std::vector<double> entries_;
};

/// For each function the mean of the square of its `derivative` over its support; 0 if that has
/// no length, and 0 for a derivative above the degree.
std::vector<double> SupportMasses(const BSplineBase& base, int derivative = 0);

}  // namespace knotfit
