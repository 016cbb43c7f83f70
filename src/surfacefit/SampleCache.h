#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Vector.h"
#include "surfaces/BSplineSurface.h"
#include "surfaces/ControlNet.h"
#include "surfaces/ParamNormal.h"

namespace knotfit {

class BSSF_Data;

/// What one solve needs of every sample more than once, while knots and parameters stand still.
/// Samples are named by slot: their place among the records of the groups that are not ignored,
/// the point groups first.
class SampleCache {
 public:
  /// The degree + 1 basis functions of one direction from `first` on, those that vanish at the
  /// parameter included. In a closed direction the window may run past the last function, on to
  /// the first ones: control point indices are taken modulo the count.
  struct Window {
    int first;
    const double* values;
  };

  /// The fitted surface's derivative, projected into the plane that a measured normal defines.
  struct Tangent {
    Vector<3> target;
    double length = 0.0;  ///< 0 when there is no tangent to aim at.
  };

  /// A parameter beyond the domain is wrapped into it or, in an open direction, clamped. No
  /// tangent is aimed at until AimTangents().
  explicit SampleCache(const BSSF_Data& data);

  std::size_t Size() const { return first_.size(); }
  bool IsNormalSample(std::size_t slot) const { return slot >= nrPoints_; }
  /// Degree + 1: the number of values of a window.
  int Order(Direction d) const { return orders_[d]; }

  /// False if the parameter had to be clamped.
  bool IsInDomain(std::size_t slot) const { return inDomain_[slot] != 0; }

  Window WindowOf(std::size_t slot, Direction d) const {
    return {first_[slot][d], values_[d].data() + slot * orders_[d]};
  }

  /// For a normal sample: the first derivatives of the window's functions.
  const double* SlopesOf(std::size_t slot, Direction d) const {
    return slopes_[d].data() + (slot - nrPoints_) * orders_[d];
  }

  /// For a normal sample, after AimTangents().
  const Tangent& TangentOf(std::size_t slot, Direction d) const {
    return tangents_[slot - nrPoints_][d];
  }

  /// Projects the derivatives of `surface` at the normal samples into their tangent planes. A
  /// surface without a net aims at nothing.
  void AimTangents(const BSSF_Data& data, const BSplineSurface<Point<3>>& surface);

  /// The point at a sample's parameters of the surface with this net and the windows' knots.
  Point<3> PointOn(const ControlNet<Point<3>>& net, std::size_t slot) const;

  /// For a normal sample: the unit normal there of the same surface; zero where it has none.
  Vector<3> NormalOn(const ControlNet<Point<3>>& net, std::size_t slot) const;

  /// Whether the windows belong to this surface's degrees and knots.
  bool IsOver(const BSplineSurface<Point<3>>& surface) const;

 private:
  std::array<Vector<3>, 2> DerivativesOn(const ControlNet<Point<3>>& net, std::size_t slot) const;

  std::size_t nrPoints_ = 0;
  std::array<int, 2> orders_{};
  std::array<std::vector<double>, 2> knots_;  // of the windows, to recognise a surface over them
  std::vector<char> inDomain_;
  std::vector<std::array<int, 2>> first_;
  std::array<std::vector<double>, 2> values_;
  std::array<std::vector<double>, 2> slopes_;
  std::vector<std::array<Tangent, 2>> tangents_;
};

}  // namespace knotfit
