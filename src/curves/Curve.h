#pragma once

#include "core/BaseObject.h"

namespace knotfit {

/// The root of all curves: it knows which of a curve's caches may be used.
/// Const operations fill those caches, so a curve belongs to one thread at a time.
class Curve : public BaseObject {
 public:
  enum StateFlag : int {
    kEvaluationValid = 1,
    kSamplesValid = 2,
    kReachValid = 4,
    kPiecesValid = 8,
  };

  bool HasFlag(StateFlag flag) const { return (flags_ & flag) != 0; }

  /// Makes the next evaluation start afresh.
  void InvalidateEvaluation() const { flags_ &= ~kEvaluationValid; }

  /// Follows every change of shape; a curve and its control vector call it themselves.
  void InvalidateCaches() { flags_ = 0; }

 protected:
  Curve() = default;

  // A cache never passes from one curve to another.
  Curve(const Curve& other) : BaseObject(other) {}
  Curve& operator=(const Curve&) {
    InvalidateCaches();
    return *this;
  }

  void SetFlag(StateFlag flag) const { flags_ |= flag; }

 private:
  mutable int flags_ = 0;
};

}  // namespace knotfit
