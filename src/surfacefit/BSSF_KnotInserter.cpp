#include "surfacefit/BSSF_KnotInserter.h"

#include "basis/ControlPlan.h"
#include "knotfit/FitCallback.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotRemoval.h"

namespace knotfit {
namespace {

// The proposals that add a control point, in their order, each wrapped into a closed domain:
// a knot outside an open domain or beyond full multiplicity would add nothing. `base` ends with
// the knots after their insertion.
std::vector<double> Admit(BSplineBase& base, const std::vector<double>& proposed) {
  std::vector<double> admitted;
  for (const double t : proposed) {
    const std::optional<ControlPlan> plan = PlanInsertion(base, t, 1);
    if (!plan) continue;
    const ParameterDomain domain = DomainOf(base);
    const double wrapped = domain.closed ? domain.Wrap(t) : t;
    admitted.push_back(domain.closed && wrapped == domain.max ? domain.min : wrapped);
    base = BSplineBase(base.GetDegree(), plan->knots);
  }
  return admitted;
}

template <class T>
void InsertInto(BSplineSurface<T>& surface, const NewKnots& knots) {
  for (const Direction d : kDirections) {
    for (const double t : knots[d]) surface.InsertKnot(d, t, 1);
  }
}

}  // namespace

bool BSSF_KnotInserter::RefineSurface(BSSF_Data& data, unsigned count) const {
  data.Update();
  return InsertKnotsInto(data, InsertKnots(data, count));
}

bool InsertKnotsInto(BSSF_Data& data, const NewKnots& proposed) {
  NewKnots knots;
  std::array<BSplineBase, 2> refined = {data.Along(kU).Base, data.Along(kV).Base};
  for (const Direction d : kDirections) knots[d] = Admit(refined[d], proposed[d]);
  if (knots[kU].empty() && knots[kV].empty()) return false;
  const int before = data.NrCtrlPoints(kU) + data.NrCtrlPoints(kV);

  // Every object that depends on the knots takes the same knots in the same order.
  const ConstraintGrid& grid = data.Constraints();
  if (data.ConstraintsInForce() && grid.dim(kU) == data.Along(kU).Base.GetNrBaseFunctions() &&
      grid.dim(kV) == data.Along(kV).Base.GetNrBaseFunctions()) {
    BSplineSurface<AffinSpace<3>> flats(data.Along(kU).Degree(), data.Along(kV).Degree(),
                                        data.Along(kU).Knots(), data.Along(kV).Knots(), grid);
    InsertInto(flats, knots);
    data.SetConstraints(flats.GetControlNet());
  }
  if (data.ReferenceSurfaceValid) InsertInto(data.ReferenceSurface, knots);
  if (data.SurfaceValid) {
    InsertInto(data.FittedSurface, knots);
    data.SetSurface(data.FittedSurface);
  } else {
    for (const Direction d : kDirections) {
      if (!knots[d].empty()) data.SetKnotVector(d, refined[d].GetKnotVector());
    }
  }

  if (data.OptimizeParameters) NoteInsertedHolds(data, knots);
  for (const Direction d : kDirections) {
    const int code = d == kU ? kSurfaceKnotU : kSurfaceKnotV;
    for (const double t : knots[d]) data.Reporter.ReportValue(code, t);
  }
  return data.NrCtrlPoints(kU) + data.NrCtrlPoints(kV) > before;
}

}  // namespace knotfit
