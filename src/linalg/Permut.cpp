#include "linalg/Permut.h"

#include <algorithm>
#include <istream>
#include <numeric>
#include <ostream>
#include <utility>

#include "core/InputToken.h"
#include "core/Notify.h"
#include "core/NumberIO.h"

namespace knotfit {
namespace {

/// Reads "a,b,...,z)" with `count` integers, or only ")" when there are none. The integers arrive
/// one by one, so a false count allocates nothing.
bool ReadIndices(std::istream& in, int count, std::vector<int>& indices) {
  for (int i = 0; i < count && in; ++i) {
    if (i > 0) MatchToken(in, ",");
    in >> indices.emplace_back();
  }
  return static_cast<bool>(MatchToken(in, ")"));
}

/// Whether `forward` is a permutation and `inverse` undoes it.
bool AreInverse(std::span<const int> forward, std::span<const int> inverse) {
  const int size = static_cast<int>(forward.size());
  const auto inside = [size](int index) { return index >= 0 && index < size; };
  if (!std::all_of(forward.begin(), forward.end(), inside)) return false;
  if (!std::all_of(inverse.begin(), inverse.end(), inside)) return false;
  for (int i = 0; i < size; ++i) {
    if (inverse[forward[i]] != i) return false;
  }
  return true;
}

}  // namespace

PermutMemory::PermutMemory(int size) : indices_(2 * static_cast<size_t>(size)) {
  std::iota(GetForward().begin(), GetForward().end(), 0);
  std::iota(GetInverse().begin(), GetInverse().end(), 0);
}

Permut::Permut(int size) {
  if (size > 0) Hold(Ref<PermutMemory>::Make(size));
}

Permut::Permut(const Permut& source, CopyType type) : BaseObject(source) {
  if (!source.memory_) return;
  if (type != COPY) {
    Hold(source.memory_);
  } else {
    Hold(Ref<PermutMemory>::Make(source.GetSize()));
    Fill(source.forward_, source.inverse_);
  }
}

Permut& Permut::operator=(const Permut& source) {
  if (this == &source) return *this;
  if (GetSize() != source.GetSize()) {
    if (memory_.IsShared()) RefuseReshaping("operator=");
    Permut copy(source, COPY);
    Hold(copy.memory_);
    return *this;
  }
  if (memory_ && memory_ == source.memory_) {
    // The source may view the same indices the other way round.
    const Permut copy(source, COPY);
    Fill(copy.forward_, copy.inverse_);
  } else {
    Fill(source.forward_, source.inverse_);
  }
  return *this;
}

void Permut::Hold(Ref<PermutMemory> memory) {
  memory_ = std::move(memory);
  forward_ = memory_ ? memory_->GetForward() : std::span<int>();
  inverse_ = memory_ ? memory_->GetInverse() : std::span<int>();
}

void Permut::Fill(std::span<const int> forward, std::span<const int> inverse) {
  std::copy(forward.begin(), forward.end(), forward_.begin());
  std::copy(inverse.begin(), inverse.end(), inverse_.begin());
}

void Permut::ExchangeImages(int i, int j) {
  std::swap(inverse_[forward_[i]], inverse_[forward_[j]]);
  std::swap(forward_[i], forward_[j]);
}

void Permut::ExchangePreimages(int i, int j) {
  std::swap(forward_[inverse_[i]], forward_[inverse_[j]]);
  std::swap(inverse_[i], inverse_[j]);
}

std::ostream& Permut::Output(std::ostream& out) const {
  const auto write = [&out](std::span<const int> indices) {
    for (size_t i = 0; i < indices.size(); ++i) out << (i > 0 ? "," : "") << indices[i];
  };
  out << '<' << GetSize() << ">\n(";
  write(forward_);
  out << ") <--> (";
  write(inverse_);
  return out << ")\n";
}

std::istream& Permut::Input(std::istream& in) {
  int size = 0;
  MatchToken(in, "<") >> size;
  MatchToken(in, ">");
  // The size stands on a line of its own.
  InputToken open{"(", true};
  MatchToken(in, open);
  if (!Require(in, size >= 0)) return in;

  std::vector<int> forward;
  std::vector<int> inverse;
  if (!ReadIndices(in, size, forward) || !MatchToken(in, "<--> (") ||
      !ReadIndices(in, size, inverse)) {
    return in;
  }
  if (!Require(in, AreInverse(forward, inverse))) return in;

  Permut read(size);
  read.Fill(forward, inverse);
  std::swap(memory_, read.memory_);
  std::swap(forward_, read.forward_);
  std::swap(inverse_, read.inverse_);
  return in;
}

VectorND operator*(const Permut& permutation, const VectorND& vector) {
  const int size = permutation.GetSize();
  if (vector.GetSize() != size) Fatal("operator*", "incompatible format");
  // A dense copy, so that entries outside the non-zero range read as 0.0 whatever memory holds.
  VectorND entries(size, NO_INIT);
  entries.Assign(vector);
  VectorND result(size, NO_INIT);
  for (int i = 0; i < size; ++i) result.At(i) = entries.At(permutation.Forward(i));
  return result;
}

}  // namespace knotfit
