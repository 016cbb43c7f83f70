#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace knotfit {

/// The longest knot vector that a caller may hand to a fitter: far more than any fit needs, and
/// little enough that its arrays, and the net and system that would follow, can be sized and
/// indexed without exhausting the memory of a 32-bit host.
inline constexpr std::uint64_t kLargestKnotCount = std::uint64_t{1} << 24;

/// The highest degree that a fitter takes, in either direction of a surface and for a curve. An
/// evaluation holds (degree + 1)² values, and a fit's time grows faster still: beyond this, time
/// and memory run out long before any fit could gain from the degree.
inline constexpr unsigned kLargestFitDegree = 32;

/// The knots at the indices [lower, upper), which all equal some parameter. For a parameter that
/// is no knot, both indices name the first knot above it.
struct KnotRun {
  int lower = 0;
  int upper = 0;

  int Multiplicity() const { return upper - lower; }
};

/// The ascending knots of a B-spline. All comparisons with knots are exact.
///
/// A closed vector of n knots stands for an endless sequence with n - 1 knots to the period: its
/// last knot is the first of the next period. Its searches run over that whole sequence and may
/// give any index, also a negative one.
class KnotVector {
 public:
  class CyclicIterator;

  KnotVector() = default;
  /// Sorts `knots`. NaNs go to the end.
  explicit KnotVector(std::vector<double> knots, bool closed = false);
  KnotVector(std::initializer_list<double> knots) : KnotVector(std::vector<double>(knots)) {}

  void swap(KnotVector& other) noexcept { std::swap(*this, other); }

  bool GetClosed() const { return closed_; }
  void SetClosed(bool closed) { closed_ = closed; }

  int size() const { return static_cast<int>(knots_.size()); }
  bool empty() const { return knots_.empty(); }
  std::span<const double> Values() const { return knots_; }
  /// The end knots; 0 for an empty vector.
  double front() const { return empty() ? 0.0 : knots_.front(); }
  double back() const { return empty() ? 0.0 : knots_.back(); }
  double Period() const { return back() - front(); }

  /// The knot at any index. Open vectors, too, continue periodically beyond the stored knots.
  /// Rounding neither breaks the order of the sequence nor splits a run of knots at a seam.
  double operator[](int index) const {
    return index >= 0 && index < size() ? knots_[index] : Continued(index);
  }

  /// Writes the knots at `first` ... `first + count - 1`, which may be any indices, to `out`.
  void CopyKnots(int first, int count, double* out) const {
    for (int i = 0; i < count; ++i) out[i] = (*this)[first + i];
  }

  /// From begin() to end() lie the stored knots, of an open and of a closed vector.
  CyclicIterator begin() const;
  CyclicIterator end() const;

  /// The knots equal to `t`, by one search: EqualRange as plain indices.
  KnotRun Locate(double t) const;

  /// The first knot above `t`. A parameter too far away for an index gives begin() or end(), and
  /// NaN gives end().
  CyclicIterator UpperBound(double t) const;
  /// The first knot not below `t`.
  CyclicIterator LowerBound(double t) const;
  std::pair<CyclicIterator, CyclicIterator> EqualRange(double t) const;
  int Multiplicity(double t) const { return Locate(t).Multiplicity(); }

  /// The searches among the stored knots alone, each moved by `shift`. They give 0 ... size().
  int UpperBound(double t, double shift) const;
  int LowerBound(double t, double shift) const;
  /// In a closed vector, an end that lies before the start counts from the next period.
  std::pair<int, int> EqualRange(double t, double shift) const;

  /// Inserts `count` copies of `t` behind the stored knots not above it, and returns the index of
  /// the first copy. `t` is not reduced into the period.
  int InsertKnot(int count, double t);
  std::pair<CyclicIterator, bool> InsertKnot(double t);

  /// Maps the first knot to `a` and the last to `b`; b < a mirrors the knots. Does nothing when all
  /// knots are equal.
  void SetDomain(double a, double b);
  KnotVector& operator-=(double offset);
  /// A negative divisor mirrors the knots.
  KnotVector& operator/=(double divisor);
  friend KnotVector operator/(KnotVector knots, double divisor) { return knots /= divisor; }

  /// Keeps the knots that `other` lacks, copy for copy. The result is open.
  KnotVector& Difference(const KnotVector& other);

  /// Compares the knots, not the closed flags.
  bool operator==(const KnotVector& other) const { return knots_ == other.knots_; }

 private:
  double Continued(int index) const;
  KnotRun LocateBeyondSeam(double t) const;
  KnotRun LocateStored(double t) const;
  void Sort();

  std::vector<double> knots_;
  bool closed_ = false;
};

/// An index into the knot sequence of a vector, which must outlive it.
class KnotVector::CyclicIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = double;
  using difference_type = int;
  using pointer = void;
  using reference = double;

  CyclicIterator() = default;
  CyclicIterator(const KnotVector& knots, int index) : knots_(&knots), index_(index) {}

  /// The distance from begin().
  int Index() const { return index_; }

  double operator*() const { return (*knots_)[index_]; }
  double operator[](int steps) const { return (*knots_)[index_ + steps]; }

  CyclicIterator& operator+=(int steps) {
    index_ += steps;
    return *this;
  }
  CyclicIterator& operator-=(int steps) { return *this += -steps; }
  CyclicIterator& operator++() { return *this += 1; }
  CyclicIterator& operator--() { return *this -= 1; }
  CyclicIterator operator++(int) { return std::exchange(*this, *this + 1); }
  CyclicIterator operator--(int) { return std::exchange(*this, *this - 1); }
  CyclicIterator operator+(int steps) const { return {*knots_, index_ + steps}; }
  CyclicIterator operator-(int steps) const { return {*knots_, index_ - steps}; }
  int operator-(const CyclicIterator& other) const { return index_ - other.index_; }

  auto operator<=>(const CyclicIterator&) const = default;

 private:
  const KnotVector* knots_ = nullptr;
  int index_ = 0;
};

std::ostream& operator<<(std::ostream& out, const KnotVector& knots);
/// Sorts what it reads. After a failure `knots` holds the values read so far.
std::istream& operator>>(std::istream& in, KnotVector& knots);

inline KnotVector::CyclicIterator KnotVector::begin() const { return {*this, 0}; }
inline KnotVector::CyclicIterator KnotVector::end() const { return {*this, size()}; }

inline KnotRun KnotVector::Locate(double t) const {
  return closed_ && !(front() < t && t < back()) ? LocateBeyondSeam(t) : LocateStored(t);
}

inline KnotRun KnotVector::LocateStored(double t) const {
  const auto above = std::upper_bound(knots_.begin(), knots_.end(), t);
  const int upper = static_cast<int>(above - knots_.begin());
  int lower = upper;
  while (lower > 0 && knots_[lower - 1] == t) --lower;
  return {lower, upper};
}

}  // namespace knotfit
