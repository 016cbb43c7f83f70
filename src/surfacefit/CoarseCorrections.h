#pragma once

#include <vector>

#include "geometry/Point.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {

/// Which parameter corrections the first, coarse surfaces of a fitting stage may make.
///
/// A surface far from its records runs where its few control points let it, and a record's foot on
/// it tells more of that surface's own pace along an open direction than of where the record
/// belongs. On a part tube the first surface, one span each way, moves the records by a few
/// hundredths of the arc towards where its cubic runs slowly, and every finer surface after it then
/// spends knots on undoing that: from their start parameters the records reach tolerance on about
/// as many control points as uniform knots need, from the corrected ones on twice as many.
///
/// So, from the start of a stage that inserts knots, the records keep their parameters along each
/// open direction while the surface is that far from them (more than kFarShare percent of some
/// group beyond tolerance), as long as each refinement brings it much nearer by knots alone (its
/// largest deviation falls by at least kProgress) and no correction moves a record by more than
/// kSlide of an open direction's domain. A record whose foot lies that far off lies elsewhere than
/// it started, as on the wrong arm of a fold: the corrections stand from then on. So they do from
/// the first surface nearer than kFarShare. A refinement that does not come much nearer shows that
/// the knots were not what kept the surface far: the deferral is undone, and the records take the
/// corrections of the surface before, which they were kept from. Round a closed direction no edge
/// gathers the records, and there the first corrections close the seam of parameters whose range
/// was taken as the period: they always stand.
class CoarseCorrections {
 public:
  static constexpr double kFarShare = 60.0;  // percent
  static constexpr double kProgress = 2.0;
  static constexpr double kSlide = 0.05;

  enum Outcome {
    kStands,    ///< The corrections stand as measured.
    kDeferred,  ///< The open directions' corrections were set back to the records' parameters.
    kUndone,    ///< The corrections are those of the surface before, which were deferred.
  };

  /// Starts a fitting stage: deferring if it inserts knots.
  void Begin(bool insertsKnots);

  /// After a solve whose corrections `data.ParameterCorrections` holds, with `percentage` that of
  /// the group most beyond tolerance: sets the corrections as the deferral has them. The
  /// corrections deferred are first stretched onto the edges (StretchOntoEdges), as they would have
  /// been.
  Outcome Defer(BSSF_Data& data, double percentage);

  /// Whether the deferral still lasts: a solve now may be undone.
  bool Deferring() const { return deferring_; }

  /// Where the last measure deferred the corrections, swaps the records' parameters with the feet
  /// that it kept them from; a second call swaps them back. Knots are chosen with the records at
  /// their feet, where their deviations were measured, as they would be without the deferral.
  /// Returns whether it swapped.
  bool SwapFeet(BSSF_Data& data);

 private:
  enum Verdict { kLasts, kNear, kStalls };
  Verdict Judge(const BSSF_Data& data, double percentage) const;

  bool deferring_ = false;
  bool deferred_ = false;        ///< Whether the last measure deferred the corrections.
  double lastDeviation_ = -1.0;  ///< The largest deviation when it last deferred; negative before.
  std::vector<Point<2>> keptBack_;  ///< The corrections that it last deferred.
};

}  // namespace knotfit
