#pragma once

#include <cstdint>
#include <vector>

#include "core/BaseObjectRef.h"

namespace knotfit {

/// How a matrix or vector is made from another.
enum CopyType : int {
  COPY = 0,       ///< With elements of its own.
  REFERENCE = 1,  ///< As a view of the other's elements, which it keeps alive.
};

/// What a new matrix or vector holds.
enum InitType : int {
  NO_INIT = 0,  ///< Zeros, to be overwritten: all of them lie inside the stored range.
  ZERO = 1,     ///< Zeros, with empty stored ranges.
  ONE = 2,      ///< The identity matrix; a vector of ones.
};

/// The doubles that a matrix or vector shares with its references. They start as zeros.
class ElementMemory : public BaseObjectRef {
 public:
  double* GetElements() { return elements_.data(); }

 protected:
  /// Throws when memory runs out or `size` exceeds an int, so that a fit can fail and leave its
  /// host alive.
  explicit ElementMemory(std::int64_t size);

 private:
  std::vector<double> elements_;
};

class MatrixMemory final : public ElementMemory {
 public:
  explicit MatrixMemory(std::int64_t size) : ElementMemory(size) {}

  const char* GetClassName() const override { return "MatrixMemory"; }
  std::unique_ptr<BaseObject> Clone() const override {
    return std::make_unique<MatrixMemory>(*this);
  }
};

class VectorMemory final : public ElementMemory {
 public:
  explicit VectorMemory(int size) : ElementMemory(size) {}

  const char* GetClassName() const override { return "VectorMemory"; }
  std::unique_ptr<BaseObject> Clone() const override {
    return std::make_unique<VectorMemory>(*this);
  }
};

/// Ends the process: storage that is shared keeps its shape.
[[noreturn]] void RefuseReshaping(const char* where);

}  // namespace knotfit
