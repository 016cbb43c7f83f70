#pragma once

#include <span>
#include <vector>

#include "geometry/AffinSpace.h"

namespace knotfit {

/// Which control points are free, fixed, or restricted to a flat, and how their unknowns are
/// numbered: first the free points, coordinate by coordinate, then the restricted ones by rising
/// codimension.
class ControlPointLayout {
 public:
  struct Entry {
    int codimension;  ///< 0 for a free control point, the dimension for a fixed one.
    int index;        ///< Its rank among the free, or its first unknown; 0 if it is fixed.

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  ControlPointLayout() = default;

  /// Unless there are exactly `count` flats, every control point is free. So is one whose flat is
  /// empty, the whole space, of another dimension, or without a finite origin and directions.
  template <int N>
  ControlPointLayout(int dimension, int count, std::span<const AffinSpace<N>> flats);

  /// Whether `flat` holds a control point of `dimension` coordinates to it, rather than leaving it
  /// free as the constructor does for each of the flats above.
  template <int N>
  static bool Holds(const AffinSpace<N>& flat, int dimension);

  /// One entry for each control point.
  const std::vector<Entry>& Entries() const { return entries_; }

  /// Entry 0 is the number of free control points, entry k the first unknown of codimension k, and
  /// the last entry the number of unknowns.
  const std::vector<int>& CodimOffsets() const { return offsets_; }

  /// The free control points if the layout is regular, else the control point of each unknown.
  std::vector<int> UnknownCtrlPoints() const;

  int Dim() const { return static_cast<int>(offsets_.size()) - 1; }
  int Count() const { return static_cast<int>(entries_.size()); }
  int NrFree() const { return offsets_.front(); }
  int NrUnknowns() const { return offsets_.back(); }

  /// Whether every control point is free or fixed.
  bool IsRegular() const { return NrUnknowns() == Dim() * NrFree(); }
  bool IsFree(int point) const { return entries_[point].codimension == 0; }
  bool IsFixed(int point) const { return entries_[point].codimension == Dim(); }

  // The flat of a control point that is not free: an origin and orthonormal directions.
  int NrDirections(int point) const { return Dim() - entries_[point].codimension; }
  std::span<const double> Origin(int point) const { return FrameRow(point, 0); }
  std::span<const double> Direction(int point, int which) const {
    return FrameRow(point, 1 + which);
  }

  /// Moves `position` to the nearest place that the control point may take.
  void Project(int point, std::span<double> position) const;

 private:
  std::span<const double> FrameRow(int point, size_t row) const {
    const size_t dimension = Dim();
    return std::span(frames_[point]).subspan(row * dimension, dimension);
  }
  void NumberUnknowns();

  std::vector<Entry> entries_;
  std::vector<int> offsets_ = {0};
  std::vector<std::vector<double>> frames_;  // origin and directions; empty for a free point
};

}  // namespace knotfit
