#pragma once

#include <functional>
#include <utility>

#include "basis/BSplineBase.h"

namespace knotfit {

/// Write access to the knots of a curve or a surface, which learns of every change. Keeping the
/// control elements in step with the knots is up to the user.
class KnotProxy {
 public:
  KnotProxy(BSplineBase& base, std::function<void()> onChange)
      : base_(&base), onChange_(std::move(onChange)) {}

  const KnotVector& Get() const { return base_->GetKnotVector(); }

  void Set(KnotVector knots) {
    base_->SetKnotVector(std::move(knots));
    onChange_();
  }

  void Swap(KnotVector& other) {
    if (&other != &Get()) Set(std::exchange(other, Get()));
  }

  /// See KnotVector for these.
  void InsertKnot(int count, double t) {
    base_->InsertKnot(count, t);
    onChange_();
  }
  void SetDomain(double a, double b) {
    base_->SetDomain(a, b);
    onChange_();
  }

 private:
  BSplineBase* base_;
  std::function<void()> onChange_;
};

}  // namespace knotfit
