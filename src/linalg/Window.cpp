#include "linalg/Window.h"

#include <algorithm>

namespace knotfit {

void Window::Place(int length, IndexRange physical, double* elements) {
  Unlink();
  elements_ = elements;
  length_ = length;
  physical_ = physical;
  stored_ = {physical.start, physical.start};
}

void Window::View(const Window& source, int shift, int length, IndexRange physical) {
  // A view writes to the elements of its source, and so to its ranges.
  Window& host = const_cast<Window&>(source);
  Place(length, physical, &host.At(physical.start + shift));
  stored_ = Intersection(source.stored_.Shifted(-shift), physical);
  previous_ = &host;
  next_ = host.next_;
  previous_->next_ = next_->previous_ = this;
}

void Window::Unlink() {
  previous_->next_ = next_;
  next_->previous_ = previous_;
  previous_ = next_ = this;
}

bool Window::Holds(IndexRange entries) const {
  int held = 0;
  for (const Segment& segment : HeldSegments(entries)) held += segment.Size();
  return held == entries.Size();
}

void Window::TrimStart() {
  while (!stored_.IsEmpty() && At(stored_.start) == 0.0) ++stored_.start;
}

void Window::TrimEnd() {
  while (!stored_.IsEmpty() && At(stored_.end - 1) == 0.0) --stored_.end;
}

void Window::Trim() {
  if (stored_.IsEmpty()) stored_ = {physical_.start, physical_.start};
  TrimStart();
  TrimEnd();
}

void Window::SetRange(int start, int end) {
  stored_ = Intersection({start, end}, physical_);
  Trim();
}

void Window::UpdateRange(int start, int end) {
  const IndexRange written = Intersection({start, end}, physical_);
  if (written.IsEmpty()) return;
  stored_ = Hull(stored_, written);
  Trim();
}

IndexRange Window::PositionsIn(const Window& other, IndexRange positions) const {
  const int distance = static_cast<int>(elements_ - other.elements_);
  return positions.Shifted(distance - physical_.start + other.physical_.start);
}

void Window::ExtendRefs(int start, int end) {
  for (Window* other = next_; other != this; other = other->next_) {
    const IndexRange written = PositionsIn(*other, {start, end});
    // The write may also have cleared entries that the other one stores.
    if (Intersection(written, other->physical_).IsEmpty() && !other->stored_.IsEmpty()) {
      other->Trim();
    }
    other->UpdateRange(written.start, written.end);
  }
}

void Window::ShrinkRefs(int start, int end) {
  for (Window* other = next_; other != this; other = other->next_) {
    IndexRange& stored = other->stored_;
    const IndexRange cleared = Intersection(PositionsIn(*other, {start, end}), stored);
    if (cleared.IsEmpty()) continue;
    if (cleared.start == stored.start) {
      stored.start = cleared.end;
      other->TrimStart();
    } else if (cleared.end == stored.end) {
      stored.end = cleared.start;
      other->TrimEnd();
    }
  }
}

void Window::MarkWritten(IndexRange positions) {
  if (positions.IsEmpty()) return;
  UpdateRange(positions.start, positions.end);
  ExtendRefs(positions.start, positions.end);
}

void Window::Clear(IndexRange positions) {
  const std::span<double> elements = Span(positions);
  std::fill(elements.begin(), elements.end(), 0.0);
}

/// Calls `combine(positions, values)` for each run of positions here at which `source` stores
/// values, its entry `offset` meeting entry 0. Returns the hull of those positions.
template <class Combine>
IndexRange Window::ForEachOverlap(const Window& source, int offset, Combine combine) {
  IndexRange hull;
  const IndexRange wanted = Intersection({offset, offset + length_}, {0, source.length_});
  for (const Segment& from : source.StoredSegments(wanted)) {
    for (const Segment& to : HeldSegments(from.Shifted(-offset))) {
      combine(to.Positions(), source.Span(to.Shifted(offset + from.shift)));
      hull = Hull(hull, to.Positions());
    }
  }
  return hull;
}

IndexRange Window::CopyStored(const Window& source, int offset) {
  return ForEachOverlap(source, offset, [this](IndexRange to, std::span<const double> values) {
    std::copy(values.begin(), values.end(), &At(to.start));
  });
}

void Window::Assign(const Window& source, int offset) {
  Clear(stored_);
  if (!source.stored_.IsEmpty()) {
    const IndexRange written = CopyStored(source, offset);
    SetRange(written.start, written.end);
    ExtendRefs(written.start, written.end);
  } else if (!stored_.IsEmpty()) {
    ShrinkRefs(stored_.start, stored_.end);
    stored_ = {};
  }
}

void Window::Accumulate(double factor, const Window& source) {
  MarkWritten(ForEachOverlap(source, 0, [&](IndexRange to, std::span<const double> values) {
    // What lies outside the stored range counts as zero, whatever the memory holds.
    Clear({to.start, std::min(to.end, stored_.start)});
    Clear({std::max(to.start, stored_.end), to.end});
    double* target = &At(to.start);
    for (size_t i = 0; i < values.size(); ++i) target[i] += factor * values[i];
  }));
}

void Window::Put(const Window& source, int first) {
  for (const Segment& old : StoredSegments({first, first + source.length_})) Clear(old.Positions());
  MarkWritten(CopyStored(source, -first));
}

}  // namespace knotfit
