#pragma once

#include "fitting/DeviationTally.h"
#include "fitting/ParameterNeighbours.h"
#include "surfacefit/BSSF_Functional.h"

namespace knotfit {

/// The data term: the squared distances, and angles, between the samples and the surface.
class BSSF_FN_LsqDistance : public BSSF_Functional {
 public:
  BSSF_FN_LsqDistance() : BSSF_Functional(kDataTerm, 1.0) {}

  /// In degrees. From a right angle on, a tangent plane no longer bounds the direction of the
  /// surface: an angular tolerance so large admits every normal and weighs no tangent row.
  static constexpr double kRightAngle = 90.0;

  /// Each sample pulls the surface to its point with the weight 1 / tolerance; once there is a
  /// fitted surface, a normal sample also pulls the derivatives into its tangent plane. The row of
  /// a control point is the mean over the samples that reach it, so the matrix is not symmetric.
  bool SetupSystem(BSSF_Data& data) override;

  /// Stores every record's deviations, each group's counts, and the data's largest deviation and
  /// error, which is also returned. In the fitting stage it chooses the outliers afresh.
  double Evaluate(BSSF_Data& data, bool correct) override;

  /// The weight of a tangent row of a normal sample whose target tangent has `length`, in a group
  /// of `tolerance` and `angularTolerance` (degrees); 0 when the row is left out: from a right
  /// angle on, or for a target of no length. The residual S_u - t_u is measured as an angle, over
  /// `length` times the tangent of the angular tolerance, and enters as a position does over its
  /// tolerance, so that the balance of tangents and positions does not change with the scale of
  /// the parameters.
  static double TangentWeight(double tolerance, double angularTolerance, double length);

 private:
  DeviationTally tally_;
  ParameterNeighbours neighbours_;      ///< Of the group that the tally judges.
  ParameterNeighbours lineNeighbours_;  ///< Of the records of every group, for their lines.
};

}  // namespace knotfit
