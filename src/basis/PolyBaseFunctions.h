#pragma once

#include "basis/BaseFunctions.h"

namespace knotfit {

/// Basis functions that are polynomials of one degree between the knots.
class PolyBaseFunctions : public BaseFunctions {
 public:
  int GetDegree() const { return degree_; }
  /// `degree` must not be negative. Leaves the knots as they are.
  void SetDegree(int degree);

  /// Also sets the degree to 0.
  void Clear() override;
  int GetContinuity() const override { return degree_; }

  /// Every change of degree calls DropBuffer.
  virtual void DropBuffer() {}
  virtual void SetBufferAllocated() {}
  virtual bool HasBuffer() const { return true; }

  std::ostream& Output(std::ostream& out) const override;
  std::istream& Input(std::istream& in) override;

 protected:
  explicit PolyBaseFunctions(int degree, KnotVector knots = {0.0})
      : BaseFunctions(std::move(knots)), degree_(degree) {}

 private:
  int degree_;
};

}  // namespace knotfit
