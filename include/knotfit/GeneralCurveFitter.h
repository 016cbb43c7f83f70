#pragma once

#include <knotfit/Export.h>
#include <knotfit/FitCallback.h>

namespace knotfit {

/// Fits a B-spline curve to points of any dimension.
class KNOTFIT_EXPORT GeneralCurveFitter {
 public:
  /// Every point has `dimension` coordinates.
  explicit GeneralCurveFitter(unsigned dimension);
  GeneralCurveFitter(const GeneralCurveFitter& other);
  GeneralCurveFitter& operator=(const GeneralCurveFitter& other);
  ~GeneralCurveFitter();

#include <knotfit/CurveFitterMembers.h>

  /// The dimension given to the constructor.
  unsigned Dim() const;

 private:
  class KNOTFIT_NO_EXPORT GCFImpl;
  GCFImpl* impl_;
  PMT parametrization_ = KeepParameters;
  SMF smoothness_ = NoSmoothness;
};

}  // namespace knotfit
