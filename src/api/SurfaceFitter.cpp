#include "knotfit/SurfaceFitter.h"

#include <algorithm>

#include "api/SurfaceFitterImpl.h"
#include "surfacefit/Parametrization.h"

namespace knotfit {

SurfaceFitter::SurfaceFitter() : impl_(Create<SFImpl>("SurfaceFitter")) {}

SurfaceFitter::SurfaceFitter(const SurfaceFitter& other)
    : impl_(Share(other.impl_)), reparametrize_(other.reparametrize_) {}

SurfaceFitter& SurfaceFitter::operator=(const SurfaceFitter& other) {
  Reseat(impl_, other.impl_);
  reparametrize_ = other.reparametrize_;
  return *this;
}

SurfaceFitter::~SurfaceFitter() { Release(impl_); }

// Points

void SurfaceFitter::AddPointGroup(double tolerance, unsigned count, const double* rows) {
  if (count == 0 || !rows) return;
  Change(impl_, [&] { impl_->AddPointGroup(tolerance, count, rows); });
}

void SurfaceFitter::AddNormalGroup(double tolerance, double angularTolerance, unsigned count,
                                   const double* rows) {
  if (count == 0 || !rows) return;
  Change(impl_, [&] { impl_->AddNormalGroup(tolerance, angularTolerance, count, rows); });
}

void SurfaceFitter::AddTriangle(unsigned first, unsigned second, unsigned third) {
  unsigned corners[] = {first, second, third};
  AddTriangle(3, corners);
}

void SurfaceFitter::AddTriangle(unsigned count, unsigned* corners) {
  if (count == 0 || !corners) return;
  Change(impl_, [&] { impl_->AddTriangle(count, corners); });
}

void SurfaceFitter::SetOutlierPercentage(double percentage) {
  Change(impl_, [&] { impl_->OutlierPercentage = percentage; });
}
double SurfaceFitter::GetOutlierPercentage() const { return impl_->OutlierPercentage; }

void SurfaceFitter::SetToleranceMultiplicator(double factor) {
  Change(impl_, [&] { impl_->ToleranceMultiplicator = factor; });
}
double SurfaceFitter::GetToleranceMultiplicator() const { return impl_->ToleranceMultiplicator; }

void SurfaceFitter::SetToleranceLimit(double limit) {
  Change(impl_, [&] { impl_->ToleranceLimit = limit; });
}
double SurfaceFitter::GetToleranceLimit() const { return impl_->ToleranceLimit; }

void SurfaceFitter::SetAngularToleranceLimit(double limit) {
  Change(impl_, [&] { impl_->AngularToleranceLimit = limit; });
}
double SurfaceFitter::GetAngularToleranceLimit() const { return impl_->AngularToleranceLimit; }

// Start parameters

void SurfaceFitter::ParamByBestPlane() {
  Change(impl_, [&] { knotfit::ParamByBestPlane(*impl_); });
}

void SurfaceFitter::ParamByDirection(double x, double y, double z) {
  Change(impl_, [&] { knotfit::ParamByDirection(*impl_, Vector<3>{x, y, z}); });
}

void SurfaceFitter::ParamByBestCylinder() {
  Change(impl_, [&] { knotfit::ParamByBestCylinder(*impl_); });
}

void SurfaceFitter::ParamByCylinder(double ax, double ay, double az, double px, double py,
                                    double pz) {
  Change(impl_, [&] {
    knotfit::ParamByCylinder(*impl_, Vector<3>{ax, ay, az}, Point<3>{px, py, pz});
  });
}

void SurfaceFitter::ParamByRefSurf(unsigned degreeU, unsigned degreeV, unsigned countU,
                                   unsigned countV, const double* data) {
  if (!data) return;
  Change(impl_, [&] { knotfit::ParamByRefSurf(*impl_, degreeU, degreeV, countU, countV, data); });
}

void SurfaceFitter::ParamByCoons() {
  Change(impl_, [&] { impl_->CoonsRequested = true; });
}

void SurfaceFitter::SetOptimizeParameters(bool on) {
  Change(impl_, [&] { impl_->OptimizeParameters = on; });
}
bool SurfaceFitter::GetOptimizeParameters() const { return impl_->OptimizeParameters; }

// The shape of the surface

void SurfaceFitter::SetDegreeU(unsigned degree) {
  Change(impl_, [&] { impl_->SetDegree(kU, degree); });
}
void SurfaceFitter::SetDegreeV(unsigned degree) {
  Change(impl_, [&] { impl_->SetDegree(kV, degree); });
}
unsigned SurfaceFitter::GetDegreeU() const { return impl_->Along(kU).Degree(); }
unsigned SurfaceFitter::GetDegreeV() const { return impl_->Along(kV).Degree(); }

void SurfaceFitter::SetNrCtrlPointsU(unsigned count) {
  Change(impl_, [&] { impl_->SetNrCtrlPoints(kU, count); });
}
void SurfaceFitter::SetNrCtrlPointsV(unsigned count) {
  Change(impl_, [&] { impl_->SetNrCtrlPoints(kV, count); });
}
unsigned SurfaceFitter::GetNrCtrlPointsU() const { return impl_->NrCtrlPoints(kU); }
unsigned SurfaceFitter::GetNrCtrlPointsV() const { return impl_->NrCtrlPoints(kV); }

void SurfaceFitter::SetMaxNrCtrlPointsU(unsigned count) {
  Change(impl_, [&] { impl_->MaxNrCtrlPoints[kU] = count; });
}
void SurfaceFitter::SetMaxNrCtrlPointsV(unsigned count) {
  Change(impl_, [&] { impl_->MaxNrCtrlPoints[kV] = count; });
}
unsigned SurfaceFitter::GetMaxNrCtrlPointsU() const { return impl_->MaxNrCtrlPoints[kU]; }
unsigned SurfaceFitter::GetMaxNrCtrlPointsV() const { return impl_->MaxNrCtrlPoints[kV]; }

void SurfaceFitter::SetKnotVectorU(unsigned count, const double* knots) {
  if (count > 0 && !knots) return;
  Change(impl_, [&] { impl_->SetKnotVector(kU, count, knots); });
}
void SurfaceFitter::SetKnotVectorV(unsigned count, const double* knots) {
  if (count > 0 && !knots) return;
  Change(impl_, [&] { impl_->SetKnotVector(kV, count, knots); });
}

void SurfaceFitter::SetClosedU(bool closed) {
  Change(impl_, [&] { impl_->SetClosed(kU, closed); });
}
void SurfaceFitter::SetClosedV(bool closed) {
  Change(impl_, [&] { impl_->SetClosed(kV, closed); });
}
bool SurfaceFitter::GetClosedU() const { return impl_->Along(kU).Closed(); }
bool SurfaceFitter::GetClosedV() const { return impl_->Along(kV).Closed(); }

void SurfaceFitter::SetEnlargement(double enlargement) {
  Change(impl_, [&] { impl_->SetEnlargement(enlargement); });
}
double SurfaceFitter::GetEnlargement() const { return impl_->GetEnlargement(); }

void SurfaceFitter::SetSmoothnessFunctional(SMF functional) {
  Change(impl_, [&] { impl_->Smoothness = functional; });
}

void SurfaceFitter::SetKnotInsertionStrategy(KIS strategy) {
  Change(impl_, [&] { impl_->Strategy = strategy; });
}

// Boundaries

void SurfaceFitter::SetBoundary(BdId edge, unsigned degree, unsigned count, const double* knots,
                                const double* points, bool closed) {
  Change(impl_, [&] { impl_->Boundaries.SetBoundary(edge, degree, count, knots, points, closed); });
}

void SurfaceFitter::SetBoundaryNormal(BdId edge, unsigned degree, unsigned count,
                                      const double* knots, const double* normals, bool closed) {
  Change(impl_,
         [&] { impl_->Boundaries.SetBoundaryNormal(edge, degree, count, knots, normals, closed); });
}

void SurfaceFitter::SetBoundaryNormalTolerance(double tolerance) {
  Change(impl_, [&] { impl_->NormalTolerance = tolerance; });
}
double SurfaceFitter::GetNormalTolerance() const { return impl_->NormalTolerance; }

void SurfaceFitter::SetNormalToleranceLimit(double limit) {
  Change(impl_, [&] { impl_->NormalToleranceLimit = limit; });
}
double SurfaceFitter::GetNormalToleranceLimit() const { return impl_->NormalToleranceLimit; }

void SurfaceFitter::MergeNormalKnots(bool on) {
  Change(impl_, [&] { impl_->MergeNormalKnots = on; });
}

void SurfaceFitter::Reparametrize(bool on) { reparametrize_ = on; }

// Fitting

void SurfaceFitter::SetCallback(FitCallback callback, void* user) {
  Change(impl_, [&] { impl_->Reporter = {callback, user}; });
}

SurfaceFitter::ErrorId SurfaceFitter::Fit() {
  const bool reparametrize = reparametrize_;
  return RunFit(impl_, FitFailed,
                [reparametrize](SFImpl& impl) { return impl.FitLoop(reparametrize); });
}

// The result

unsigned SurfaceFitter::GetNrKnotsU() const { return impl_->Along(kU).Knots().size(); }
unsigned SurfaceFitter::GetNrKnotsV() const { return impl_->Along(kV).Knots().size(); }

void SurfaceFitter::GetKnotVectorU(double* knots) const {
  if (!knots) return;
  const auto values = impl_->Along(kU).Knots().Values();
  std::copy(values.begin(), values.end(), knots);
}
void SurfaceFitter::GetKnotVectorV(double* knots) const {
  if (!knots) return;
  const auto values = impl_->Along(kV).Knots().Values();
  std::copy(values.begin(), values.end(), knots);
}

void SurfaceFitter::GetControlPoints(double* points) const {
  if (points) impl_->GetControlPoints(points);
}

void SurfaceFitter::GetParameter(unsigned index, double* uv, double* surfacePoint) const {
  impl_->GetParameter(index, uv, surfacePoint);
}

double SurfaceFitter::GetTolerance(unsigned group) const { return impl_->GetTolerance(group); }

double SurfaceFitter::GetAngularTolerance(unsigned group) const {
  return impl_->GetAngularTolerance(group);
}

void SurfaceFitter::InvertPoint(const double* point, double* uv, double* surfacePoint) const {
  impl_->InvertPoint(point, nullptr, uv, surfacePoint);
}

void SurfaceFitter::InvertPoint(const double* point, const double* start, double* uv,
                                double* surfacePoint) const {
  impl_->InvertPoint(point, start, uv, surfacePoint);
}

}  // namespace knotfit
