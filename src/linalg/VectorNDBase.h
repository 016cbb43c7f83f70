#pragma once

#include "linalg/Storage.h"
#include "linalg/Window.h"

namespace knotfit {

/// A vector that holds a window of its entries, which may wrap round its end. The stored range of
/// the Window is the vector's non-zero range.
///
/// To fill a vector element by element, make it with NO_INIT, or call UpdateRange afterwards.
class VectorNDBase : public BaseObject, public Window {
 public:
  VectorNDBase() = default;

  /// Holds `length` entries, at most `size`, from entry `start` on. `start` is taken modulo `size`.
  VectorNDBase(int size, int start, int length, InitType init);
  VectorNDBase(int size, InitType init) : VectorNDBase(size, 0, size, init) {}

  VectorNDBase(const VectorNDBase& source, CopyType type);
  VectorNDBase(const VectorNDBase& source) : VectorNDBase(source, COPY) {}
  VectorNDBase(VectorNDBase&& source) noexcept;

  /// The `length` entries from `offset` on. A reference to both ends of a wrapped window is fatal.
  VectorNDBase(const VectorNDBase& source, int offset, int length, CopyType type);

  /// A copy of those entries of a matrix row.
  VectorNDBase(const Window& source, int offset, int length);

  /// Takes over size, window and values. Fatal if that would reshape shared storage.
  VectorNDBase& operator=(const VectorNDBase& source);

  /// Widens the window where it must, which is fatal for shared storage.
  VectorNDBase& operator-=(const VectorNDBase& other);
  VectorNDBase& operator*=(double factor);
  /// Fatal for 0.0.
  VectorNDBase& operator/=(double divisor);

  int GetSize() const { return GetLength(); }
  bool HasStorage() const { return static_cast<bool>(memory_); }

  /// An entry that is not held reads as 0.0, and a write to it is lost.
  double operator[](int index) const {
    const double* element = Find(index);
    return element ? *element : 0.0;
  }
  double& operator[](int index) { return OrScratch(Find(index)); }

  /// Tells the vectors that share the storage that the positions [start, end) were written.
  void UpdateRefs(int start, int end) { ExtendRefs(start, end); }

  /// The entry of largest magnitude, the last of equals; -1 for an empty non-zero range.
  int GetMaxIndex() const;

  /// The Euclidean norm for 0, the maximum norm for 1, otherwise -1.0.
  double Norm(int selector) const;

  const char* GetClassName() const override { return "VectorNDBase"; }
  std::unique_ptr<BaseObject> Clone() const override {
    return std::make_unique<VectorNDBase>(*this);
  }
  /// Always text. A failed read leaves the vector unchanged.
  std::ostream& Output(std::ostream& out) const override;
  std::istream& Input(std::istream& in) override;

 protected:
  /// Takes over a vector that was read from a stream.
  void Adopt(const VectorNDBase& source);

 private:
  void Allocate(int size, IndexRange physical);
  void Share(const VectorNDBase& source, int shift, int size, IndexRange physical);
  void CopyPart(const Window& source, IndexRange entries);
  bool HasGeometryOf(const VectorNDBase& other) const;
  void WidenFor(const VectorNDBase& other);

  Ref<VectorMemory> memory_;
};

}  // namespace knotfit
