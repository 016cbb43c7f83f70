#pragma once

#include <array>
#include <type_traits>
#include <vector>

#include "basis/BSplineBase.h"
#include "basis/DeBoor.h"
#include "geometry/Point.h"
#include "surfaces/ControlNet.h"
#include "surfaces/SurfaceDerivatives.h"
#include "surfaces/SurfaceDomain.h"

namespace knotfit {

/// De Boor's algorithm over a control net, with its storage and its last result.
/// Once it has seen the degrees and the order it allocates nothing.
template <class T>
class SurfaceEvaluator {
 public:
  using Bases = std::array<BSplineBase, 2>;

  /// Computes the value alone; an automatic side takes the piece below a knot.
  void EvalPoint(const Bases& bases, const ControlNet<T>& net, ParameterPair uv,
                 Surface::Sides sides);

  /// Computes the value and derivatives; an automatic side takes the piece above a knot.
  void EvalDerivatives(const Bases& bases, const ControlNet<T>& net, ParameterPair uv,
                       Surface::Sides sides, unsigned order);

  /// Whether the last result answers this request, provided that the surface has not changed.
  bool Holds(ParameterPair uv, Surface::Sides sides, unsigned order) const {
    return uv == uv_ && sides == sides_ && RowsFor(order) <= rowCount_;
  }

  const T& Value() const { return value_; }
  SurfaceDerivatives Derivatives() const { return SurfaceDerivatives(derivatives_.data()); }
  unsigned Order() const { return std::min(rowCount_, degrees_[kU] + degrees_[kV]); }
  int Continuity(Direction direction) const { return continuity_[direction]; }

 private:
  using Counts = std::array<int, 2>;

  int RowsFor(unsigned order) const {
    const int most = std::max(degrees_[kU] + degrees_[kV], SurfaceDerivatives::kAssuredOrder);
    return static_cast<int>(std::min(order, static_cast<unsigned>(most)));
  }

  void Begin(const Bases& bases, ParameterPair uv, Surface::Sides sides, unsigned order);
  bool Locate(const Bases& bases, std::array<bool, 2> fromLeft);
  void Compute(const ControlNet<T>& net, Direction first, Counts slots);
  void Gather(const ControlNet<T>& net, Direction first, Counts slots);
  void FindOffsets(const ControlNet<T>& net, Counts slots);
  void Sum(const ControlNet<T>& net, Counts slots) requires std::is_same_v<T, Point<3>>;
  void FindFactors(Direction direction, int count);

  std::array<DeBoor, 2> schemes_;
  std::array<std::vector<int>, 2> offsets_;     // of the slots' rows and columns within the net
  std::vector<T> grid_;                         // one line for each slot of the first direction
  std::array<std::vector<double>, 2> factors_;  // of the slots, for a value that is a sum
  std::vector<double> weights_;                 // of a scheme, in the order that it runs them
  Counts degrees_{};

  ParameterPair uv_{};
  Surface::Sides sides_{};
  Counts continuity_ = {-1, -1};
  int rowCount_ = 0;
  T value_{};
  std::vector<Vector<3>> derivatives_;
};

}  // namespace knotfit
