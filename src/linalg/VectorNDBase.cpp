#include "linalg/VectorNDBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/InputToken.h"
#include "core/Notify.h"
#include "core/NumberIO.h"

namespace knotfit {

VectorNDBase::VectorNDBase(int size, int start, int length, InitType init) {
  if (size <= 0) return;
  const int first = start % size + (start < 0 ? size : 0);
  Allocate(size, {first, first + std::clamp(length, 0, size)});
  if (init != ZERO) SetEnd(GetPhysEnd());
  if (init == ONE) std::fill(Span().begin(), Span().end(), 1.0);
}

VectorNDBase::VectorNDBase(const VectorNDBase& source, CopyType type) {
  if (type != COPY && source.HasStorage()) {
    Share(source, 0, source.GetSize(), source.GetPhysRange());
  } else {
    Allocate(source.GetSize(), source.GetPhysRange());
    std::copy(source.Span().begin(), source.Span().end(), Span().begin());
  }
  SetStart(source.GetStart());
  SetEnd(source.GetEnd());
}

VectorNDBase::VectorNDBase(VectorNDBase&& source) noexcept : VectorNDBase(source, REFERENCE) {
  source.Allocate(0, {});
}

VectorNDBase::VectorNDBase(const VectorNDBase& source, int offset, int length, CopyType type) {
  const IndexRange entries{offset, offset + length};
  const Segments held = source.HeldSegments(entries);
  if (type == COPY || held.Count() == 0) {
    CopyPart(source, entries);
    return;
  }
  // Both ends of a wrapped window stay neighbours only in a part that wraps at the same length.
  if (held.Count() == 2 && length != source.GetSize()) {
    Fatal("VectorNDBase", "impossible reference");
  }
  Share(source, offset + held[0].shift, length, held.WindowIn(entries));
}

VectorNDBase::VectorNDBase(const Window& source, int offset, int length) {
  CopyPart(source, {offset, offset + length});
}

void VectorNDBase::Allocate(int size, IndexRange physical) {
  memory_ = physical.IsEmpty() ? Ref<VectorMemory>() : Ref<VectorMemory>::Make(physical.Size());
  Place(size, physical, memory_ ? memory_->GetElements() : nullptr);
}

void VectorNDBase::Share(const VectorNDBase& source, int shift, int size, IndexRange physical) {
  memory_ = source.memory_;
  View(source, shift, size, physical);
}

void VectorNDBase::CopyPart(const Window& source, IndexRange entries) {
  const Segments held = source.HeldSegments(entries);
  Allocate(entries.Size(), held.WindowIn(entries));
  IndexRange nonZero;
  int next = GetPhysStart();
  for (const Segment& run : held) {
    const std::span<const double> values = source.Span(run.Positions());
    std::copy(values.begin(), values.end(), &At(next));
    const IndexRange stored = Intersection(source.GetRange(), run.Positions());
    nonZero = Hull(stored.Shifted(next - run.Positions().start), nonZero);
    next += run.Size();
  }
  SetStart(nonZero.start);
  SetEnd(nonZero.end);
}

bool VectorNDBase::HasGeometryOf(const VectorNDBase& other) const {
  return GetSize() == other.GetSize() && GetPhysRange() == other.GetPhysRange();
}

VectorNDBase& VectorNDBase::operator=(const VectorNDBase& source) {
  if (this == &source) return *this;
  if (!HasGeometryOf(source)) {
    if (memory_.IsShared()) RefuseReshaping("operator=");
    Allocate(source.GetSize(), source.GetPhysRange());
  }
  if (memory_ && memory_ == source.memory_) return *this = VectorNDBase(source);

  Clear(GetPhysRange());
  Assign(source);
  if (source.GetRange().IsEmpty()) SetRange(0, 0);
  return *this;
}

void VectorNDBase::WidenFor(const VectorNDBase& other) {
  const Segments needed = other.HeldSegments({0, GetSize()});
  if (std::all_of(needed.begin(), needed.end(), [this](IndexRange run) { return Holds(run); })) {
    return;
  }
  if (memory_.IsShared()) RefuseReshaping("operator-=");
  IndexRange physical = Hull(GetPhysRange(), other.GetPhysRange());
  if (physical.Size() > GetSize()) physical = {0, GetSize()};
  const VectorNDBase old(*this, REFERENCE);
  Allocate(GetSize(), physical);
  Assign(old);
}

VectorNDBase& VectorNDBase::operator-=(const VectorNDBase& other) {
  if (GetSize() != other.GetSize()) Fatal("operator-=", "incompatible format");
  if (memory_ && memory_ == other.memory_) return *this -= VectorNDBase(other);
  WidenFor(other);
  Accumulate(-1.0, other);
  return *this;
}

VectorNDBase& VectorNDBase::operator*=(double factor) {
  Multiply(factor);
  return *this;
}

VectorNDBase& VectorNDBase::operator/=(double divisor) {
  if (divisor == 0.0) Fatal("operator/=", "division by zero");
  Divide(divisor);
  return *this;
}

int VectorNDBase::GetMaxIndex() const {
  if (GetRange().IsEmpty()) return -1;
  int largest = GetEnd() - 1;
  for (int i = largest - 1; i >= GetStart(); --i) {
    if (std::abs(At(i)) > std::abs(At(largest))) largest = i;
  }
  return largest % GetSize();
}

double VectorNDBase::Norm(int selector) const {
  if (selector == 1) return GetRange().IsEmpty() ? 0.0 : std::abs((*this)[GetMaxIndex()]);
  if (selector != 0) return -1.0;
  double sum = 0.0;
  for (int i = GetEnd() - 1; i >= GetStart(); --i) sum += At(i) * At(i);
  return std::sqrt(sum);
}

std::ostream& VectorNDBase::Output(std::ostream& out) const {
  out << '<' << GetSize() << '|' << GetPhysStart() << ',' << GetPhysEnd() << '|' << GetStart()
      << ',' << GetEnd() << "> (";
  for (int i = 0; i < GetSize(); ++i) out << (i > 0 ? "," : "") << (*this)[i];
  return out << ')';
}

std::istream& VectorNDBase::Input(std::istream& in) {
  int size = 0;
  IndexRange window;
  IndexRange ignored;  // the non-zero range follows from the values
  MatchToken(in, "<") >> size;
  MatchToken(in, "|") >> window.start;
  MatchToken(in, ",") >> window.end;
  MatchToken(in, "|") >> ignored.start;
  MatchToken(in, ",") >> ignored.end;
  MatchToken(in, "> (");
  const std::int64_t length = std::int64_t{window.end} - window.start;
  if (!Require(in, length >= 0 && length <= size)) return in;

  std::vector<double> values;
  for (int i = 0; i < size && in; ++i) {
    if (i > 0) MatchToken(in, ",");
    in >> values.emplace_back();
  }
  if (!MatchToken(in, ")")) return in;

  VectorNDBase read(size, window.start, window.Size(), NO_INIT);
  for (int i = 0; i < size; ++i) {
    if (values[i] != 0.0 && !read.Find(i)) {
      Notify("Input", kWarning, "none-zero value outside physical area -> ignored");
    }
    read[i] = values[i];
  }
  read.Trim();
  Adopt(read);
  return in;
}

void VectorNDBase::Adopt(const VectorNDBase& source) {
  if (memory_.IsShared() && !HasGeometryOf(source)) RefuseReshaping("Input");
  *this = source;
  SetStart(source.GetStart());
  SetEnd(source.GetEnd());
}

}  // namespace knotfit
