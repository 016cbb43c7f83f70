#pragma once

#include <utility>

#include "basis/BSplineBase.h"
#include "curves/KnotProxy.h"
#include "surfaces/ControlNet.h"
#include "surfaces/ParamSurface.h"

namespace knotfit {

/// A surface given by a control net and a basis in each direction.
template <class T>
class VertexSurface : public ParamSurface<T> {
 public:
  const ControlNet<T>& GetControlNet() const { return net_; }

  /// For writing elements; the dimensions must stay. Whoever keeps the reference across an
  /// evaluation must call InvalidateCaches() after writing again.
  ControlNet<T>& EditControlNet() {
    this->InvalidateCaches();
    return net_;
  }

  /// A view of row `i` whose assignment tells this surface of the change.
  FixContainerProxy<T> GetControlRow(int i) { return net_.Row(i, this); }

  virtual const BSplineBase& GetBase(Direction direction) const = 0;
  const BSplineBase& GetBaseU() const { return GetBase(kU); }
  const BSplineBase& GetBaseV() const { return GetBase(kV); }

  virtual KnotProxy GetKnotProxy(Direction direction) = 0;
  KnotProxy GetKnotProxyU() { return GetKnotProxy(kU); }
  KnotProxy GetKnotProxyV() { return GetKnotProxy(kV); }

  /// The degree minus the knot multiplicity at the last evaluation; -1 outside the domain.
  virtual int GetContinuity(Direction direction) const = 0;
  int GetContinuityU() const { return GetContinuity(kU); }
  int GetContinuityV() const { return GetContinuity(kV); }

  /// Projects the control points onto the surface and returns whether their parameters form a grid
  /// without folds. `sum` receives the sum of their distances, and `net` a copy of the control net
  /// in which the first coordinate of every element near a fold is UndefinedValue.
  virtual bool InvertPointNet(double& sum, ControlNet<T>& net) const = 0;

  bool IsEmpty() const override { return net_.dim(kU) == 0; }
  void Clear() override { EditControlNet().Clear(); }

  using ParamSurface<T>::GetDomain;
  ParameterDomain GetDomain(Direction direction) const override;
  void SetDomain(Direction direction, double a, double b) override;

  /// Writes the u basis, the v basis and the net.
  std::ostream& Output(std::ostream& out) const override;

  /// Reads a net alone, which must fit the bases. A failed read changes nothing.
  std::istream& Input(std::istream& in) override;

 protected:
  VertexSurface() = default;
  explicit VertexSurface(ControlNet<T> net) : net_(std::move(net)) {}
  VertexSurface(const VertexSurface&) = default;
  VertexSurface& operator=(const VertexSurface& other);

  static bool Fits(const ControlNet<T>& net, const BSplineBase& baseU, const BSplineBase& baseV) {
    return net.dim(kU) == baseU.GetNrBaseFunctions() && net.dim(kV) == baseV.GetNrBaseFunctions();
  }

  /// Takes over a net from `in` if it fits these bases, and fails the stream if not.
  bool ReadNet(std::istream& in, const BSplineBase& baseU, const BSplineBase& baseV);

 private:
  ControlNet<T> net_;
};

}  // namespace knotfit
