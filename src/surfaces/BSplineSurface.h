#pragma once

#include <array>
#include <memory>
#include <vector>

#include "basis/BSplineBase.h"
#include "basis/ControlPlan.h"
#include "basis/KnotVector.h"
#include "geometry/AffinSpace.h"
#include "surfaces/SurfaceEvaluator.h"
#include "surfaces/VertexSurface.h"

namespace knotfit {

/// A tensor-product B-spline surface over Point<3> or AffinSpace<3>. Its net has one element for
/// each pair of basis functions; a closed direction stores one period, without overlap.
template <class T>
class BSplineSurface final : public VertexSurface<T> {
 public:
  /// The empty surface.
  BSplineSurface() = default;

  /// Fatal unless the net fits the knots and degrees.
  BSplineSurface(int degreeU, int degreeV, const KnotVector& knotsU, const KnotVector& knotsV,
                 ControlNet<T> net);

  BSplineSurface(const BSplineSurface& other);
  BSplineSurface& operator=(const BSplineSurface& other);
  void swap(BSplineSurface& other);

  const char* GetClassName() const override { return "BSplineSurface"; }
  std::unique_ptr<BaseObject> Clone() const override;
  void Clear() override;

  /// Reads what Output writes. A failed read, or a net that does not fit, changes nothing.
  std::istream& Input(std::istream& in) override;

  const BSplineBase& GetBase(Direction direction) const override { return bases_[direction]; }
  KnotProxy GetKnotProxy(Direction direction) override;
  int GetDegree(Direction direction) const { return bases_[direction].GetDegree(); }
  int GetDegreeU() const { return GetDegree(kU); }
  int GetDegreeV() const { return GetDegree(kV); }
  const KnotVector& GetKnotVector(Direction direction) const {
    return bases_[direction].GetKnotVector();
  }
  const KnotVector& GetKnotVectorU() const { return GetKnotVector(kU); }
  const KnotVector& GetKnotVectorV() const { return GetKnotVector(kV); }

  using ParamSurface<T>::Eval;
  T Eval(double u, double v) const override;
  T EvalOnSides(ParameterPair uv, Surface::Sides sides, unsigned order,
                SurfaceDerivatives& rows) const override;
  unsigned GetEvalOrder() const override { return evaluator_.Order(); }
  int GetContinuity(Direction direction) const override { return evaluator_.Continuity(direction); }

  /// Releases the storage of evaluation, and with it any derivatives handed out.
  void FreeBuffers();

  /// Inserts up to `count` copies of the knot `t` without changing the shape. Copies beyond a
  /// multiplicity of degree + 1 are passed over, and so is a `t` outside an open domain.
  void InsertKnot(Direction direction, double t, unsigned count);
  void InsertKnotU(double t, unsigned count) { InsertKnot(kU, t, count); }
  void InsertKnotV(double t, unsigned count) { InsertKnot(kV, t, count); }

  /// A closed direction refuses, through Notify, bounds so many periods away that periods times
  /// control points pass a quarter of INT_MAX, and the surface stays as it is.
  void Restrict(Direction direction, double a, double b) override;
  void Reverse(Direction direction) override;

  bool InvertPointNet(double& sum, ControlNet<T>& net) const override;

 private:
  void Apply(Direction direction, const ControlPlan& plan);

  std::array<BSplineBase, 2> bases_;
  mutable SurfaceEvaluator<T> evaluator_;
};

}  // namespace knotfit
