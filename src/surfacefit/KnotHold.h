#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "basis/BSplineBase.h"
#include "fitting/HoldingSites.h"
#include "fitting/KnotRemovals.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;
class KnotSpans;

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

/// The knots of one direction that a fitting stage inserted, in the order of insertion, each with
/// the strongest level at which its own two spans held as it went in (KnotHold::Around), nothing
/// where they held at none.
using InsertedHolds = std::vector<std::pair<double, std::optional<HoldLevel>>>;

/// Where the rows of points can hold a knot: the test that every knot inserter puts each of its
/// proposals to before it takes it, and that the fitting stage puts the knots it inserted to
/// again after the corrections (Keeps, TakeOutUnheldKnots).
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
  /// A knot that adds no control point is held, since it changes nothing; one that the fitting
  /// stage took out at the same place is not (BSSF_Data::Removals).
  bool operator()(Direction direction, const std::vector<double>& taken, double knot,
                  HoldLevel level) const;

  /// The strongest level at which the two spans of `base`, a basis of `direction`, that meet at
  /// its inner knot `knot` hold, the one that ends there and the one that starts there: what the
  /// knot's own spans keep of the hold that let it in. Nothing where they hold at no level, or
  /// where `knot` is no inner knot of `base`.
  std::optional<HoldLevel> Around(Direction direction, const BSplineBase& base, double knot) const;

  /// Whether the rows still hold the two spans of `base`, a basis of `direction`, that meet at
  /// its inner knot `knot`, each by the sites of the rule that let in the looser of its two knots:
  /// a span of knots that went in firmly must hold a row (a row on a knot holds both of its
  /// spans), one of a knot let in by a looser hold a record, and one of a knot whose spans held
  /// nothing as it went in holds anyway. `inserted` tells how each knot that the stage inserted
  /// went in; the others count as firm. True where `knot` is no inner knot of `base`.
  ///
  /// A span keeps its hold while it holds a site at all, not one in each half: rows near a span's
  /// middle or on a knot cross it under the slightest correction, and knots judged by halves came
  /// out of 63 of 286 fits of the surface corpus, 863 of them, where 20 fits that succeeded
  /// within tolerance between their rows then failed. Judged against the rows alone, also beside
  /// a knot let in by a looser hold, knots came out of 46 fits, chiefly the firm neighbours of such
  /// knots, and a creased panel that fits failed.
  bool Keeps(Direction direction, const BSplineBase& base, double knot,
             const InsertedHolds& inserted) const;

 private:
  // The span that ends at the inner knot `knot` of `base` and the one that starts there.
  static std::optional<std::array<int, 2>> SpansAround(const BSplineBase& base,
                                                       const KnotSpans& spans, double knot);
  // Whether span `span` of `spans`, the spans of `base`, holds at `level`.
  bool Holds(Direction direction, const BSplineBase& base, const KnotSpans& spans, int span,
             HoldLevel level) const;

  std::array<HoldingSites, 2> rows_;     // the firm hold's sites
  std::array<HoldingSites, 2> records_;  // the looser holds': every record's parameter
  std::array<const BSplineBase*, 2> bases_;
  const std::array<KnotRemovals, 2>* removals_ = nullptr;
  bool bounded_ = true;
};

}  // namespace knotfit
