#include "knotfit/PlanarCurveFitter.h"

#include "api/CurveFitterImpl.h"

namespace knotfit {

class PlanarCurveFitter::PCFImpl final : public CurveFitterImpl<Point<2>> {};

PlanarCurveFitter::PlanarCurveFitter() : impl_(Create<PCFImpl>("PlanarCurveFitter")) {}

void PlanarCurveFitter::SetStartTangent(const double* direction) {
  SetEndCondition(impl_, PCFImpl::kStartTangent, direction);
}
void PlanarCurveFitter::SetEndTangent(const double* direction) {
  SetEndCondition(impl_, PCFImpl::kEndTangent, direction);
}
void PlanarCurveFitter::SetStartCurvature(const double* curvature) {
  SetEndCondition(impl_, PCFImpl::kStartCurvature, curvature);
}
void PlanarCurveFitter::SetEndCurvature(const double* curvature) {
  SetEndCondition(impl_, PCFImpl::kEndCurvature, curvature);
}

#define KNOTFIT_FITTER PlanarCurveFitter
#define KNOTFIT_FITTER_IMPL PCFImpl
#include "api/CurveFitterMembers.inc"

}  // namespace knotfit
