#pragma once

#include <type_traits>

#include "core/Notify.h"
#include "linalg/Window.h"

namespace knotfit {

/// One row of a matrix of any kind. Only in a cyclic matrix do positions and columns differ.
///
/// To assemble, fetch `Span()` once, add to its elements, and Trim the matrix at the end.
class Row : public Window {
 public:
  /// The entry in a column, or at a position of a cyclic row. Outside the band it reads as 0.0 and
  /// a write to it is lost.
  double operator[](int index) const {
    const double* element = Locate(index);
    return element ? *element : 0.0;
  }
  double& operator[](int index) { return OrScratch(Locate(index)); }

  /// The wrapped part of a row always lies next to the rest of it.
  int GetWrapOffset() const { return 0; }

  /// Rows stay where they are: shifting one is fatal.
  int GetShift() const { return 0; }
  void SetShift(int) { Fatal("SetShift", kNotShiftable); }
  void Shift(int) { Fatal("Shift", kNotShiftable); }

 private:
  friend class MatrixAsymmetric;

  static constexpr const char* kNotShiftable = "normal rows cannot be shifted --> aborted";

  double* Locate(int index) const {
    if (GetPhysRange().Contains(index) || (index >= 0 && index < GetLength())) return Find(index);
    if (cyclic_) Fatal("operator[]", "index is out of range");
    return nullptr;
  }

  bool cyclic_ = false;
};

static_assert(!std::is_polymorphic_v<Row>,
              "Assembly reaches the elements of a row without a virtual call.");

}  // namespace knotfit
