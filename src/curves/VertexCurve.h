#pragma once

#include "basis/BSplineBase.h"
#include "curves/ControlVector.h"
#include "curves/KnotProxy.h"
#include "curves/ParamCurve.h"

namespace knotfit {

/// A curve given by control elements and a basis.
template <class T>
class VertexCurve : public ParamCurve<T> {
 public:
  virtual VertexCurve& operator=(const VertexCurve& other);
  VertexCurve& operator=(const ParamCurve<T>& other) override {
    return *this = dynamic_cast<const VertexCurve&>(other);
  }

  /// Writing through it invalidates the caches. Its size must keep fitting the basis.
  ControlVector<T>& GetControlVector() { return controlVector_; }
  const ControlVector<T>& GetControlVector() const { return controlVector_; }

  virtual const BSplineBase& GetBase() const = 0;
  virtual KnotProxy GetKnotProxy() = 0;

  /// The degree minus the multiplicity of `t` among the knots; -1 outside an open domain.
  virtual int GetContinuity(double t) const = 0;

  /// The same for the parameter of the last evaluation; -1 before the first.
  virtual int GetSpan() const = 0;

  /// Inserts `t` as often as the degree says, up to a multiplicity of degree + 1.
  virtual void InsertKnot(double t) = 0;

  /// A run-time dimension is that of the first control element, and 0 without one.
  int Dim() const override { return IsEmpty() ? T::kDim : controlVector_.Stored(0).Dim(); }
  bool IsEmpty() const override { return controlVector_.empty(); }
  void Clear() override { controlVector_.Clear(); }
  ParameterDomain GetDomain() const override { return DomainOf(GetBase()); }
  VertexCurve& SetDomain(double a, double b) override;

  /// Writes the basis and the control vector.
  std::ostream& Output(std::ostream& out) const override;

  /// Reads a control vector alone, which must fit the basis. A failed read changes nothing.
  std::istream& Input(std::istream& in) override { return ReadControlVector(in, GetBase()); }

 protected:
  explicit VertexCurve(ControlVector<T> controlVector = {});
  VertexCurve(const VertexCurve& other);

  /// Whether there is one element for each function of `base`, or for each knot of a closed one.
  /// Sets the overlap marker in the second case, and clears it otherwise.
  static bool FitTo(const BSplineBase& base, ControlVector<T>& controlVector);

  std::istream& ReadControlVector(std::istream& in, const BSplineBase& base);
  double SquaredControlPointReach() const override;

 private:
  ControlVector<T> controlVector_;
};

}  // namespace knotfit
