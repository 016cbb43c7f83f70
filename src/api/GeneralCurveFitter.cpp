#include "knotfit/GeneralCurveFitter.h"

#include "api/CurveFitterImpl.h"

namespace knotfit {

class GeneralCurveFitter::GCFImpl final : public CurveFitterImpl<Point<0>> {
 public:
  using CurveFitterImpl::CurveFitterImpl;
};

GeneralCurveFitter::GeneralCurveFitter(unsigned dimension)
    : impl_(Create<GCFImpl>("GeneralCurveFitter", dimension)) {}

unsigned GeneralCurveFitter::Dim() const { return impl_->Dimension(); }

#define KNOTFIT_FITTER GeneralCurveFitter
#define KNOTFIT_FITTER_IMPL GCFImpl
#include "api/CurveFitterMembers.inc"

}  // namespace knotfit
