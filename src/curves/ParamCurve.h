#pragma once

#include <span>
#include <type_traits>
#include <vector>

#include "basis/BaseFunctions.h"
#include "basis/Integrate1D.h"
#include "basis/ParameterDomain.h"
#include "curves/Curve.h"
#include "geometry/Octree.h"
#include "geometry/Point.h"
#include "geometry/Vector.h"

namespace knotfit {

/// Whether InvertPoint may move the parameter. Only this one bit of a mode counts.
enum InversionMode : int { kKeepParameter = 0, kImproveParameter = 1 };

/// A curve over one parameter, with values of type `T`: Point<N> or AffinSpace<N>.
/// Over flats all derivatives and lengths are zero, and there is no inversion.
template <class T>
class ParamCurve : public Curve {
 public:
  using Derivative = Vector<T::kDim>;
  static constexpr bool kOverPoints = std::is_same_v<T, Point<T::kDim>>;

  /// So many derivatives can always be read; those above the degree are zero.
  static constexpr int kMinDerivatives = 3;

  /// A view into the cache of a curve, good until its next evaluation or change.
  struct Evaluation {
    const T& value;
    const Derivative* derivatives;  ///< The first derivative first.
  };

  /// Takes the side and the sample count. Derived curves take all of a curve of their own class.
  virtual ParamCurve& operator=(const ParamCurve& other);

  virtual int Dim() const { return T::kDim; }
  virtual bool IsEmpty() const = 0;
  virtual void Clear() = 0;

  // The domain.

  virtual ParameterDomain GetDomain() const = 0;
  double GetMin() const { return GetDomain().min; }
  double GetMax() const { return GetDomain().max; }
  bool GetClosed() const { return GetDomain().closed; }
  bool IsOpen() const { return !GetClosed(); }

  /// Closed with an overlap element, so that one period may be a translate of the one before.
  /// An ordinary closed curve is IsClosedNotPeriodic().
  virtual bool IsPeriodic() const { return false; }
  bool IsClosedNotPeriodic() const { return GetClosed() && !IsPeriodic(); }

  /// See ParameterDomain::Wrap.
  void Wrap(double& t) const { t = GetDomain().Wrap(t); }

  // Changes that keep the shape.

  /// Becomes the open curve over [a, b]; b < a also reverses it. An open curve is continued by its
  /// end pieces where the interval leaves the domain.
  virtual ParamCurve& Restrict(double a, double b) = 0;

  /// Maps the first knot to `a` and the last to `b`. b <= a reverses the curve and maps onto the
  /// mirror image of that interval about the centre of the old domain. A bound that is not finite
  /// changes nothing.
  virtual ParamCurve& SetDomain(double a, double b) = 0;

  virtual ParamCurve& Reverse() = 0;

  // Evaluation. Outside an open domain, and for a parameter that is not finite, the value is the
  // origin and all derivatives are zero. The last result is cached.

  /// The limit that evaluation takes at a knot inside the domain.
  Side GetSide() const { return side_; }
  void SetSide(Side side) {
    side_ = side;
    InvalidateEvaluation();
  }

  T Eval(double t) const { return Evaluate(t, 0, side_).value; }

  /// Also gives the derivatives up to `order`, as in Evaluation.
  T Eval(double t, unsigned order, const Derivative*& derivatives) const {
    const Evaluation result = Evaluate(t, order, side_);
    derivatives = result.derivatives;
    return result.value;
  }

  /// The form for inner loops: it copies nothing, so it does not allocate in any dimension.
  virtual Evaluation Evaluate(double t, unsigned order, Side side = Side::kAutomatic) const = 0;

  /// The order that the cache holds, at most the degree.
  virtual unsigned GetEvalOrder() const = 0;

  /// Zero where the first derivative is.
  Derivative UnitTangent(double t) const;

  /// The length between two parameters in either order, cut to an open domain, by a Gauss rule.
  virtual double ArcLength(double a, double b) const;
  double ArcLength() const { return ArcLength(GetMin(), GetMax()); }

  /// Appends ascending parameters between `a` and `b` for drawing the curve. This general form
  /// takes twenty even ones within the domain, whatever the tolerance.
  virtual void SampleParameters(std::vector<double>& parameters, double a, double b,
                                double tolerance) const;

  // Inversion, over points only.

  /// Wraps `t` into the domain, with kImproveParameter moves it towards the nearest curve point,
  /// and returns the distance from `point` to the curve at that `t`. It is never farther than the
  /// start. Gives NaN for a curve without pieces and for a start that cannot be wrapped.
  double InvertPoint(double& t, const T& point, int mode) const;
  /// The same on the curve's `domain`, GetDomain(), which a caller that inverts many points takes
  /// once.
  double InvertPoint(double& t, const T& point, int mode, const ParameterDomain& domain) const;

  /// Sets `t` to the parameter of the sample nearest to `point`; with `useGiven`, only if that is
  /// nearer than `t` itself. Returns false, and leaves `t`, when there are no samples.
  bool FindStartParameter(double& t, const T& point, bool useGiven) const;

  /// Lays at least `count` samples for FindStartParameter, unless they are there already.
  /// Returns whether there are any.
  bool SampleForInversion(int count) const;
  int GetInversionSampleCount() const { return inversionSampleCount_; }

 protected:
  ParamCurve() = default;

  /// A copy starts with the default sample count.
  ParamCurve(const ParamCurve& other) : Curve(other), side_(other.side_) {}
  void swap(ParamCurve& other);

  /// At least `count` parameters, close enough together to tell the curve's branches apart.
  virtual std::vector<double> InversionParameters(int count) const = 0;

  /// The square of a length that is typical of the whole curve, against which a projection judges
  /// an offset as negligible: the largest squared distance of a control point from the first.
  virtual double SquaredControlPointReach() const = 0;
  /// SquaredControlPointReach(), measured once for the curve as it is.
  double SquaredReach() const;

  /// Orders the bounds and cuts them to an open domain. They have crossed if nothing is left.
  void OrderBounds(double& a, double& b) const;

  /// The length over the interval of a quadrature rule.
  double Integrate(std::span<const QuadraturePoint> rule) const;

 private:
  Side side_ = Side::kAutomatic;
  mutable int inversionSampleCount_ = 25;
  mutable double squaredReach_ = 0.0;  ///< SquaredControlPointReach(), under kReachValid
  mutable Octree<T::kDim> samples_;
};

}  // namespace knotfit
