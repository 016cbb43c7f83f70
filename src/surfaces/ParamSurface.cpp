#include "surfaces/ParamSurface.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Types.h"
#include "geometry/AffinSpace.h"
#include "surfaces/Curvature.h"
#include "surfaces/SurfaceInversion.h"

namespace knotfit {
namespace {

constexpr unsigned kMinSampleCount = 5;

template <class T>
FundamentalForms FormsAt(const ParamSurface<T>& surface, double u, double v) {
  SurfaceDerivatives rows;
  surface.Eval(u, v, 2, rows);
  return FundamentalForms(rows);
}

// Evenly spaced, without the ends of an open domain and without repeating the seam of a closed one.
std::vector<double> SampleParameters(const ParameterDomain& domain, unsigned count) {
  std::vector<double> parameters;
  for (unsigned i = domain.closed ? 0 : 1; i <= count; ++i) {
    const double t = i / (count + 1.0);
    parameters.push_back(domain.min * (1.0 - t) + domain.max * t);
  }
  return parameters;
}

// Runs `project(surface, uv)` on a surface over points. Every point is at distance zero from a
// surface over flats, so there the start is the answer.
template <class T, class Project>
double Invert(const ParamSurface<T>& surface, double& u, double& v, Project project) {
  ParameterPair uv = {u, v};
  double distance = -0.0;
  if constexpr (std::is_same_v<T, Point<3>>) {
    distance = project(surface, uv);
  } else {
    uv = surface.GetDomain().Wrap(uv);
  }
  u = uv[kU];
  v = uv[kV];
  return distance;
}

}  // namespace

template <class T>
ParamSurface<T>& ParamSurface<T>::operator=(const ParamSurface& other) {
  Surface::operator=(other);
  sampleCounts_ = other.sampleCounts_;
  return *this;
}

template <class T>
void ParamSurface<T>::swap(ParamSurface& other) {
  const Sides sides = GetSides();
  SetSides(other.GetSides());
  other.SetSides(sides);
  sampleCounts_.swap(other.sampleCounts_);
  InvalidateCaches();
  other.InvalidateCaches();
}

template <class T>
double ParamSurface<T>::ClipToDomain(double& uNew, double& vNew, double uOld, double vOld) const {
  ParameterPair to = {uNew, vNew};
  const double fraction = GetDomain().Clip(to, {uOld, vOld});
  uNew = to[kU];
  vNew = to[kV];
  return fraction;
}

template <class T>
Vector<3> ParamSurface<T>::Normal(double u, double v) const {
  SurfaceDerivatives rows;
  Eval(u, v, 1, rows);
  return UnitCross(rows[0][0], rows[0][1]);
}

template <class T>
double ParamSurface<T>::GaussCurvature(double u, double v) const {
  return FormsAt(*this, u, v).GaussCurvature();
}

template <class T>
double ParamSurface<T>::MeanCurvature(double u, double v) const {
  return FormsAt(*this, u, v).MeanCurvature();
}

template <class T>
bool ParamSurface<T>::PrincipalCurvatures(double u, double v, double& k1, double& k2) const {
  return FormsAt(*this, u, v).PrincipalCurvatures(k1, k2);
}

template <class T>
bool ParamSurface<T>::PrincipalDirections(double u, double v, double& k1, double& k2, Point<2>& d1,
                                          Point<2>& d2) const {
  return FormsAt(*this, u, v).PrincipalDirections(k1, k2, d1, d2);
}

template <class T>
double ParamSurface<T>::InvertPoint(double& u, double& v, const Point<3>& point, int method,
                                    unsigned maxIterations) const {
  return Invert(*this, u, v, [&](const auto& surface, ParameterPair& uv) {
    return ProjectOntoSurface(surface, uv, point, method, maxIterations);
  });
}

template <class T>
double ParamSurface<T>::InvertPointAlong(double& u, double& v, const Point<3>& point,
                                         const Vector<3>& planeNormal,
                                         unsigned maxIterations) const {
  return Invert(*this, u, v, [&](const auto& surface, ParameterPair& uv) {
    return ProjectOntoSection(surface, uv, point, planeNormal, maxIterations);
  });
}

template <class T>
bool ParamSurface<T>::SampleForInversion(
    unsigned countU, unsigned countV) const requires std::is_same_v<T, Point<3>> {
  // Written out only for points: clang 14 compiles the body of a constrained member for
  // every explicitly instantiated class.
  if constexpr (!std::is_same_v<T, Point<3>>) {
    return false;
  } else {
    if (HasFlag(kSamplesValid)) return true;
    sampleTree_.Clear();
    const auto [domainU, domainV] = GetDomain().along;
    if (domainU.max <= domainU.min || domainV.max <= domainV.min) return false;

    sampleCounts_ = {std::max(countU, kMinSampleCount), std::max(countV, kMinSampleCount)};
    const std::vector<double> parametersV = SampleParameters(domainV, countV);
    for (const double u : SampleParameters(domainU, countU)) {
      for (const double v : parametersV) sampleTree_.Insert(Eval(u, v), {u, v});
    }
    SetFlags(kSamplesValid);
    return true;
  }
}

template <class T>
bool ParamSurface<T>::FindStartParameter(Point<2>& uv, const Point<3>& point,
                                         bool useGiven) const requires std::is_same_v<T, Point<3>> {
  // Written out only for points: clang 14 compiles the body of a constrained member for
  // every explicitly instantiated class.
  if constexpr (!std::is_same_v<T, Point<3>>) {
    return false;
  } else {
    if (sampleTree_.Entries().empty()) ClearFlags(kSamplesValid);
    if (!SampleForInversion(sampleCounts_[kU], sampleCounts_[kV])) return false;

    const bool competes = useGiven && uv.IsFinite() && !IsOutsideDomain(uv[kU], uv[kV]);
    double best = competes ? Distance(Eval(uv), point) : DBL_MAX;
    int index = -1;
    sampleTree_.FindNearest(point, index, best);
    if (index >= 0) uv = sampleTree_.Entries()[index].param;
    return true;
  }
}

template class ParamSurface<Point<3>>;
template class ParamSurface<AffinSpace<3>>;

}  // namespace knotfit
