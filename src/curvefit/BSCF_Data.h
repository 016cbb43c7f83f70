#pragma once

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "basis/BSplineBase.h"
#include "basis/ParameterDomain.h"
#include "curves/BSplineCurve.h"
#include "curves/ParamPoint.h"
#include "fitting/ControlPointLayout.h"
#include "fitting/KnotRemovals.h"
#include "fitting/NormalEquations.h"
#include "fitting/Progress.h"
#include "fitting/RecordGroup.h"

namespace knotfit {

/// The bits of `BSCF_Data::Flags`.
struct DataFlag {
  enum : unsigned {
    Busy = 0x1,                   ///< An update step runs; changes meanwhile set no bits.
    PointsChanged = 0x2,          ///< Dimension, counts and range are stale.
    TangentsChanged = 0x4,        ///< Likewise.
    FramesChanged = 0x8,          ///< Likewise.
    CtrlPointsChanged = 0x10,     ///< The layout of the unknowns is stale.
    NrCtrlPointsGiven = 0x20,     ///< The caller chose the number of control points.
    KnotsOutdated = 0x40,         ///< Uniform knots are to be built anew.
    KnotsGiven = 0x80,            ///< The knots are the caller's and are never rebuilt.
    KnotsChanged = 0x100,         ///< Count and closedness are to be taken from the knots.
    ClosedGiven = 0x200,          ///< The closed flag, not the shift, decides closedness.
    ClosedChanged = 0x400,        ///< Closedness is to be carried into the knots.
    ShiftChanged = 0x800,         ///< The shift is to be carried into closedness.
    EnlargementGiven = 0x2000,    ///< Built knots widen an open range by the enlargement.
    EnlargementChanged = 0x4000,  ///< The present knots are to be widened.
    CurveValid = 0x8000,          ///< `Curve` fits the present settings and data.
    ValidCurveSaved = 0x10000,    ///< `ValidCurve` holds the last successful solve.
    PendingSteps = KnotsChanged | EnlargementChanged | KnotsOutdated | ClosedChanged | ShiftChanged,
  };
};

/// Reacts to a change of a setting: applies the masks to its flags and runs a pending step.
class ChangeListener {
 public:
  virtual void ChangeFlags(unsigned set, unsigned clear) = 0;

 protected:
  ~ChangeListener() = default;
};

/// A setting that tells its owner of every assignment, even of the value it already has.
///
/// Whoever changes the value in place through Edit() calls Changed() afterwards.
template <class T>
class SimpleProxy {
 public:
  SimpleProxy(T value, ChangeListener& owner, unsigned set, unsigned clear)
      : value_(std::move(value)), owner_(owner), set_(set), clear_(clear) {}
  SimpleProxy(const SimpleProxy&) = delete;
  SimpleProxy& operator=(const SimpleProxy&) = delete;

  SimpleProxy& operator=(T value) {
    value_ = std::move(value);
    Changed();
    return *this;
  }
  const T& operator()() const { return value_; }
  T& Edit() { return value_; }
  void Changed() { owner_.ChangeFlags(set_, clear_); }

 private:
  T value_;
  ChangeListener& owner_;
  const unsigned set_;
  const unsigned clear_;
};

template <int N>
using PointGroup = RecordGroup<ParamPoint<N>>;

template <int N>
struct TangentGroup : RecordGroup<ParamTangent<N>> {
  double AngleTolerance = 0.0;  ///< In degrees.
};

/// Its tolerance has one value for each coordinate.
template <int N>
using FrameGroup = RecordGroup<ParamFrame<N>, Point<N>>;

/// The state of one curve fit over points of type P (Point<N>, N = 0 for a run-time dimension):
/// records, settings, constraints, the curves and the linear system.
///
/// Settings on which knots and counts depend are handles: assigning one sets flag bits and brings
/// the knot vector, the number of control points and closedness in line at once. What derives from
/// the groups and the constraints is rebuilt by Update() when it is next asked for.
template <class P>
class BSCF_Data : private ChangeListener {
 public:
  static constexpr int N = P::kDim;
  using Flat = AffinSpace<N>;
  using PointCurve = BSplineCurve<P>;

  /// Cubic and open, with 4 control points over [0, 1].
  BSCF_Data();
  virtual ~BSCF_Data() = default;
  BSCF_Data(const BSCF_Data&) = delete;
  BSCF_Data& operator=(const BSCF_Data&) = delete;

  /// Drops the groups and the constraints; keeps every setting.
  virtual void Clear();

  // Settings that live in the basis.
  unsigned Degree() const { return Basis.GetDegree(); }
  void SetDegree(unsigned degree);
  const KnotVector& GetKnotVector() const { return Basis.GetKnotVector(); }
  /// Takes count and closedness from `knots`, and keeps them until the count is set.
  void SetKnotVector(KnotVector knots);
  /// Puts the fit on `knots`, as many as before: the current curve lies on the knots before and is
  /// dropped, so that the next solve starts on these.
  void ReplaceKnots(KnotVector knots) {
    Flags &= ~DataFlag::CurveValid;
    SetKnotVector(std::move(knots));
  }
  /// Changes the closed flag of the knots, and nothing if it is already so.
  void SetKnotsClosed(bool closed);

  /// Applies the masks to `Flags` and runs the first pending update step, unless one is running.
  void ChangeFlags(unsigned set, unsigned clear) override;

  /// Brings dimension, counts, range, tolerance bounds and the layout of the unknowns up to date.
  void Update();
  /// The dimension of the records; 0 while none is known.
  unsigned Dim();
  unsigned GetNrPointConstraints();
  unsigned GetNrTangentConstraints();
  unsigned GetNrFrameConstraints();

