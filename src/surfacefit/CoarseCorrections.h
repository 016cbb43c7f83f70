#pragma once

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
/// kSlide of an open direction's domain. A refinement that does not come much nearer shows that the
/// parameters, not the knots, keep the surface far; a record whose foot lies that far off lies
/// elsewhere than it started, as on the wrong arm of a fold. Either ends the hold for the stage, as
/// does the first surface nearer than kFarShare. Round a closed direction no edge gathers the
/// records, and there the first corrections close the seam of parameters whose range was taken as
/// the period: they always stand.
class CoarseCorrections {
 public:
  static constexpr double kFarShare = 60.0;  // percent
  static constexpr double kProgress = 2.0;
  static constexpr double kSlide = 0.05;

  /// Starts a fitting stage: holding if it inserts knots.
  void Begin(bool insertsKnots) {
    holding_ = insertsKnots;
    lastDeviation_ = -1.0;
  }

  /// After a solve whose corrections `data.ParameterCorrections` holds, with `percentage` that of
  /// the group most beyond tolerance: sets the corrections along the open directions back to the
  /// records' parameters while the hold lasts. Returns whether it did.
  bool Hold(BSSF_Data& data, double percentage);

 private:
  /// Whether the hold lasts on the surface just measured.
  bool Lasts(const BSSF_Data& data, double percentage) const;

  bool holding_ = false;
  double lastDeviation_ = -1.0;  ///< The largest deviation when it last held; negative before.
};

}  // namespace knotfit
