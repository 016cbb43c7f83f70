#pragma once

#include <array>

#include "basis/BaseFunctions.h"
#include "core/BaseObject.h"
#include "surfaces/Direction.h"

namespace knotfit {

/// The root of all surfaces: the sides of evaluation, and which caches may be used.
/// Const operations fill those caches, so a surface belongs to one thread at a time.
class Surface : public BaseObject {
 public:
  /// The limits that an evaluation takes at a knot, by Direction.
  using Sides = std::array<Side, 2>;

  enum StateFlag : int { kEvaluationValid = 1, kSamplesValid = 2 };

  Side GetSideU() const { return sides_[kU]; }
  Side GetSideV() const { return sides_[kV]; }
  void SetSideU(Side side) { SetSides({side, sides_[kV]}); }
  void SetSideV(Side side) { SetSides({sides_[kU], side}); }

  int GetStateFlags() const { return stateFlags_; }

  /// To be called after any change of shape.
  void InvalidateCaches() { ClearFlags(kEvaluationValid | kSamplesValid); }

 protected:
  Surface() = default;

  // A cache never passes from one surface to another.
  Surface(const Surface& other) : BaseObject(other), sides_(other.sides_) {}
  Surface& operator=(const Surface& other) {
    SetSides(other.sides_);
    return *this;
  }

  const Sides& GetSides() const { return sides_; }
  void SetSides(Sides sides) {
    sides_ = sides;
    ClearFlags(kEvaluationValid);
  }

  bool HasFlag(StateFlag flag) const { return (stateFlags_ & flag) != 0; }
  void SetFlags(int mask) const { stateFlags_ |= mask; }
  void ClearFlags(int mask) const { stateFlags_ &= ~mask; }

 private:
  Sides sides_{};
  mutable int stateFlags_ = 0;
};

}  // namespace knotfit
