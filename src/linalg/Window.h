#pragma once

#include <span>

#include "linalg/IndexRange.h"

namespace knotfit {

/// What matrix rows and vectors have in common: a sequence of entries of which only one contiguous
/// window is held in memory.
///
/// - The *physical range* is the positions held. It may start below 0 or end beyond the length;
///   such a position stands for the entry one length away.
/// - The *stored range* lies inside it and bounds the non-zero entries: arithmetic, copies and
///   searches look at nothing else. Writing an element does not widen it.
///
/// Windows on the same elements form a ring, through which they keep their stored ranges in step.
class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int GetLength() const { return length_; }

  IndexRange GetPhysRange() const { return physical_; }
  int GetPhysStart() const { return physical_.start; }
  int GetPhysEnd() const { return physical_.end; }

  IndexRange GetRange() const { return stored_; }
  int GetStart() const { return stored_.start; }
  int GetEnd() const { return stored_.end; }

  /// The whole physical range: element k is position GetPhysStart() + k.
  std::span<double> Span() { return Span(physical_); }
  std::span<const double> Span() const { return Span(physical_); }

  /// The given positions, which must be held unless there are none.
  std::span<double> Span(IndexRange positions) { return Elements(positions); }
  std::span<const double> Span(IndexRange positions) const { return Elements(positions); }

  /// The element at a position of the physical range, unchecked.
  double& At(int position) { return elements_[position - physical_.start]; }
  double At(int position) const { return elements_[position - physical_.start]; }

  /// The runs of held, and of stored, entries among `entries`.
  Segments HeldSegments(IndexRange entries) const { return {physical_, length_, entries}; }
  Segments StoredSegments(IndexRange entries) const { return {stored_, length_, entries}; }
  Segments StoredSegments() const { return StoredSegments({0, length_}); }

  /// Whether every one of `entries` is held.
  bool Holds(IndexRange entries) const;

  /// Writes zeros at held positions, and changes no range.
  void Clear(IndexRange positions);

  /// Unchecked.
  void SetStart(int start) { stored_.start = start; }
  void SetEnd(int end) { stored_.end = end; }

  /// Drop zeros from the ends of the stored range. NaN is not zero.
  void TrimStart();
  void TrimEnd();
  void Trim();

  /// The stored range becomes the non-zero span of the held positions in [start, end).
  void SetRange(int start, int end);

  /// The stored range takes in the written positions [start, end), and is trimmed.
  void UpdateRange(int start, int end);

  /// Tell the other windows of the ring that the positions [start, end) were written, or cleared.
  void ExtendRefs(int start, int end);
  void ShrinkRefs(int start, int end);

  /// UpdateRange and ExtendRefs: what follows a write.
  void MarkWritten(IndexRange positions);

  /// Scale the stored entries, and change no range.
  void Multiply(double factor) {
    for (double& value : Span(stored_)) value *= factor;
  }
  void Divide(double divisor) {
    for (double& value : Span(stored_)) value /= divisor;
  }

  // The operations below keep the ring informed. `source` must not share elements with this
  // window; those of its entries that this one cannot hold are left out.

  /// Takes the values of the entries of `source` from `offset` on.
  void Assign(const Window& source, int offset = 0);

  /// Adds `factor` times `source`.
  void Accumulate(double factor, const Window& source);

  /// Overwrites the entries from `first` on with all of `source`.
  void Put(const Window& source, int first);

 protected:
  Window() = default;
  ~Window() { Unlink(); }

  /// Leaves the ring and becomes the first window on `elements`, with an empty stored range.
  void Place(int length, IndexRange physical, double* elements);

  /// Leaves the ring and joins that of `source`: position j is its position j + shift.
  void View(const Window& source, int shift, int length, IndexRange physical);

  /// The element of entry `index`, or of the entry one length away; null if none is held.
  double* Find(int index) const {
    for (const int position : {index, index + length_, index - length_}) {
      if (physical_.Contains(position)) return elements_ + (position - physical_.start);
    }
    return nullptr;
  }

  /// The element, or in place of null a zero that forgets what is written to it.
  double& OrScratch(double* element) { return element ? *element : scratch_ = 0.0; }

 private:
  std::span<double> Elements(IndexRange positions) const {
    if (positions.IsEmpty()) return {};
    return {elements_ + (positions.start - physical_.start), static_cast<size_t>(positions.Size())};
  }

  void Unlink();
  IndexRange CopyStored(const Window& source, int offset);
  IndexRange PositionsIn(const Window& other, IndexRange positions) const;
  template <class Combine>
  IndexRange ForEachOverlap(const Window& source, int offset, Combine combine);

  double* elements_ = nullptr;  // of the physical start
  int length_ = 0;
  IndexRange physical_;
  IndexRange stored_;
  Window* previous_ = this;
  Window* next_ = this;
  double scratch_ = 0.0;
};

}  // namespace knotfit
