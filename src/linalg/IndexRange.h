#pragma once

#include <algorithm>
#include <array>

namespace knotfit {

/// The integers of [start, end). It is empty, wherever it lies, unless start < end.
struct IndexRange {
  int start = 0;
  int end = 0;

  bool IsEmpty() const { return start >= end; }
  int Size() const { return IsEmpty() ? 0 : end - start; }
  bool Contains(int index) const { return start <= index && index < end; }
  IndexRange Shifted(int by) const { return {start + by, end + by}; }
  bool operator==(const IndexRange&) const = default;
};

inline IndexRange Intersection(IndexRange a, IndexRange b) {
  return {std::max(a.start, b.start), std::min(a.end, b.end)};
}

/// The smallest range that covers both.
inline IndexRange Hull(IndexRange a, IndexRange b) {
  if (b.IsEmpty()) return a;
  if (a.IsEmpty()) return b;
  return {std::min(a.start, b.start), std::max(a.end, b.end)};
}

/// A run of neighbouring entries. Entry i of it lies at position i + shift.
struct Segment : IndexRange {
  int shift = 0;

  IndexRange Positions() const { return Shifted(shift); }
};

/// The entries among `entries` for which a range of positions stands, when a position below 0 or
/// from `period` on means the entry one period away. They form at most two runs. Of two, the one
/// with the higher entries comes first, as its positions do.
class Segments {
 public:
  Segments(IndexRange positions, int period, IndexRange entries) {
    const auto add = [&](int shift) {
      const IndexRange run = Intersection(positions.Shifted(-shift), entries);
      if (!run.IsEmpty()) runs_[count_++] = {run, shift};
    };
    if (positions.start < 0) add(-period);
    add(0);
    if (positions.start >= 0 && positions.end > period) add(period);
  }

  int Count() const { return count_; }
  const Segment& operator[](int index) const { return runs_[index]; }
  const Segment* begin() const { return runs_.data(); }
  const Segment* end() const { return runs_.data() + count_; }

  /// The same runs, the lower entries first.
  Segments Ascending() const {
    Segments result = *this;
    if (count_ == 2) std::swap(result.runs_[0], result.runs_[1]);
    return result;
  }

  /// The positions that the runs take in a vector made of `entries` alone.
  IndexRange WindowIn(IndexRange entries) const {
    if (count_ == 0) return {};
    const int end = count_ == 2 ? runs_[1].end + entries.Size() : runs_[0].end;
    return IndexRange{runs_[0].start, end}.Shifted(-entries.start);
  }

 private:
  std::array<Segment, 2> runs_{};
  int count_ = 0;
};

}  // namespace knotfit
