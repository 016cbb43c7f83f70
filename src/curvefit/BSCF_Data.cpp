#include "curvefit/BSCF_Data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "basis/ParameterDomain.h"
#include "curves/Instantiate.h"
#include "fitting/BasisIntegrals.h"
#include "fitting/Relaxation.h"

namespace knotfit {

template <class P>
BSCF_Data<P>::BSCF_Data() {
  SetDegree(3);
}

template <class P>
void BSCF_Data<P>::Clear() {
  CtrlPointFlats.Edit().Clear();
  CtrlPointFlats.Changed();
  PointGroups.Edit().clear();
  PointGroups.Changed();
  TangentGroups.Edit().clear();
  TangentGroups.Changed();
  FrameGroups.Edit().clear();
  FrameGroups.Changed();
  ParamMin = 0.0;
  ParamMax = 1.0;
  Dimension = 0;
  EndSlots.clear();
  Flags &= ~(DataFlag::CurveValid | DataFlag::ValidCurveSaved);
}

template <class P>
void BSCF_Data<P>::SetDegree(unsigned degree) {
  Basis.SetDegree(static_cast<int>(degree));
  ChangeFlags(kDegreeSet, kDegreeClear);
}

template <class P>
void BSCF_Data<P>::SetKnotVector(KnotVector knots) {
  Basis.SetKnotVector(std::move(knots));
  ChangeFlags(kKnotsSet, kKnotsClear);
}

template <class P>
void BSCF_Data<P>::SetKnotsClosed(bool closed) {
  if (closed == Basis.GetClosed()) return;
  Basis.SetClosed(closed);
  ChangeFlags(kKnotsSet, kKnotsClear);
}

template <class P>
void BSCF_Data<P>::ChangeFlags(unsigned set, unsigned clear) {
  if (Flags & DataFlag::Busy) return;
  Flags = (Flags | set) & ~clear;
  // One step at a time, in this order; the others wait for later changes.
  if (Flags & DataFlag::KnotsChanged) {
    TakeOverKnotVector();
  } else if (Flags & DataFlag::EnlargementChanged) {
    UpdateParamRange();
  } else if (Flags & DataFlag::KnotsOutdated) {
    CreateKnotVector();
  } else if (Flags & DataFlag::ClosedChanged) {
    CarryClosedIntoKnots();
  } else if (Flags & DataFlag::ShiftChanged) {
    CarryShiftIntoClosed();
  }
}

template <class P>
bool BSCF_Data<P>::ShiftIsZero() const {
  const P& shift = Shift();
  return std::all_of(shift.begin(), shift.end(), [](double x) { return x == 0.0; });
}

template <class P>
double BSCF_Data<P>::EnlargementFactor() const {
  // Written so that NaN widens nothing; nor does infinity, which would leave no knot finite.
  const double enlargement = Enlargement();
  return 1.0 + (enlargement > 0.0 && std::isfinite(enlargement) ? enlargement : 0.0);
}

template <class P>
void BSCF_Data<P>::InstallKnots(KnotVector knots) {
  Basis.SetKnotVector(std::move(knots));
  // Whatever the step, the count follows the knots, and so must the layout of the unknowns.
  const unsigned count = static_cast<unsigned>(std::max(Basis.GetNrBaseFunctions(), 0));
  if (count != NrCtrlPoints()) Flags |= DataFlag::CtrlPointsChanged;
  NrCtrlPoints = count;
}

template <class P>
void BSCF_Data<P>::TakeOverKnotVector() {
  Flags |= DataFlag::Busy;
  if (Flags & DataFlag::KnotsGiven) {
    if (Closed() != Basis.GetClosed()) Closed = Basis.GetClosed();
    InstallKnots(Basis.GetKnotVector());
    if (Closed()) {
      Flags |= DataFlag::ClosedGiven;
    } else {
      Shift.Edit().SetZero();
    }
  }
  Flags &= ~(DataFlag::KnotsChanged | DataFlag::Busy);
}

template <class P>
void BSCF_Data<P>::UpdateParamRange() {
  Flags |= DataFlag::Busy;
  const double factor = EnlargementFactor();
  // Knots given as none have no ends to move apart.
  if (factor > 1.0 && !Closed() && ShiftIsZero() && !GetKnotVector().empty()) {
    // Every knot moves away from the centre of the domain, so that the domain grows by the factor
    // whether or not the knots are clamped.
    const double middle = Midpoint(Basis.GetMin(), Basis.GetMax());
    std::vector<double> knots(GetKnotVector().Values().begin(), GetKnotVector().Values().end());
    for (double& knot : knots) knot = middle + factor * (knot - middle);
    // Knots carried past the largest double, or so far apart that their distance is, could never
    // be fitted, nor narrowed again.
    if (std::isfinite(knots.back() - knots.front())) {
      Basis.SetKnotVector(KnotVector(std::move(knots), Basis.GetClosed()));
    }
  }
  Flags &= ~(DataFlag::EnlargementChanged | DataFlag::Busy);
}

template <class P>
void BSCF_Data<P>::CreateKnotVector() {
  if (Flags & DataFlag::KnotsGiven) {
    // Given knots stay, but a new degree or closedness may change what they count.
    Flags |= DataFlag::Busy;
    InstallKnots(Basis.GetKnotVector());
    Flags &= ~(DataFlag::KnotsOutdated | DataFlag::Busy);
    return;
  }
  Flags |= DataFlag::Busy;
  const unsigned degree = Degree();
  const unsigned count =
      Flags & DataFlag::NrCtrlPointsGiven ? std::max(NrCtrlPoints(), degree + 1) : degree + 1;
  std::vector<double> knots;
  const bool closed = Closed() || !ShiftIsZero();
  if (closed) {
    knots.reserve(count + 1);
    for (unsigned i = 0; i <= count; ++i) {
      const double t = static_cast<double>(i) / count;
      knots.push_back(ParamMin * (1.0 - t) + ParamMax * t);
    }
  } else {
    const double factor = Flags & DataFlag::EnlargementGiven ? EnlargementFactor() : 1.0;
    const double middle = Midpoint(ParamMin, ParamMax);
    // Without widening the ends are the data's own, which the rounding of the formula may miss;
    // a widening past the largest double, or to ends further apart than it, is none.
    double a = factor == 1.0 ? ParamMin : middle + factor * (ParamMin - middle);
    double b = factor == 1.0 ? ParamMax : middle + factor * (ParamMax - middle);
    if (!std::isfinite(b - a)) {
      a = ParamMin;
      b = ParamMax;
    }
    const unsigned spans = count - degree;
    knots.reserve(count + degree + 1);
    knots.insert(knots.end(), degree + 1, a);
    for (unsigned i = 1; i < spans; ++i) {
      const double t = static_cast<double>(i) / spans;
      knots.push_back(b * t + a * (1.0 - t));
    }
    knots.insert(knots.end(), degree + 1, b);
  }
  InstallKnots(KnotVector(std::move(knots), closed));
  Flags &= ~(DataFlag::KnotsOutdated | DataFlag::Busy);
}

template <class P>
void BSCF_Data<P>::CarryClosedIntoKnots() {
  Flags |= DataFlag::Busy;
  if (Flags & DataFlag::ClosedGiven) {
    if (Flags & DataFlag::KnotsGiven) {
      SetKnotsClosed(Closed());
      InstallKnots(Basis.GetKnotVector());
    } else {
      CreateKnotVector();
    }
  }
  Flags &= ~(DataFlag::ClosedChanged | DataFlag::Busy);
}

template <class P>
void BSCF_Data<P>::CarryShiftIntoClosed() {
  Flags |= DataFlag::Busy;
  const bool zero = ShiftIsZero();
  if (!(Flags & DataFlag::ClosedGiven)) {
    Closed = !zero;
    SetKnotsClosed(Closed());
  }
  if (Flags & DataFlag::KnotsGiven) {
    InstallKnots(Basis.GetKnotVector());
  } else {
    CreateKnotVector();
  }
  Flags &= ~(DataFlag::ShiftChanged | DataFlag::Busy);
}

template <class P>
void BSCF_Data<P>::Update() {
  constexpr unsigned kGroupsChanged =
      DataFlag::PointsChanged | DataFlag::TangentsChanged | DataFlag::FramesChanged;
  if (Flags & kGroupsChanged) RecountGroups();
  if (Dimension != 0 && (Flags & DataFlag::CtrlPointsChanged)) {
    CtrlPointLayout = ControlPointLayout(
        static_cast<int>(Dimension), static_cast<int>(NrCtrlPoints()), CtrlPointFlats().Elements());
    Flags &= ~DataFlag::CtrlPointsChanged;
  }
}

template <class P>
void BSCF_Data<P>::RecountGroups() {
  const auto firstRecord = [](const auto& groups) -> const P* {
    if (groups.empty() || groups.front().Records.empty()) return nullptr;
    return &groups.front().Records.front();
  };
  const P* first = firstRecord(PointGroups());
  if (!first) first = firstRecord(TangentGroups());
  if (!first) first = firstRecord(FrameGroups());
  if (first) Dimension = N == 0 ? first->Dim() : N;

  ParamMin = DBL_MAX;
  ParamMax = -DBL_MAX;
  P lower = P::Filled(Dimension, DBL_MAX);
  P upper = P::Filled(Dimension, -DBL_MAX);
  const auto measure = [&](const auto& groups, unsigned& count) {
    count = 0;
    for (const auto& group : groups) {
      if (group.IsIgnored()) continue;
      for (const auto& record : group.Records) {
        if (!IsActive(record.Kind)) continue;
        if (record.Parameter < ParamMin) ParamMin = record.Parameter;
        if (record.Parameter > ParamMax) ParamMax = record.Parameter;
        lower.SetMin(record);
        upper.SetMax(record);
        ++count;
      }
    }
  };
  measure(PointGroups(), NrPointConstraints);
  measure(TangentGroups(), NrTangentConstraints);
  measure(FrameGroups(), NrFrameConstraints);
  if (NrPointConstraints + NrTangentConstraints + NrFrameConstraints == 0) {
    ParamMin = 0.0;
    ParamMax = 1.0;
    lower.SetZero();
    upper.SetZero();
  }

  Flags |= DataFlag::Busy;
  const double scale = ToleranceBound(lower, upper);
  const auto bound = [this, scale](double& tolerance) {
    if (BoundTolerancesByDiagonal && scale < tolerance) tolerance = scale;
  };
  for (auto& group : PointGroups.Edit()) bound(group.Tolerance);
  for (auto& group : TangentGroups.Edit()) bound(group.Tolerance);
  for (auto& group : FrameGroups.Edit()) {
    for (double& tolerance : group.Tolerance) bound(tolerance);
  }
  Flags &= ~(DataFlag::Busy | DataFlag::PointsChanged | DataFlag::TangentsChanged |
             DataFlag::FramesChanged);
  CreateKnotVector();
}

template <class P>
unsigned BSCF_Data<P>::Dim() {
  if constexpr (N != 0) {
    if (Dimension == 0) Dimension = N;
  } else if (Dimension == 0 && (Flags & (DataFlag::PointsChanged | DataFlag::TangentsChanged |
                                         DataFlag::FramesChanged))) {
    Update();
  }
  return Dimension;
}

template <class P>
unsigned BSCF_Data<P>::GetNrPointConstraints() {
  if (Flags & DataFlag::PointsChanged) Update();
  return NrPointConstraints;
}

template <class P>
unsigned BSCF_Data<P>::GetNrTangentConstraints() {
  if (Flags & DataFlag::TangentsChanged) Update();
  return NrTangentConstraints;
}

template <class P>
unsigned BSCF_Data<P>::GetNrFrameConstraints() {
  if (Flags & DataFlag::FramesChanged) Update();
  return NrFrameConstraints;
}

template <class P>
void BSCF_Data<P>::SetCurve(const PointCurve& curve) {
  Flags |= DataFlag::CurveValid | DataFlag::Busy;
  Curve = curve;
  const KnotVector& knots = curve.GetKnotVector();
  if (Closed() != knots.GetClosed()) {
    Flags |= DataFlag::CtrlPointsChanged;
    Closed = knots.GetClosed();
  }
  if (Degree() != static_cast<unsigned>(curve.GetDegree())) {
    Flags |= DataFlag::CtrlPointsChanged;
    SetDegree(curve.GetDegree());
  }
  if (!(GetKnotVector() == knots) || GetKnotVector().GetClosed() != knots.GetClosed()) {
    Flags |= DataFlag::CtrlPointsChanged;
    SetKnotVector(knots);
  }
  const unsigned count = static_cast<unsigned>(std::max(Basis.GetNrBaseFunctions(), 0));
  if (NrCtrlPoints() != count) {
    Flags |= DataFlag::CtrlPointsChanged;
    NrCtrlPoints = count;
  }
  Flags &= ~DataFlag::Busy;
}

template <class P>
bool BSCF_Data<P>::AllocateSystem() {
  Update();
  if (Dim() == 0 || !IsFittable(Basis) ||
      Basis.GetNrBaseFunctions() != static_cast<int>(NrCtrlPoints()) ||
      CtrlPointLayout.Count() != static_cast<int>(NrCtrlPoints()) ||
      CtrlPointLayout.Dim() != static_cast<int>(Dimension)) {
    return false;
  }
  NormalEquations::Shape shape;
  shape.halfBandwidth = static_cast<int>(Degree());
  shape.cyclic = Basis.GetClosed();
  shape.coupled = GetNrFrameConstraints() != 0;
  return System.Allocate(CtrlPointLayout, shape);
}

template class BSCF_Data<Point<0>>;
template class BSCF_Data<Point<2>>;
template class BSCF_Data<Point<3>>;
template class BSCF_Data<Point<6>>;

}  // namespace knotfit
