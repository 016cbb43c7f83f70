#pragma once

#include <array>
#include <vector>

#include "basis/BSplineBase.h"
#include "fitting/HoldingSites.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;

/// Where the records of the groups not ignored lie as a fitting stage begins, by slot: in each
/// direction the offset of the record's parameter, wrapped or clamped into the domain, from the
/// domain's start. Single precision tells the rows of points apart as well as the parameters do,
/// at half their memory, and a copy needs no more work than that.
std::vector<std::array<float, 2>> StartPlaces(const BSSF_Data& data);

/// How firmly the rows of points hold the spans that a knot leaves, strongest first.
enum class HoldLevel {
  kFirm,       ///< each half of every span holds a row (a row at the exact middle the first alone)
  kLoose,      ///< every span holds a record, and an open direction's end span a second row
  kAnyRecord,  ///< every span holds a record
};

/// Where the rows of points can hold a knot: the test that every knot inserter puts each of its
/// proposals to before it takes it.
///
/// A direction's rows of points are found where the fitting stage began: the records' parameters
/// then (`BSSF_Data::StartParameters`, or where they are now while no correction has moved them)
/// form runs that lie no further apart than half the mean step between all of them. Each run is a
/// row, at the mean of its records' parameters as they are at the insertion, so that however the
/// corrections spread a row's records it counts once, where they have moved it; a row whose
/// records they have parted by more than half the mean step between the rows, as onto two arms of
/// a fold, counts as its parts. The spans are those of nonzero length in the direction's domain;
/// what each level asks of them is in `HoldLevel`. At an open end only the end control points act
/// on the row that lies there, and no span beyond holds the rest of the end span: one without a
/// second row leaves the surface between the end row and the next to the control points, and it
/// bulges there. Without a smoothness term the direction may then have no more control points
/// than rows, or, at the looser levels, than records.
/// The records are the active ones of the groups not ignored, their parameters wrapped into a
/// closed domain, whose end counts as its start, and clamped into an open one.
class KnotHold {
 public:
  /// Takes the records' parameters and the knots of `data` as they are; `data` must outlive it
  /// unchanged.
  explicit KnotHold(const BSSF_Data& data);

  /// Whether the knots of `direction` with `taken` and then `knot` inserted are held at `level`.
  /// A knot that adds no control point is held, since it changes nothing.
  bool operator()(Direction direction, const std::vector<double>& taken, double knot,
                  HoldLevel level) const;

 private:
  std::array<HoldingSites, 2> rows_;     // the firm hold's sites
  std::array<HoldingSites, 2> records_;  // the looser holds': every record's parameter
  std::array<const BSplineBase*, 2> bases_;
  bool bounded_ = true;
};

}  // namespace knotfit
