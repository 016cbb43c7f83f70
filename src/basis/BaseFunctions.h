#pragma once

#include "basis/KnotVector.h"
#include "core/BaseObject.h"

namespace knotfit {

/// Which limit an evaluation takes at a knot.
enum class Side {
  kAutomatic = 0,  ///< From the right, but from the left at the end of the domain.
  kLeft = 1,
  kRight = 2,
};

/// The scalar functions over a knot vector from which curves and surfaces are combined.
///
/// An evaluation yields a window of consecutive functions: entry i of each row belongs to function
/// GetFirstIndex() + i, for i below GetNrValues(). On a closed basis, reduce that index with
/// FloorMod by GetNrBaseFunctions(). Row r holds the r-th derivatives.
class BaseFunctions : public BaseObject {
 public:
  const KnotVector& GetKnotVector() const { return knots_; }
  void SetKnotVector(KnotVector knots);
  /// See KnotVector::InsertKnot.
  void InsertKnot(int count, double t);
  /// See KnotVector::SetDomain: maps the end knots, wherever the domain lies between them.
  void SetDomain(double a, double b);

  bool GetClosed() const { return knots_.GetClosed(); }
  /// Leaves the knot values as they are.
  void SetClosed(bool closed);

  Side GetSide() const { return side_; }
  void SetSide(Side side);

  /// Leaves the single knot 0, open.
  virtual void Clear() { SetKnotVector({0.0}); }
  bool IsEmpty() const { return knots_.size() < 2; }

  virtual int GetNrBaseFunctions() const { return knots_.size() - 1; }
  virtual double GetMin() const { return knots_.front(); }
  virtual double GetMax() const { return knots_.back(); }
  /// Never true for a closed basis, nor for NaN.
  bool IsOutside(double t) const { return !GetClosed() && (GetMin() > t || t > GetMax()); }

  /// Evaluates into the caller's rows. False, with an empty window, outside the domain (wrap the
  /// parameter of a closed basis first) and for a limit from beyond the end of an open basis.
  virtual bool Eval(double t, double* values) = 0;
  virtual bool Eval(double t, int nrDerivatives, double* const* rows) = 0;

  /// Evaluates into the basis' own rows, unless they already hold what is asked for. They are good
  /// until the next evaluation or change.
  virtual const double* Buffer(double t) = 0;
  virtual const double* const* Buffer(double t, int nrDerivatives) = 0;

  /// The window of the last evaluation.
  virtual int GetContinuity() const = 0;
  virtual int GetFirstIndex() const = 0;
  virtual int GetNrValues() const = 0;
  virtual int GetNrDerivatives() const = 0;

  /// Every change of knots, closedness or side calls InvalidateBuffer.
  virtual void InvalidateBuffer() {}
  virtual void ValidateBuffer() {}
  virtual bool IsBufferValid() const { return true; }

  std::ostream& Output(std::ostream& out) const override { return out << knots_; }
  /// A failure leaves the basis unchanged.
  std::istream& Input(std::istream& in) override;

 protected:
  explicit BaseFunctions(KnotVector knots = {0.0}) : knots_(std::move(knots)) {}

 private:
  KnotVector knots_;
  Side side_ = Side::kAutomatic;
};

}  // namespace knotfit
