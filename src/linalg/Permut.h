#pragma once

#include <span>
#include <vector>

#include "core/BaseObjectRef.h"
#include "linalg/Storage.h"
#include "linalg/VectorND.h"

namespace knotfit {

/// The indices that a permutation shares with its references. They start as the identity.
class PermutMemory final : public BaseObjectRef {
 public:
  explicit PermutMemory(int size);

  std::span<int> GetForward() { return std::span(indices_).first(indices_.size() / 2); }
  std::span<int> GetInverse() { return std::span(indices_).last(indices_.size() / 2); }

  const char* GetClassName() const override { return "PermutMemory"; }
  std::unique_ptr<BaseObject> Clone() const override {
    return std::make_unique<PermutMemory>(*this);
  }

 private:
  std::vector<int> indices_;
};

/// A permutation of 0 ... size - 1, kept together with its inverse.
class Permut : public BaseObject {
 public:
  /// The identity.
  explicit Permut(int size = 0);
  /// A reference sees the shared indices as their first owner did, before any Invert.
  Permut(const Permut& source, CopyType type = COPY);

  /// Changing the size of shared indices is fatal.
  Permut& operator=(const Permut& source);

  int GetSize() const { return static_cast<int>(forward_.size()); }
  int Forward(int index) const { return forward_[index]; }
  int Inverse(int index) const { return inverse_[index]; }

  void ExchangeImages(int i, int j);
  void ExchangePreimages(int i, int j);

  /// Becomes a view of the inverse. Others that share the indices see no change.
  void Invert() { std::swap(forward_, inverse_); }

  const char* GetClassName() const override { return "Permut"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<Permut>(*this); }
  /// Always text. A failed read changes nothing.
  std::ostream& Output(std::ostream& out) const override;
  std::istream& Input(std::istream& in) override;

 private:
  void Hold(Ref<PermutMemory> memory);
  void Fill(std::span<const int> forward, std::span<const int> inverse);

  Ref<PermutMemory> memory_;
  std::span<int> forward_;
  std::span<int> inverse_;
};

/// Entry i of the result is entry Forward(i) of `vector`.
VectorND operator*(const Permut& permutation, const VectorND& vector);

}  // namespace knotfit
