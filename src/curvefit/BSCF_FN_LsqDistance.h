#pragma once

#include <memory>
#include <vector>

#include "curvefit/BSCF_Functional.h"
#include "fitting/DeviationTally.h"
#include "fitting/ParameterOrder.h"

namespace knotfit {

/// The distances of the point and tangent records to the curve, each weighted by the reciprocal of
/// its group's tolerance.
///
/// Each control point's equation is divided by the number of records that reach it, so the system
/// is not symmetric. Frame records choose the coupled layout and add nothing.
template <class P>
class BSCF_FN_LsqDistance : public BSCF_Functional<P> {
 public:
  static constexpr int N = P::kDim;

  BSCF_FN_LsqDistance() : BSCF_Functional<P>(BSCF_Functional<P>::kDataTerm, 1.0) {}

  /// Adds the records of kind 2, 4 and 5 of the groups not ignored that lie in the domain, as if
  /// every control point were free; the system places them into the layout of the constraints.
  bool SetupSystem(BSCF_Data<P>& data) override;

  /// Measures every record of the groups not ignored, judges each group against its tolerance and
  /// chooses its outliers (changing kinds only while fitting). With `correct`, measures at the
  /// projections of the points and keeps their parameters in `ParamCorrections`. Returns the sum of
  /// the squared normalised deviations that count.
  double Evaluate(BSCF_Data<P>& data, bool correct) override;

  /// For each control point the number of point and tangent records whose basis values reach it
  /// (`positions`), and of tangent records whose derivatives do (`directions`). Keeps the basis at
  /// every record for the assembly and the measuring that follow.
  void CountRecords(const BSCF_Data<P>& data, std::vector<unsigned>& positions,
                    std::vector<unsigned>& directions);

 private:
  // The basis at one record, kept from counting to assembling and measuring. Samples are named by
  // slot, the record's place among the records of the groups not ignored, the point groups first;
  // so neither needs more to find its values.
  struct Sample {
    int first;
    int nrValues;  // 0 for a record that does not take part
  };
  bool IsTangent(size_t slot) const { return slot >= nrPointSamples_; }
  // Of the degree + 1 values of a sample, and for a tangent record its derivatives behind them.
  size_t OffsetOf(size_t slot) const {
    return (slot + (IsTangent(slot) ? slot - nrPointSamples_ : 0)) * width_;
  }
  const double* ValuesOf(size_t slot) const { return values_.get() + OffsetOf(slot); }

  using Group = PointGroup<N>;
  using PointRecord = typename decltype(Group::Records)::value_type;
  /// Chooses the outliers of the point groups just measured, in `points_`: among the records that
  /// stray from their neighbours in the order of their parameters (ParameterOrder), whatever the
  /// order of the rows, and beside an end of a group from the record of the next group there.
  /// `footOf(record)` gives the curve at a record's parameter.
  template <class FootOf>
  void JudgePointGroups(FootOf footOf);
  /// The same for the one point group of a fit.
  template <class FootOf>
  void JudgeAlone(Group& group, FootOf footOf);

  std::vector<Group*> points_;
  std::vector<ParameterOrder> orders_;
  std::vector<Sample> samples_;
  size_t nrPointSamples_ = 0;
  size_t width_ = 0;
  int spanEnd_ = 0;  // from the first function of a window to the knot that ends its span
  // Not cleared between fits: only the values of a window are read, and its evaluation writes them.
  std::unique_ptr<double[]> values_;
  size_t valuesRoom_ = 0;
  DeviationTally tally_;
};

}  // namespace knotfit
