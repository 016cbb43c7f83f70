#pragma once

#include <vector>

#include "basis/BSplineBase.h"
#include "basis/ParameterDomain.h"

namespace knotfit {

/// How firmly the records of a fit hold each basis function of a curve: by the largest value the
/// function takes at a record's parameter. A function that no record reaches beyond the tails of
/// its support leaves its control point free, and the solve may put it anywhere: between two
/// records, the curve then runs far off.
///
/// One rule decides where a knot may go and whether it may stay: a knot keeps the hold where every
/// basis function that it changes takes real weight at some record, or, where the records held the
/// functions it replaces less, no less than they did (Keeps). The knot inserter puts no knot that
/// fails it; the fitting stage takes out the knots that fail it once corrections have moved the
/// records.
class BasisHold {
 public:
  /// A function holds with real weight where a record gives it at least this value. A record
  /// anywhere in the two middle spans of a cubic function on even knots gives it 1/6 or more.
  static constexpr double kRealWeight = 0.1;

  /// Takes the records' parameters in any order; NaN ones hold nothing. On a closed basis they may
  /// lie in any period.
  explicit BasisHold(std::vector<double> sites);

  /// How firmly sites handed in one at a time, in any order, hold each basis function of `base`.
  /// Where every function keeps real weight no knot loses the hold, and a caller that learns so
  /// need neither keep nor sort its sites. NaN sites hold nothing; on a closed basis they may lie
  /// in any period.
  class PeakTally {
   public:
    explicit PeakTally(const BSplineBase& base);
    void Add(double t);
    /// For each function, the largest value it takes at the sites where that is below
    /// kRealWeight, and some value of at least kRealWeight where it is not: a site whose
    /// functions all hold already is passed over. A function that reaches beyond an open domain,
    /// as on knots that are not clamped, is held there by nothing the fit knows of, and counts as
    /// held: infinity.
    const std::vector<double>& Peaks() const { return peaks_; }
    /// Whether every function takes at least kRealWeight at some site.
    bool AllReal() const { return unheld_ == 0; }

   private:
    const BSplineBase& base_;
    ParameterDomain domain_;
    std::vector<double> peaks_;
    std::vector<double> values_;
    int unheld_ = 0;  // the functions below real weight
    // A knot span, open at both ends, whose functions all hold: its sites change nothing.
    double heldFrom_ = 0.0;
    double heldTo_ = 0.0;
  };

  /// The least of the peaks of the functions of `base` that do not vanish just above `knot`: those
  /// that a knot there changes. Only the sites inside their supports are evaluated.
  double Weakest(const BSplineBase& base, double knot) const;

  /// Whether `knot`, inserted once into the knots of `without`, keeps the hold.
  bool Keeps(const BSplineBase& without, double knot) const;
  /// The same where the caller has the basis `with` the knot inserted already.
  bool Keeps(const BSplineBase& without, const BSplineBase& with, double knot) const;

 private:
  std::vector<double> sites_;  // sorted, NaNs dropped; each use wraps them into its basis's domain
  // Room for one evaluation and the peaks of its functions, kept so that the knots weighed one
  // after another allocate nothing.
  mutable std::vector<double> values_;
  mutable std::vector<double> peaks_;
};

}  // namespace knotfit
