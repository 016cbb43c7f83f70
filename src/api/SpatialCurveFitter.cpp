#include "knotfit/SpatialCurveFitter.h"

#include "api/CurveFitterImpl.h"

namespace knotfit {

class SpatialCurveFitter::SCFImpl final : public CurveFitterImpl<Point<3>> {};

SpatialCurveFitter::SpatialCurveFitter() : impl_(Create<SCFImpl>("SpatialCurveFitter")) {}

void SpatialCurveFitter::SetStartTangent(const double* direction) {
  SetEndCondition(impl_, SCFImpl::kStartTangent, direction);
}
void SpatialCurveFitter::SetEndTangent(const double* direction) {
  SetEndCondition(impl_, SCFImpl::kEndTangent, direction);
}
void SpatialCurveFitter::SetStartCurvature(const double* curvature) {
  SetEndCondition(impl_, SCFImpl::kStartCurvature, curvature);
}
void SpatialCurveFitter::SetEndCurvature(const double* curvature) {
  SetEndCondition(impl_, SCFImpl::kEndCurvature, curvature);
}
void SpatialCurveFitter::SetStartTangentPlane(const double* normal) {
  SetEndCondition(impl_, SCFImpl::kStartTangentPlane, normal);
}
void SpatialCurveFitter::SetEndTangentPlane(const double* normal) {
  SetEndCondition(impl_, SCFImpl::kEndTangentPlane, normal);
}

#define KNOTFIT_FITTER SpatialCurveFitter
#define KNOTFIT_FITTER_IMPL SCFImpl
#include "api/CurveFitterMembers.inc"

}  // namespace knotfit