  /// Installs a copy of `curve` as the valid current curve and takes its closedness, degree, knots
  /// and count over, as values that were not given.
  void SetCurve(const PointCurve& curve);

  /// Updates, then starts a system in the layout of the constraints: coupled when frame records
  /// take part. False when there is nothing to solve for.
  bool AllocateSystem();

  /// Whether a record at `t` enters the system: always on a closed basis, inside the domain on an
  /// open one. `t` is wrapped into a closed domain.
  bool TakesPart(double& t) const { return TakesPart(DomainOf(Basis), t); }
  /// The same in `domain`, that of the basis, taken once for many records.
  static bool TakesPart(const ParameterDomain& domain, double& t) {
    if (!domain.closed) return domain.Contains(t);
    t = domain.Wrap(t);
    return std::isfinite(t);
  }

  // The settings that are plain values.
  unsigned IterationCount = 0;
  bool Debug = false;  ///< Nothing sets it; the set-up then dumps its system.
  Progress Reporter;
  unsigned Flags = DataFlag::CtrlPointsChanged;
  double SupportThreshold = 0.05;  ///< Negative to switch the weak-point test off.
  double DeviationScale = 1.0;     ///< Divides every deviation, with the group's tolerance.
  bool OptimizeParameters = true;
  FitStage Stage = FitStage::kFitting;
  double OutlierPercentage = 0.5;
  /// Whether a group's tolerance beyond the diagonal of the points' box is cut to the diagonal,
  /// since a length means no more there. Off for tolerances that are not lengths, such as the sine
  /// of an angle that judges the strips beside boundaries with normals.
  bool BoundTolerancesByDiagonal = true;
  /// The curve is judged between its points as well as at them (BSCF_BetweenPoints). Off, like the
  /// bound above, where a deviation is not the distance of a point from the curve.
  bool JudgeBetweenPoints = true;

  // Derived from the groups by Update().
  unsigned Dimension = 0;
  unsigned NrPointConstraints = 0;
  unsigned NrTangentConstraints = 0;
  unsigned NrFrameConstraints = 0;
  double ParamMin = 0.0;
  double ParamMax = 1.0;
  /// Derived from the flats by Update(), once the dimension is known.
  ControlPointLayout CtrlPointLayout;

  BSplineBase Basis{0};   ///< Holds degree and knots.
  PointCurve ValidCurve;  ///< The last successful solve.
  PointCurve Curve;       ///< The current curve.
  NormalEquations System;

  // What the last evaluation of the data terms found.
  std::vector<double> ParamCorrections;  ///< For each record of the groups not ignored.
  /// The slots, as in ParamCorrections, of the records that mark the ends of an open curve's
  /// parameters: the data terms measure them where they stay, and they stay in the equations
  /// whatever their deviation. Set by the driver at the start of each fitting stage.
  std::vector<size_t> EndSlots;
  /// Whether the record of `slot` is one of EndSlots.
  bool IsEndSlot(size_t slot) const {
    return std::find(EndSlots.begin(), EndSlots.end(), slot) != EndSlots.end();
  }
  double MaxDeviation = 0.0;
  double SquaredDeviations = 0.0;
  /// The knots that the fitting stage inserted and may take out again. Set by the driver at the
  /// start of each fitting stage.
  KnotRemovals Removals;

  // The handles, with the bits that an assignment sets and clears.
  using F = DataFlag;
  SimpleProxy<bool> Closed{false, *this, F::ClosedGiven | F::ClosedChanged | F::CtrlPointsChanged,
                           F::CurveValid};
  /// From one period to the next; zero for a curve that closes on itself.
  SimpleProxy<P> Shift{P::Filled(N, 0.0), *this, F::ShiftChanged | F::CtrlPointsChanged,
                       F::CurveValid};
  SimpleProxy<unsigned> NrCtrlPoints{4, *this,
                                     F::NrCtrlPointsGiven | F::KnotsOutdated | F::CtrlPointsChanged,
                                     F::KnotsGiven | F::CurveValid};
  SimpleProxy<double> Enlargement{
      0.0, *this, F::EnlargementGiven | F::EnlargementChanged | F::CtrlPointsChanged,
      F::CurveValid};
  SimpleProxy<std::list<PointGroup<N>>> PointGroups{{}, *this, F::PointsChanged, F::CurveValid};
  SimpleProxy<std::list<TangentGroup<N>>> TangentGroups{
      {}, *this, F::TangentsChanged, F::CurveValid};
  SimpleProxy<std::list<FrameGroup<N>>> FrameGroups{{}, *this, F::FramesChanged, F::CurveValid};
  /// One flat per control point: empty or the whole space for a free one, a point for a fixed
  /// one, a line or plane for a restricted one.
  SimpleProxy<ControlVector<Flat>> CtrlPointFlats{{}, *this, F::CtrlPointsChanged, 0};

  static constexpr unsigned kDegreeSet = F::KnotsOutdated | F::CtrlPointsChanged;
  static constexpr unsigned kDegreeClear = F::CurveValid;
  static constexpr unsigned kKnotsSet = F::KnotsChanged | F::KnotsGiven | F::CtrlPointsChanged;
  static constexpr unsigned kKnotsClear =
      F::NrCtrlPointsGiven | F::ClosedGiven | F::EnlargementGiven;

 private:
  bool ShiftIsZero() const;
  void TakeOverKnotVector();
  void UpdateParamRange();
  void CreateKnotVector();
  void CarryClosedIntoKnots();
  void CarryShiftIntoClosed();
  void InstallKnots(KnotVector knots);
  void RecountGroups();
  double EnlargementFactor() const;
};

}  // namespace knotfit
