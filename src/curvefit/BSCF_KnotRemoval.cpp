#include "curvefit/BSCF_KnotRemoval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "basis/ParameterDomain.h"
#include "fitting/BasisHold.h"
#include "fitting/RecordGroup.h"

namespace knotfit {
namespace {

// Hands `visit` the parameter of each record that enters the system, as HoldingParameters gives
// them.
template <class P, class Visit>
void ForEachHoldingParameter(const BSCF_Data<P>& data, Visit&& visit) {
  const ParameterDomain domain = DomainOf(data.Basis);
  const auto hold = [&](const auto& group) {
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      double t = domain.Wrap(record.Parameter);
      if (domain.closed && t == domain.max) t = domain.min;
      visit(t);
    }
  };
  for (const auto& group : data.PointGroups()) hold(group);
  for (const auto& group : data.TangentGroups()) hold(group);
  for (const auto& group : data.FrameGroups()) hold(group);
}

// The knots of `removable` that change a function of `base` without real weight, by the functions'
// `peaks`, as (least peak, knot), the weakest first.
std::vector<std::pair<double, double>> WeakKnots(const BSplineBase& base,
                                                 const std::vector<double>& removable,
                                                 const std::vector<double>& peaks) {
  const ParameterDomain domain = DomainOf(base);
  const int count = base.GetNrBaseFunctions();
  std::vector<double> values(static_cast<size_t>(base.GetDegree()) + 1);
  std::vector<std::pair<double, double>> weak;
  for (const double knot : removable) {
    if (!(domain.min < knot && knot < domain.max)) continue;
    const BasisWindow window = base.EvalWindow(knot, values.data());
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k < window.nrValues; ++k) {
      least = std::min(least, peaks[static_cast<size_t>(FloorMod(window.first + k, count))]);
    }
    if (least < BasisHold::kRealWeight) weak.emplace_back(least, knot);
  }
  std::sort(weak.begin(), weak.end());
  return weak;
}

}  // namespace

template <class P>
std::vector<double> HoldingParameters(const BSCF_Data<P>& data) {
  std::vector<double> parameters;
  ForEachHoldingParameter(data, [&](double t) { parameters.push_back(t); });
  return parameters;
}

template <class P>
bool TakeOutUnheldKnots(BSCF_Data<P>& data) {
  data.Update();
  const BSplineBase& base = data.Basis;
  const std::vector<double> removable = data.Removals.Removable(base.GetKnotVector().Values());
  const ControlPointLayout& layout = data.CtrlPointLayout;
  if (removable.empty() || (!data.CtrlPointFlats().empty() && layout.NrFree() != layout.Count())) {
    return false;
  }
  // Where every function keeps real weight, every knot keeps the hold.
  BasisHold::PeakTally tally(base);
  ForEachHoldingParameter(data, [&](double t) { tally.Add(t); });
  if (tally.AllReal()) return false;
  std::vector<std::pair<double, double>> weak = WeakKnots(base, removable, tally.Peaks());
  if (weak.empty()) return false;

  // A knot that keeps the hold while its neighbour is in may lose it once that is out: the knots
  // left are judged again until none comes out.
  const BasisHold holds(HoldingParameters(data));
  BSplineBase left(base.GetDegree(), base.GetKnotVector());  // on the knots that are left
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    for (auto& [peak, knot] : weak) {
      const std::span<const double> values = left.GetKnotVector().Values();
      if (!data.Removals.MayTakeOut(values.size())) break;
      if (std::isnan(knot)) continue;
      const auto at = std::find(values.begin(), values.end(), knot);
      if (at == values.end()) continue;
      std::vector<double> fewer(values.begin(), at);
      fewer.insert(fewer.end(), at + 1, values.end());
      const BSplineBase without(base.GetDegree(),
                                KnotVector(std::move(fewer), left.GetKnotVector().GetClosed()));
      if (holds.Keeps(without, left, knot)) continue;
      left = without;
      data.Removals.TakenOut(knot);
      knot = std::numeric_limits<double>::quiet_NaN();
      changed = again = true;
    }
  }
  if (!changed) return false;
  if (!data.CtrlPointFlats().empty()) {
    data.CtrlPointFlats =
        ControlVector<typename BSCF_Data<P>::Flat>(std::max(left.GetNrBaseFunctions(), 0));
  }
  data.Flags &= ~DataFlag::CurveValid;
  data.SetKnotVector(left.GetKnotVector());
  return true;
}

template std::vector<double> HoldingParameters(const BSCF_Data<Point<0>>&);
template std::vector<double> HoldingParameters(const BSCF_Data<Point<2>>&);
template std::vector<double> HoldingParameters(const BSCF_Data<Point<3>>&);
template std::vector<double> HoldingParameters(const BSCF_Data<Point<6>>&);
template bool TakeOutUnheldKnots(BSCF_Data<Point<0>>&);
template bool TakeOutUnheldKnots(BSCF_Data<Point<2>>&);
template bool TakeOutUnheldKnots(BSCF_Data<Point<3>>&);
template bool TakeOutUnheldKnots(BSCF_Data<Point<6>>&);

}  // namespace knotfit
