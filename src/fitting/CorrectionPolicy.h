#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "basis/ParameterDomain.h"
#include "core/Scale.h"
#include "fitting/ControlPointLayout.h"
#include "fitting/RecordGroup.h"
#include "fitting/SortByParameter.h"
#include "fitting/StageTuning.h"
#include "fitting/TurnBack.h"
#include "geometry/AffinSpace.h"
#include "geometry/Point.h"

// A Newton step moves each record of a curve fit to the foot of its point on the present curve.
// Where the curve is still crude, some of these steps carry a point onto a wrong part of it: past a
// far neighbour, which folds the parameters, or onto or past an open end, where the curve then runs
// on beyond the points, or ends at an outlier. The policy here refuses those corrections and lets
// the others through, and keeps the records that mark the ends of an open curve at the ends.

namespace knotfit {

/// Which parameter corrections a curve fit takes, and where an open curve's ends lie, over the
/// data of a fit of type Data: its point and tangent groups, its basis, its parameter corrections
/// and its EndSlots.
template <class Data>
class CorrectionPolicy {
 public:
  static constexpr int N = Data::N;
  static constexpr size_t kNoEnd = static_cast<size_t>(-1);

  /// How far, in tolerances, a neighbour lies whose order against a point the corrections keep;
  /// nearer ones lie within the noise of each other and may change places.
  static constexpr double kFarNeighbour = 3.0;
  /// The same in the scatter of a group's points, where that reaches farther. Noise of deviation s
  /// across a smooth curve gives a scatter of about 0.83 s, and two points whose noise keeps within
  /// 3 s of the curve lie up to 6 s, 7.3 scatters, apart: at 8 scatters none of them counts as far.
  /// At 3, noise larger than the spacing of the points had the corrections that it asks for
  /// refused, and the fit took more control points.
  static constexpr double kFarScatter = 8.0;
  /// How far, in tolerances, an end point of an open curve lies off the line through its next two
  /// points before it may be an outlier: farther than noise of up to a tolerance puts it.
  static constexpr double kEndAstray = 3.0;
  /// How many times wider than their distance apart, at a group's parameters per unit of length,
  /// the corrections may open the step between two neighbouring records.
  static constexpr double kWideStep = 16.0;
  /// How many times wider than their distance apart calls for a step between two records is a gap
  /// that CloseGaps spaces anew where the curve strays in it.
  static constexpr double kGapWidth = 3.0;
  /// Below how many tolerances from their points StretchFeetOntoEnds brings the end records' feet
  /// to the ends: farther off, the curve is still crude there.
  static constexpr double kEndStretch = 3.0;
  /// The least share of an end record's distance from the curve's end that must lie along the
  /// curve for StretchFeetOntoEnds to move its foot.
  static constexpr double kEndAlong = 0.7071067811865476;
  /// How many steps on each side of a gap CloseGaps spaces anew with it, and reads its pace from.
  static constexpr size_t kGapReach = 2;
  /// A stretch of crowded records spaced anew reaches on until its pace comes within this factor
  /// of the step beyond it. Measured on spirals crowded at their centre: without it the stretch
  /// ended where its pace was still half that beyond, and the curve ran off there again.
  static constexpr double kPaceReach = 1.5;
  /// At how many parameters, evenly over the stretch between its two neighbours, SeatHeldBack looks
  /// for the curve's nearest pass by a record held back.
  static constexpr int kStretchSamples = 16;

  /// At the start of a fitting stage: FollowEnds, and where the curve ends for the whole stage: at
  /// the least and the largest parameter of the judged records, within the domain. The neighbours
  /// are found anew at the stage's first corrections.
  void BeginStage(Data& data);
  /// Sets EndSlots: on an open curve, the records first at the least and last at the largest
  /// parameter of those in the equations, for each end that no end condition fixes. An end point
  /// that the last judgement left out as an outlier hands its end to the next record, which then
  /// moves to that end (KeepEnds), so that the curve ends at a point that it fits.
  void FollowEnds(Data& data);
  /// The largest normalised deviation of the records of EndSlots; 0 without any.
  double EndDeviation(const Data& data) const;
  /// Gives every record of the groups not ignored its corrected parameter, but refuses the
  /// corrections that would take a point off its part of the curve: those that would carry a point
  /// past a neighbour in parameter farther than `kFarNeighbour` times the tolerance, or
  /// `kFarScatter` times the scatter of the points where that is larger (KeepInOrder, over the
  /// records of a Run); those that would open a step far wider than its points lie apart
  /// (KeepStepsNarrow); and those that would leave an end of an open curve without a point
  /// (KeepEnds). A point held back from a far foot may yet meet the curve between its neighbours
  /// (SeatHeldBack). True when it refused one.
  bool Apply(Data& data);
  /// Once a pass of knot insertion has left the fit beyond its tolerances, and before it inserts
  /// knots: where the fit is near them, with less than `kInsertKnotsAbove` percent of a group
  /// beyond, and yet its curve strays between points (`worstStray` above 1) or an end record lies
  /// beyond tolerance, spaces the gaps where it strays anew (CloseGaps), at the steps that
  /// `findStrays(strays, offShape)` fills in, as BSCF_BetweenPoints::Strays and OffShape do, and
  /// at those end records.
  /// A gap in the parameters takes no knot that records hold, and knots elsewhere do not bring the
  /// curve back; nor do they bring an end to records that share its parameter. Not in two passes
  /// running, so that knots still come; nor far from the tolerances, where the curve is crude and
  /// its gaps come and go; nor where the fit does not optimise parameters. True when it moved a
  /// record: the fit then fits again before it inserts knots.
  template <class FindStrays>
  bool SpaceGapsBeforeKnots(Data& data, double percentage, double worstStray,
                            FindStrays&& findStrays);
  /// Measures the point records whose corrections Apply refused where they stay, on the present
  /// curve, which must be valid. False where the data terms must judge the groups anew: when one
  /// of them changes sides of its tolerance, for tangent records, and on a closed curve.
  bool MeasureRefused(Data& data);

 private:
  /// The records whose order KeepInOrder and KeepStepsNarrow keep, in the order of their parameters
  /// as the stage first corrects them, whatever the order of the rows that the host listed them
  /// in: those of every point group whose parameters are corrected, together, since groups that
  /// split a curve between them continue each other there; or those of one tangent group. A
  /// record without a parameter has no place. The records stay where they are during a stage.
  ///
  /// For each record, the nearest records before and after it in the run whose points lie farther
  /// than `kFarNeighbour` times the tolerance (the largest of the groups'), or `kFarScatter` times
  /// the scatter of the run's points where that is larger; none where there is none within a few
  /// records, and no lists where no point has a far neighbour.
  ///
  /// A run of one group's rows in their order, or against it, as every parametrization lists them,
  /// keeps no lists of its own: it reads the group's records from `base` on, and numbers their
  /// slots from `firstSlot`. Others list their records and slots.
  template <class Record>
  struct Run {
    const Record* base = nullptr;
    size_t count = 0;
    size_t firstSlot = 0;
    bool reversed = false;
    bool listed = false;
    std::vector<const Record*> records;
    std::vector<size_t> slots;  ///< Of the records, as the fit's corrections number them.
    double tolerance = 0.0;     ///< The largest of the groups', in the fit's unit.
    std::vector<size_t> previous;
    std::vector<size_t> following;
    /// The length of the polygon through the records in the run's order, on an open curve, where
    /// FindNeighbours measured it whole; UndefinedValue elsewhere.
    double polygon = UndefinedValue;

    size_t Row(size_t k) const { return reversed ? count - 1 - k : k; }
    const Record& operator[](size_t k) const { return listed ? *records[k] : base[Row(k)]; }
    size_t Slot(size_t k) const { return listed ? slots[k] : firstSlot + Row(k); }
    size_t size() const { return listed ? records.size() : count; }
    /// Lists the records in the run's order, but for those without a parameter, which have no
    /// place in it.
    void List() {
      if (listed) return;
      records.reserve(count);
      slots.reserve(count);
      for (size_t k = 0; k < count; ++k) {
        if (std::isnan(base[Row(k)].Parameter)) continue;
        records.push_back(&base[Row(k)]);
        slots.push_back(Slot(k));
      }
      listed = true;
    }
  };
  /// The corrections of a run's records, by their place in the run.
  template <class Record>
  struct Corrections {
    double* all;
    const Run<Record>& run;
    double& operator[](size_t k) const { return all[run.Slot(k)]; }
  };
  /// Finds the runs and their neighbours, once a stage, since neither points nor tolerances change
  /// in it.
  void FindRuns(const Data& data);
  /// Adds the records of `group`, whose first has the slot `first`, to `run`, unless the group
  /// keeps its parameters; `scale` turns its tolerance into the fit's unit.
  template <class Record, class Group>
  static void Take(Run<Record>& run, const Group& group, size_t first, double scale);
  /// Puts the records of `run` in the order of their parameters, on a closed curve seated in one
  /// period; those at the same parameter in the order they came in. `length` is that of the
  /// control polygon of the curve, infinite where there is none.
  template <class Record>
  static void Order(Run<Record>& run, const ParameterDomain& domain, double length);
  /// Joins the runs of point groups into one where each group's records rise from its first to
  /// its last and the groups follow each other without interleaving, as where a host splits the
  /// points of a curve between groups: a group's end records then keep their order against the
  /// records of the next group, as they do against their own group's.
  template <class Record>
  static void JoinRuns(std::vector<Run<Record>>& runs);
  template <class Record>
  static void FindNeighbours(const Data& data, Run<Record>& run);
  /// Refuses the corrections of the records of `run` that would carry a point past one of its
  /// neighbours; nothing where the run is out of order already. A point and a neighbour at the
  /// same parameter may part but not change places. True when it refused one.
  template <class Record>
  bool KeepInOrder(Data& data, const Run<Record>& run);
  /// Gives each record of a run of point records that KeepInOrder held back last, where the run is
  /// near its tolerances (under `kInsertKnotsAbove` percent beyond) and the record lies beyond
  /// tolerance at the parameter that it kept, the parameter between the corrected ones of the
  /// records before and after it in the run where the curve passes nearest its point (of
  /// `kStretchSamples` evenly over the stretch), where it passes within tolerance. Held where the
  /// curve does not reach, a record that the curve passes within tolerance on its own stretch kept
  /// the fit from converging, and knots beside it did not help: on a spiked outline three such
  /// records sat together where their neighbours had moved on, and the curve strayed between them.
  /// The stretch lies between the records next to it and among its far neighbours, so the record
  /// passes none of them; far from the tolerances, the curve is too crude for its nearest pass to
  /// tell where a record belongs.
  template <class Record>
  void SeatHeldBack(Data& data, const Run<Record>& run);
  /// Where the curve strays, at the parameters of `strays`, in the step between two records of an
  /// open point group that neighbour in parameter, and that step is more than `kGapWidth` times as
  /// wide as their distance apart at the pace of the steps around it, spaces the records of the
  /// step and of `kGapReach` steps on each side anew, by their distances apart, between the two
  /// outer ones. In such a gap only two records hold the curve, and a knot in it would hold none:
  /// knots elsewhere cannot bring the curve back. A stray at a record of `endSlots` takes the end
  /// step of that record's group, which is spaced anew where it is instead `kGapWidth` times
  /// narrower than its pace: two records that share the end's parameter hold the curve's end
  /// between them and reach it from neither. A stray outside the parameters of a group's records
  /// lies in another group and leaves this one as it is. True when it moved a record.
  /// At the parameters of `offShape`, the curve runs off the shape where the points sample it
  /// evenly: there the records of the step and of those around it are spaced anew where their
  /// parameters per unit of length differ by more than `kGapWidth` times, with the crowded records
  /// beside them, as where corrections have crowded the first few records of a curve into a sliver
  /// of its domain and the curve turns on itself between them. The records that the fit leaves out
  /// move with the others, and the knots inside the stretch spread evenly over it (SpreadKnots).
  bool CloseGaps(Data& data, std::span<const double> strays, std::span<const size_t> endSlots,
                 std::span<const double> offShape = {});
  /// Whether the steps of [`from`, `to`] between records at the parameters `at`, `apart(j)` long
  /// from record j to j + 1 and `chord(a, b)` from record a to b, differ in their parameters per
  /// unit of length by more than `kGapWidth` times, as where corrections crowded some of them. If
  /// so, the stretch takes in the crowded steps beside it, and reaches on until its pace, once its
  /// records are spaced anew between the outer two, comes within `kPaceReach` of the step beyond
  /// it: a stretch that ends too soon keeps the crowding. False beside a cusp, where the pace
  /// changes as the curve runs out to the tip and back.
  template <class Apart, class Chord>
  static bool CrowdedStretch(std::span<const double> at, const Apart& apart, const Chord& chord,
                             size_t& from, size_t& to);
  /// Spreads the knots inside (`from`, `to`) evenly over it, as many as there are. Nothing moves
  /// where control-point flats constrain the fit, as they are not carried along.
  static void SpreadKnots(Data& data, double from, double to);
  /// Where `t` lies between the first and the last of `was`, which rise, the parameter that it
  /// takes as they move to `now`, linearly between each two of them; elsewhere `t`.
  static double MovedWith(double t, std::span<const double> was, std::span<const double> now);
  /// Keeps an open curve's free ends where the stage found them. First it stretches the records
  /// between the end records onto the ends where an end record came from inside
  /// (StretchOntoEnds), and the corrections near an end whose record alone keeps the fit from
  /// converging (StretchFeetOntoEnds). Then the records of EndSlots go to the ends' parameters,
  /// except at an end that the stage found at no record, where theirs stay. Every other record
  /// keeps its parameter where its correction would reach an end or pass it, and so does an outlier
  /// at or beyond an end, which gave that end to the next record. The curve so ends at the points
  /// that it fits: no piece runs on beyond them, and none reaches for an outlier. Each record that
  /// it moves or keeps is measured again by MeasureRefused. Nothing on a closed curve, or where end
  /// conditions fix both ends. True when it moved or kept a record.
  bool KeepEnds(Data& data);
  /// Where an end record came to mark an end from inside, as the next record does when an end point
  /// turns out an outlier, stretches the parameters of the judged records between the two end
  /// records affinely onto the stage's ends, and their corrections with them. Moving the end record
  /// alone would leave the step to its neighbour as wide as the way to the outlier had been, and
  /// there the curve, held by two records only, hooks back or runs off. The stretched records are
  /// measured again by MeasureRefused. True when it moved one.
  bool StretchOntoEnds(Data& data);
  /// Where an end record lies beyond tolerance, within `kEndStretch` tolerances, off the curve's
  /// end and mostly along the curve (it runs on past its end point, or falls short of it), and the
  /// ends alone keep the groups from their allowance: stretches the corrections of the records of
  /// the groups that do not keep their parameters so that the end record's foot goes to the end,
  /// piecewise affinely over the knot spans that hold that end (`degree` of them), the middle
  /// staying. Held at its end while its neighbours follow their feet, an end record is the one
  /// record that pulls the curve's end back, and each solve brings it back by a little only: the
  /// fit took knots before its end came. Stretched, the neighbours pull with it. True when it
  /// stretched them.
  bool StretchFeetOntoEnds(Data& data);
  /// Whether every group is within its allowance but for its end records beyond tolerance: the
  /// ends are then all that keeps the fit from converging.
  bool OnlyEndsOverAllowance(const Data& data) const;
  /// Keeps the corrections, on an open curve, from opening the parameter step between two records
  /// that follow each other in `run`, both in the equations, wider than `kWideStep` times their
  /// distance apart at the run's own parameters per unit of length, and wider than it is: in such a
  /// step only two records hold the curve, which then loops or runs off between them, and no knot
  /// can go where no record lies. The record that would move away comes only as far as that; the
  /// order stays. True when it held one back.
  template <class Record>
  bool KeepStepsNarrow(Data& data, const Run<Record>& run);
  /// The median distance of points from the middle of their two neighbours: the scatter of their
  /// noise, where they lie closer than the curve bends.
  template <class Records>
  static double Scatter(const Records& records);
  /// Whether an end condition fixes the start (or the end) of the curve.
  static bool EndIsFixed(Data& data, bool start);
  using PointGroup =
      typename std::remove_cvref_t<decltype(std::declval<Data&>().PointGroups.Edit())>::value_type;
  /// A point record by its group and its index there; none without a group.
  struct PointAt {
    double t;
    PointGroup* group = nullptr;
    size_t index = 0;
  };
  /// Where the records of a fit end in parameter: all that FollowEnds, ReadmitEndsInLine and
  /// BeginStage ask, from one pass over the records at every judgement.
  struct Ends {
    PointAt start{DBL_MAX};  ///< The judged point record first at the least parameter.
    PointAt end{-DBL_MAX};   ///< The judged point record last at the largest parameter.
    std::pair<double, double> judged{DBL_MAX, -DBL_MAX};  ///< The range of the judged records.
    /// The slots of the records in the equations first at the least and last at the largest
    /// parameter.
    std::pair<size_t, size_t> active{kNoEnd, kNoEnd};
  };
  static Ends FindEnds(Data& data);
  /// Takes an end point that the last judgement left out as an outlier back into the equations
  /// where it lies within `kEndAstray` tolerances of the line through the next two points of its
  /// group, or of the arc through the next three: the curve may be short of it, yet it continues
  /// the points. Left out, it would stay out, as the curve then ends at the next point and falls
  /// short of it by their distance apart. True when it took one back.
  static bool ReadmitEndsInLine(Data& data, const Ends& ends);

  using PointRecord = typename decltype(PointGroup::Records)::value_type;
  using TangentRecord =
      typename decltype(std::remove_cvref_t<decltype(std::declval<Data&>().TangentGroups.Edit())>::
                            value_type::Records)::value_type;
  std::vector<Run<PointRecord>> pointRuns_;
  std::vector<Run<TangentRecord>> tangentRuns_;
  bool neighboursFound_ = false;      ///< The runs, in this stage.
  std::vector<size_t> refusedSlots_;  ///< The records whose corrections were refused last.
  std::vector<size_t> heldInRun_;     ///< Of those, KeepInOrder's last, by their place in the run.
  /// What KeepStepsNarrow takes of a group between its passes, kept from one group and correction
  /// to the next so that they reuse its storage.
  struct Steps {
    std::vector<size_t> active;        ///< The records in the equations, in order.
    std::vector<double> apart;         ///< From each of them to the next.
    std::vector<double> widest;        ///< The widest that the step to each of them may open.
    std::vector<unsigned char> moved;  ///< Whether a pass held each of them back.
  } steps_;
  /// The parameters of the records of EndSlots, at the start and the end; beyond the curve where
  /// no record marks that end.
  std::pair<double, double> endsAt_{-DBL_MAX, DBL_MAX};
  /// The records of EndSlots at the start and the end, or kNoEnd.
  std::pair<size_t, size_t> endSlots_{kNoEnd, kNoEnd};
  /// The least and the largest parameter of the judged records, as FollowEnds found them last.
  std::pair<double, double> judged_{DBL_MAX, -DBL_MAX};
  /// Whether SpaceGapsBeforeKnots moved a record in the last pass of this stage.
  bool gapsSpaced_ = false;
  /// The steps where the curve strays, as the fit finds them, and their parameters; kept from one
  /// pass to the next so that they reuse their storage.
  std::vector<std::pair<double, double>> strays_;
  std::vector<double> strayAt_;
  std::vector<std::pair<double, double>> offShape_;
  std::vector<double> offShapeAt_;
  std::vector<double> was_;  // the parameters of a stretch before CloseGaps spaces it anew
};

namespace correction_policy {

// No record: of a group, or as a neighbour.
inline constexpr size_t kNoRecord = static_cast<size_t>(-1);

// The distance of `p` from the line through `a` and `b`, by distances alone so that it holds in
// every dimension; from `a` where the two coincide.
template <class P>
double DistanceFromLine(const P& p, const P& a, const P& b) {
  constexpr int N = P::kDim;
  const double pa = Distance<N>(p, a);
  const double ab = Distance<N>(a, b);
  if (!(ab > 0.0)) return pa;
  const double along = (pa * pa + ab * ab - Distance<N>(p, b) * Distance<N>(p, b)) / (2.0 * ab);
  return std::sqrt(std::max(0.0, pa * pa - along * along));
}

/// The distance of `p` from the arc through `a`, `b` and `c`, the next three points along a curve
/// from `p` on: from where the parabola through them, by the lengths of the chords between them,
/// lies as far on beyond `a` as `p` lies from it. Infinite where two of them coincide.
template <class P>
double DistanceFromArc(const P& p, const P& a, const P& b, const P& c) {
  constexpr int N = P::kDim;
  const double ab = Distance<N>(a, b);
  const double bc = Distance<N>(b, c);
  const double s = -Distance<N>(p, a);
  const double sb = ab;
  const double sc = ab + bc;
  if (!(ab > 0.0) || !(bc > 0.0)) return kInfinity;
  // The Lagrange weights of the three points at s, a lying at 0.
  const double wa = (s - sb) * (s - sc) / (sb * sc);
  const double wb = s * (s - sc) / (sb * (sb - sc));
  const double wc = s * (s - sb) / (sc * (sc - sb));
  double squared = 0.0;
  const int dim = std::min({p.size(), a.size(), b.size(), c.size()});
  for (int k = 0; k < dim; ++k) {
    const double off = p[k] - (wa * a[k] + wb * b[k] + wc * c[k]);
    squared += off * off;
  }
  return std::sqrt(squared);
}

/// Whether nearly every step from one row of `records` to the next runs the same way in parameter,
/// as where the host lists its rows along the curve (or against it), and not in no order.
template <class Records>
bool RowsMostlyInOrder(const Records& records) {
  const size_t steps = records.size() > 1 ? records.size() - 1 : 0;
  size_t falling = 0;
  for (size_t i = 0; i < steps; ++i) {
    if (records[i + 1].Parameter < records[i].Parameter) ++falling;
  }
  return 10 * falling <= steps || 10 * (steps - falling) <= steps;
}

/// The three records of `records` next to record `index` in the order of their parameters, those
/// at the same parameter in the order of their rows: after it where `direction` is 1, before it
/// where it is -1. kNoRecord where there are fewer.
template <class Records>
std::array<size_t, 3> NextInward(const Records& records, size_t index, int direction) {
  std::array<size_t, 3> next{kNoRecord, kNoRecord, kNoRecord};
  const auto key = [&](size_t i) { return std::pair{direction * records[i].Parameter, i}; };
  // Nearer in the direction: a smaller key after the record, taking the rows the other way before.
  const auto nearer = [&](size_t i, size_t j) {
    const auto [ti, ri] = key(i);
    const auto [tj, rj] = key(j);
    return ti < tj || (ti == tj && (direction > 0 ? ri < rj : ri > rj));
  };
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == index || std::isnan(records[i].Parameter) || !nearer(index, i)) continue;
    size_t at = i;
    for (size_t& slot : next) {
      if (slot == kNoRecord) {
        slot = at;
        break;
      }
      if (nearer(at, slot)) std::swap(at, slot);
    }
  }
  return next;
}

}  // namespace correction_policy

template <class Data>
void CorrectionPolicy<Data>::BeginStage(Data& data) {
  neighboursFound_ = false;
  gapsSpaced_ = false;
  endsAt_ = {-DBL_MAX, DBL_MAX};
  FollowEnds(data);
  // Where the judged records end, outliers of an earlier attempt among them, within the curve's
  // domain: the ends stay there, whichever record marks them.
  const ParameterDomain domain = DomainOf(data.Basis);
  if (endSlots_.first != kNoEnd) endsAt_.first = std::max(judged_.first, domain.min);
  if (endSlots_.second != kNoEnd) endsAt_.second = std::min(judged_.second, domain.max);
}

template <class Data>
void CorrectionPolicy<Data>::FollowEnds(Data& data) {
  std::vector<size_t>& ends = data.EndSlots;
  ends.clear();
  endSlots_ = {kNoEnd, kNoEnd};
  if (data.Basis.GetClosed()) return;
  // The first record at the least parameter, the last at the largest, of those in the equations:
  // an outlier is left out of them like any other, unless it comes back in.
  Ends found = FindEnds(data);
  if (ReadmitEndsInLine(data, found)) found = FindEnds(data);
  judged_ = found.judged;
  const auto [first, last] = found.active;
  if (first != kNoEnd && !EndIsFixed(data, true)) {
    ends.push_back(first);
    endSlots_.first = first;
  }
  if (last != kNoEnd && last != first && !EndIsFixed(data, false)) {
    ends.push_back(last);
    endSlots_.second = last;
  }
}

template <class Data>
auto CorrectionPolicy<Data>::FindEnds(Data& data) -> Ends {
  Ends found;
  double least = DBL_MAX;
  double largest = -DBL_MAX;
  size_t slot = 0;
  const auto visit = [&](const auto& record, PointGroup* group, size_t index) {
    const double t = record.Parameter;
    if (IsCounted(record.Kind)) {
      if (t < found.judged.first) found.judged.first = t;
      if (found.judged.second < t) found.judged.second = t;
      if (group && t < found.start.t) found.start = {t, group, index};
      if (group && t >= found.end.t) found.end = {t, group, index};
    }
    if (IsActive(record.Kind)) {
      if (t < least) least = t, found.active.first = slot;
      if (t >= largest) largest = t, found.active.second = slot;
    }
    ++slot;
  };
  for (auto& group : data.PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    for (size_t i = 0; i < group.Records.size(); ++i) visit(group.Records[i], &group, i);
  }
  ForEachGroup(
      [&](const auto& group) {
        for (const auto& record : group.Records) visit(record, nullptr, 0);
      },
      data.TangentGroups());
  return found;
}

template <class Data>
bool CorrectionPolicy<Data>::ReadmitEndsInLine(Data& data, const Ends& ends) {
  using correction_policy::kNoRecord;
  bool readmitted = false;
  for (const int direction : {1, -1}) {
    const PointAt& at = direction > 0 ? ends.start : ends.end;
    if (!at.group) continue;
    auto& records = at.group->Records;
    const size_t count = records.size();
    auto& record = records[at.index];
    if (record.Kind != RecordKind::kOutlier || count < 3) continue;
    // The next three records inward: along the rows where the record is the first or the last
    // row of rows in order, else in the order of the parameters, as where the host lists its rows
    // in no order (where the first row may hold the least parameter all the same).
    std::array<size_t, 3> inward{kNoRecord, kNoRecord, kNoRecord};
    const bool alongRows =
        (at.index == 0 || at.index + 1 == count) && correction_policy::RowsMostlyInOrder(records);
    if (alongRows && at.index == 0) {
      inward = {1, 2, count > 3 ? 3 : kNoRecord};
    } else if (alongRows) {
      inward = {count - 2, count - 3, count > 3 ? count - 4 : kNoRecord};
    } else {
      inward = correction_policy::NextInward(records, at.index, direction);
      if (inward[1] == kNoRecord) continue;
    }
    const double tolerance = at.group->Tolerance * data.DeviationScale;
    const double offLine =
        correction_policy::DistanceFromLine(record, records[inward[0]], records[inward[1]]);
    // Where the points lie farther apart than the curve bends, the line through the next two
    // misses a true end point by more than noise does, and the arc through the next three meets it.
    const double offArc = inward[2] == kNoRecord ? kInfinity
                                                 : correction_policy::DistanceFromArc(
                                                       record, records[inward[0]],
                                                       records[inward[1]], records[inward[2]]);
    if (!(offLine > kEndAstray * tolerance) || !(offArc > kEndAstray * tolerance)) {
      record.Kind = RecordKind::kActive;
      readmitted = true;
    }
  }
  return readmitted;
}

template <class Data>
double CorrectionPolicy<Data>::EndDeviation(const Data& data) const {
  double largest = 0.0;
  // Asked at every judgement, so it looks up the few end records alone.
  const auto visit = [&](const auto& record) {
    if (IsCounted(record.Kind)) largest = std::max(largest, DeviationWeight(record.Deviation));
  };
  for (const size_t slot : data.EndSlots) {
    VisitSlot(slot, visit, data.PointGroups(), data.TangentGroups());
  }
  return largest;
}

namespace correction_policy {

// How many records on each side of a point are searched for its far neighbour.
inline constexpr size_t kNeighbourReach = 32;

/// Whether the host lists `records` along their parameters rather than against them, as most of
/// the steps from one to the next tell; a step between equal parameters counts as along them.
template <class Records>
bool RowsRise(const Records& records) {
  const size_t steps = records.size() > 1 ? records.size() - 1 : 0;
  // Decided once either kind holds the most steps, which on points in order is half way.
  size_t falling = 0;
  for (size_t i = 0; i < steps && 2 * (i - falling) < steps; ++i) {
    if (!(records[i + 1].Parameter < records[i].Parameter)) continue;
    if (2 * ++falling > steps) return false;
  }
  return true;
}

/// Whether the parameters of `records` run steadily along their rows (or against them, where not
/// `rowsRise`): on an open curve from the first record to the last, on a closed one once round the
/// curve, wherever they pass its seam.
template <class Records>
bool RunInOrder(const Records& records, const ParameterDomain& domain, bool rowsRise) {
  const size_t count = records.size();
  // Whether the step from a to b runs against the order.
  const auto falls = [rowsRise](double a, double b) { return rowsRise ? b < a : a < b; };
  if (!domain.closed) {
    for (size_t i = 0; i + 1 < count; ++i) {
      if (falls(records[i].Parameter, records[i + 1].Parameter)) return false;
    }
    return true;
  }
  // Seated in one period, parameters once round run against the order only where they pass the
  // seam.
  const double period = domain.Length();
  const auto seated = [&](double t) { return t - period * std::floor((t - domain.min) / period); };
  size_t against = 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = seated(records[i].Parameter);
    if (falls(t, seated(records[(i + 1) % count].Parameter)) && ++against > 1) return false;
  }
  return true;
}

/// What a stretch of a polygon must stay within to join points within `distance`, before what
/// rounding may take off it.
inline double StretchBound(double distance) { return distance * (1.0 - 1e-9); }

/// Whether a stretch of a polygon surely joins points within `distance`: its length is below that
/// by what rounding may take off it. `total` and `steps` are the length and the steps of the whole
/// polygon that the stretch is a difference of; the sums round at each step, and each distance
/// within a few units of its last digit. A polygon that is not finite spares nothing.
inline bool SurelyWithin(double stretch, double distance, double total, size_t steps) {
  const double slack = 4.0 * DBL_EPSILON * static_cast<double>(steps + 1) * total;
  return std::isfinite(total) && stretch <= StretchBound(distance) - slack;
}

/// The step from record k of `records` to the next, where a closed group's records count on round
/// it again.
template <int N, class Records>
double StepAfter(const Records& records, size_t k) {
  const size_t count = records.size();
  return Distance<N>(records[k % count], records[(k + 1) % count]);
}

/// Whether some stretch of `steps` steps of the polygon through `records` is not surely shorter
/// than `distance`: where none is, no two points that many records apart or fewer lie farther
/// apart. One pass that keeps only the last stretch. It runs over every record of every group in
/// order, so its indices wrap by a comparison rather than a division. Where the pass runs through
/// an open polygon, `polygon` becomes its length, else UndefinedValue.
template <int N, class Records>
bool SomeStretchReaches(const Records& records, bool closed, size_t steps, double distance,
                        double& polygon) {
  const size_t count = records.size();
  const size_t last = closed ? count - 1 + steps : count - 1;
  // The lengths from record 0 to the last `steps` + 1 records; the one after the newest is the
  // oldest, that of the record `steps` back.
  std::array<double, kNeighbourReach + 1> ring{};
  const size_t size = steps + 1;
  const auto next = [](size_t i, size_t end) { return i + 1 == end ? 0 : i + 1; };
  polygon = UndefinedValue;
  double length = 0.0;
  double longest = 0.0;
  size_t from = 0;    // record k - 1, round a closed group
  size_t newest = 0;  // k modulo size
  for (size_t k = 1; k <= last; ++k) {
    const size_t to = next(from, count);
    length += Distance<N>(records[from], records[to]);
    from = to;
    newest = next(newest, size);
    ring[newest] = length;
    if (k >= steps) longest = std::max(longest, length - ring[next(newest, size)]);
    // A stretch beyond the bound is beyond it whatever the slack: points far apart end the pass.
    if (longest > StretchBound(distance)) return true;
  }
  if (!closed) polygon = length;
  return !SurelyWithin(longest, distance, length, last);
}

/// The length of the polygon through the points of a group, from its first record on. Two points
/// lie no farther apart than the polygon between them, so a stretch of it that is surely short
/// enough spares the distances of the records along it. A closed group's polygon goes round twice,
/// so that every stretch of up to one turn is the difference of two of its lengths.
template <int N>
class PolygonLength {
 public:
  template <class Records>
  PolygonLength(const Records& records, bool closed)
      : along_(closed ? 2 * records.size() : records.size(), 0.0) {
    for (size_t k = 1; k < along_.size(); ++k) {
      along_[k] = along_[k - 1] + StepAfter<N>(records, k - 1);
    }
  }

  /// Whether the records `from` and `to` >= `from` surely lie within `distance`; a closed
  /// group's records count on into its second turn.
  bool Within(size_t from, size_t to, double distance) const {
    return SurelyWithin(along_[to] - along_[from], distance, along_.back(), along_.size() - 1);
  }

 private:
  std::vector<double> along_;
};

}  // namespace correction_policy

template <class Data>
template <class Records>
double CorrectionPolicy<Data>::Scatter(const Records& records) {
  if (records.size() < 3) return 0.0;
  std::vector<double> scatter;
  scatter.reserve(records.size() - 2);
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    scatter.push_back(Distance<N>(records[i], AffinComb<N>(records[i - 1], 0.5, records[i + 1])));
  }
  const auto median = scatter.begin() + static_cast<std::ptrdiff_t>(scatter.size() / 2);
  std::nth_element(scatter.begin(), median, scatter.end());
  return std::isfinite(*median) ? *median : 0.0;
}

template <class Data>
template <class Record, class Group>
void CorrectionPolicy<Data>::Take(Run<Record>& run, const Group& group, size_t first,
                                  double scale) {
  if (group.KeepsParameters() || group.Records.empty()) return;
  run.base = group.Records.data();
  run.count = group.Records.size();
  run.firstSlot = first;
  run.tolerance = group.Tolerance * scale;
}

template <class Data>
template <class Record>
void CorrectionPolicy<Data>::Order(Run<Record>& run, const ParameterDomain& domain, double length) {
  // Rows in order, as every parametrization lists them, keep it, and rows against it are read the
  // other way, so that records that share a parameter stay where the rows put them: a closed
  // curve's last record at the seam, where its first point is not given again, then lies before
  // the first, not beside it.
  if (correction_policy::RunInOrder(run, domain, true)) return;
  if (correction_policy::RunInOrder(run, domain, false)) {
    run.reversed = true;
    return;
  }
  // Rows in no order that sample the curve so densely that a search's reach of them spans less
  // than a far neighbour's distance, even at the length of the control polygon, have no far
  // neighbours on average and are left out: sorting them would cost more than the rest of a
  // correction, for records that no rule is likely to hold.
  const double reach = static_cast<double>(correction_policy::kNeighbourReach);
  if (length / static_cast<double>(run.count) * reach <= kFarNeighbour * run.tolerance) {
    run = Run<Record>{};
    return;
  }
  run.List();
  const size_t count = run.size();
  // On a closed curve a record's place is its parameter seated in one period.
  const double period = domain.Length();
  const auto key = [&](size_t k) {
    const double t = run.records[k]->Parameter;
    return domain.closed ? t - period * std::floor((t - domain.min) / period) : t;
  };
  std::vector<std::pair<double, size_t>> keys(count);
  for (size_t k = 0; k < count; ++k) keys[k] = {key(k), k};
  SortByParameter(keys);
  std::vector<const Record*> records(count);
  std::vector<size_t> slots(count);
  for (size_t k = 0; k < count; ++k) {
    records[k] = run.records[keys[k].second];
    slots[k] = run.slots[keys[k].second];
  }
  run.records = std::move(records);
  run.slots = std::move(slots);
}

template <class Data>
template <class Record>
void CorrectionPolicy<Data>::FindNeighbours(const Data& data, Run<Record>& run) {
  const size_t count = run.size();
  const bool closed = data.Basis.GetClosed();
  run.previous.clear();
  run.following.clear();
  if (count < 2) return;
  const size_t reach = std::min(correction_policy::kNeighbourReach, count - 1);
  // Where no stretch of the polygon over the search's reach passes the least far distance, no point
  // has a far neighbour: dense points cost this one pass, and the scatter is never taken.
  const double least = kFarNeighbour * run.tolerance;
  if (!correction_policy::SomeStretchReaches<N>(run, closed, reach, least, run.polygon)) return;
  // Points within the noise of each other may change places, also where it passes the tolerance,
  // which the scatter of a point from the middle of its neighbours tells.
  const double far = std::max(least, kFarScatter * Scatter(run));
  if (!(far > 0.0)) return;
  const correction_policy::PolygonLength<N> polygon(run, closed);
  const auto isFar = [&](size_t i, size_t j) {
    return IsMeasured(run[j].Kind) && Distance<N>(run[i], run[j]) > far;
  };
  run.previous.assign(count, correction_policy::kNoRecord);
  run.following.assign(count, correction_policy::kNoRecord);
  // The records from i on before `ahead`, and from `behind` on up to i, lie surely within `far` of
  // it; both only move on with i. On a closed curve the records count on into the polygon's second
  // turn, where those before the copy of i there lie.
  size_t ahead = 0;
  size_t behind = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsMeasured(run[i].Kind)) continue;
    const size_t last = closed ? i + reach : std::min(i + reach, count - 1);
    ahead = std::max(ahead, i + 1);
    while (ahead <= last && polygon.Within(i, ahead, far)) ++ahead;
    for (size_t j = ahead; j <= last; ++j) {
      if (isFar(i, j % count)) {
        run.following[i] = j % count;
        break;
      }
    }
    const size_t copy = closed ? i + count : i;
    const size_t first = closed || i >= reach ? copy - reach : 0;
    behind = std::max(behind, first);
    while (behind < copy && !polygon.Within(behind, copy, far)) ++behind;
    for (size_t j = behind; j-- > first;) {
      if (isFar(i, j % count)) {
        run.previous[i] = j % count;
        break;
      }
    }
  }
}

template <class Data>
void CorrectionPolicy<Data>::FindRuns(const Data& data) {
  const ParameterDomain domain = DomainOf(data.Basis);
  const double scale = data.DeviationScale;
  pointRuns_.clear();
  tangentRuns_.clear();
  // The length of the control polygon of the curve that the corrections come from, which is no
  // shorter than the curve: it tells how densely a group in no order samples it.
  double length = kInfinity;
  if (!data.Curve.IsEmpty()) {
    const auto& points = data.Curve.GetControlVector();
    length = 0.0;
    for (int i = 1; i < points.size(); ++i) {
      length += Distance<N>(points.Stored(i - 1), points.Stored(i));
    }
    if (!std::isfinite(length)) length = kInfinity;
  }
  // A run of each group, in its slots' order, the point groups first.
  size_t next = 0;
  const auto takeRuns = [&](auto& runs, const auto& groups) {
    ForEachGroup(
        [&](const auto& group) {
          auto& run = runs.emplace_back();
          Take(run, group, next, scale);
          next += group.Records.size();
          Order(run, domain, length);
        },
        groups);
  };
  takeRuns(pointRuns_, data.PointGroups());
  // Point groups that split one curve read as one run; tangent groups stay apart.
  JoinRuns(pointRuns_);
  for (auto& run : pointRuns_) FindNeighbours(data, run);
  takeRuns(tangentRuns_, data.TangentGroups());
  for (auto& run : tangentRuns_) FindNeighbours(data, run);
  neighboursFound_ = true;
}

template <class Data>
template <class Record>
void CorrectionPolicy<Data>::JoinRuns(std::vector<Run<Record>>& runs) {
  std::erase_if(runs, [](const Run<Record>& run) { return run.size() == 0; });
  if (runs.size() < 2) return;
  // Each run rises from its first record to its last, and each ends where the next begins or
  // before: groups that interleave, or one that passes a closed curve's seam, stay apart.
  const auto rises = [](const Run<Record>& run) {
    for (size_t k = 1; k < run.size(); ++k) {
      if (!(run[k - 1].Parameter <= run[k].Parameter)) return false;
    }
    return true;
  };
  if (!std::all_of(runs.begin(), runs.end(), rises)) return;
  std::sort(runs.begin(), runs.end(), [](const Run<Record>& a, const Run<Record>& b) {
    return a[0].Parameter < b[0].Parameter;
  });
  for (size_t g = 1; g < runs.size(); ++g) {
    if (!(runs[g - 1][runs[g - 1].size() - 1].Parameter <= runs[g][0].Parameter)) return;
  }
  Run<Record> joined;
  joined.listed = true;
  for (Run<Record>& run : runs) {
    run.List();
    joined.records.insert(joined.records.end(), run.records.begin(), run.records.end());
    joined.slots.insert(joined.slots.end(), run.slots.begin(), run.slots.end());
    joined.tolerance = std::max(joined.tolerance, run.tolerance);
  }
  runs.assign(1, std::move(joined));
}

template <class Data>
bool CorrectionPolicy<Data>::EndIsFixed(Data& data, bool start) {
  data.Update();  // for the layout of the flats that the solve restored
  const ControlPointLayout& layout = data.CtrlPointLayout;
  const int count = static_cast<int>(data.NrCtrlPoints());
  return count > 0 && layout.Count() == count && layout.IsFixed(start ? 0 : count - 1);
}

template <class Data>
template <class Record>
bool CorrectionPolicy<Data>::KeepInOrder(Data& data, const Run<Record>& run) {
  const Run<Record>& records = run;
  const size_t count = run.size();
  const std::vector<size_t>& previous = run.previous;
  const std::vector<size_t>& following = run.following;
  if (count < 2 || previous.size() != count || following.size() != count) return false;
  const Corrections<Record> corrections{data.ParamCorrections.data(), run};
  const ParameterDomain domain = DomainOf(data.Basis);
  const double period = domain.Length();
  // On a closed curve a record's successor may lie one period on.
  const auto before = [&](double a, double b) {
    return domain.closed ? std::remainder(b - a, period) > 0.0 : a < b;
  };
  // An end point astray gives its end to the next record, which moves there (KeepEnds): the outlier
  // at the end, out of the equations, has no order to keep against it.
  const auto astray = [&](size_t k, double t) {
    return records[k].Kind == RecordKind::kOutlier && (t <= endsAt_.first || t >= endsAt_.second);
  };
  // Whether record i lies after record j (`after`) or before it, by `parameter`: neither where
  // they tie or one is NaN.
  const auto follows = [&](size_t i, size_t j, bool after, const auto& parameter) {
    return after ? before(parameter(j), parameter(i)) : before(parameter(i), parameter(j));
  };
  const auto present = [&](size_t i) { return records[i].Parameter; };
  const auto corrected = [&](size_t i) { return corrections[i]; };
  // Only records in order have an order to keep: as the stage found them, and as every correction
  // since has kept it.
  const auto misplaced = [&](size_t i, size_t j, bool after) {
    return j != correction_policy::kNoRecord && !astray(i, records[i].Parameter) &&
           !astray(j, records[j].Parameter) && follows(i, j, after, present);
  };
  for (size_t i = 0; i < count; ++i) {
    if (misplaced(i, previous[i], false) || misplaced(i, following[i], true)) return false;
  }
  // Records in order stay so. Records that tie, as the two ends of a closed group do where its
  // first point is not given again at its end, may part but not change places. A NaN is taken over
  // as it comes.
  const auto disordered = [&](size_t i, size_t j, bool after) {
    if (j == correction_policy::kNoRecord) return false;
    if (astray(i, records[i].Parameter) || astray(j, records[j].Parameter) ||
        astray(i, corrections[i]) || astray(j, corrections[j])) {
      return false;
    }
    for (const double t :
         {records[i].Parameter, records[j].Parameter, corrections[i], corrections[j]}) {
      if (std::isnan(t)) return false;
    }
    return follows(i, j, after, present) ? !follows(i, j, after, corrected)
                                         : follows(i, j, !after, corrected);
  };
  // Of two records out of order the one whose correction moves it farther keeps its parameter,
  // until all are in order. Each round refuses one more at least, and those refused are in order,
  // so the rounds end.
  bool refused = false;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < count; ++i) {
      for (const bool after : {true, false}) {
        const size_t j = after ? previous[i] : following[i];
        if (!disordered(i, j, after)) continue;
        const double movedI = std::abs(corrections[i] - records[i].Parameter);
        const double movedJ = std::abs(corrections[j] - records[j].Parameter);
        const size_t back = movedI >= movedJ ? i : j;
        corrections[back] = records[back].Parameter;
        refusedSlots_.push_back(run.Slot(back));
        heldInRun_.push_back(back);
        changed = refused = true;
      }
    }
  }
  return refused;
}

template <class Data>
template <class Record>
void CorrectionPolicy<Data>::SeatHeldBack(Data& data, const Run<Record>& run) {
  const size_t count = run.size();
  if (heldInRun_.empty() || !(data.Flags & DataFlag::CurveValid) || run.previous.size() != count ||
      run.following.size() != count) {
    return;
  }
  size_t judged = 0;
  size_t beyond = 0;
  for (size_t k = 0; k < count; ++k) {
    if (!IsCounted(run[k].Kind)) continue;
    ++judged;
    if (IsBeyondTolerance(DeviationWeight(run[k].Deviation))) ++beyond;
  }
  if (!(beyond * 100.0 < stage_tuning::kInsertKnotsAbove * judged)) return;
  const Corrections<Record> corrections{data.ParamCorrections.data(), run};
  const ParameterDomain domain = DomainOf(data.Basis);
  const double period = domain.Length();
  // The distance of the curve at `t` from record k; none where `t` is outside the curve.
  const auto gap = [&](size_t k, double t) {
    if (!Data::TakesPart(domain, t)) return kInfinity;
    return Distance<N>(run[k], data.Curve.Evaluate(t, 0).value);
  };
  std::sort(heldInRun_.begin(), heldInRun_.end());
  heldInRun_.erase(std::unique(heldInRun_.begin(), heldInRun_.end()), heldInRun_.end());
  for (const size_t k : heldInRun_) {
    // The first and the last record have a neighbour on one side only, or across the seam.
    if (k == 0 || k + 1 >= count) continue;
    const double own = corrections[k];
    const double from = corrections[k - 1];
    // How far record j goes on from the stretch's start, once round a closed curve at most.
    const auto offset = [&](size_t j) {
      const double step = corrections[j] - from;
      return domain.closed ? std::remainder(step, period) : step;
    };
    double lo = 0.0;
    double hi = offset(k + 1);
    if (run.previous[k] != correction_policy::kNoRecord) lo = std::max(lo, offset(run.previous[k]));
    if (run.following[k] != correction_policy::kNoRecord) {
      hi = std::min(hi, offset(run.following[k]));
    }
    // Written so that a NaN seats nothing.
    if (!(lo < hi)) continue;
    double nearest = gap(k, own);
    if (!IsBeyondTolerance(nearest / run.tolerance)) continue;
    double seat = own;
    for (int s = 1; s < kStretchSamples; ++s) {
      const double t = from + lo + (hi - lo) * s / kStretchSamples;
      const double distance = gap(k, t);
      if (distance < nearest) nearest = distance, seat = t;
    }
    if (!IsBeyondTolerance(nearest / run.tolerance)) corrections[k] = seat;
  }
}

template <class Data>
bool CorrectionPolicy<Data>::KeepEnds(Data& data) {
  if (data.EndSlots.empty()) return false;
  // The end records go to where the curve ends, and stay: one that took over an end
  // from an outlier comes from inside. A foot of another record at an end of the curve, or beyond
  // it, is that of a point that the curve does not reach: its record stays where it was and pulls
  // the curve on.
  const double start = endsAt_.first;
  const double end = endsAt_.second;
  std::vector<double>& corrections = data.ParamCorrections;
  bool refused = StretchOntoEnds(data);
  if (StretchFeetOntoEnds(data)) refused = true;
  const auto visit = [&](const auto& record, size_t slot) {
    const double t = corrections[slot];
    // An end that the stage found at no record has no place to go to.
    const auto endAt = [&](double at) { return std::abs(at) == DBL_MAX ? record.Parameter : at; };
    // An outlier that gave its end away stays beyond the record that took it over.
    const bool past = record.Kind == RecordKind::kOutlier &&
                      (record.Parameter <= start || record.Parameter >= end);
    const double kept = slot == endSlots_.first          ? endAt(start)
                        : slot == endSlots_.second       ? endAt(end)
                        : past || t <= start || t >= end ? record.Parameter
                                                         : t;
    if (!(t == kept)) {
      corrections[slot] = kept;
      refusedSlots_.push_back(slot);
      refused = true;
    }
  };
  ForEachSlot(visit, data.PointGroups(), data.TangentGroups());
  return refused;
}

template <class Data>
template <class Record>
bool CorrectionPolicy<Data>::KeepStepsNarrow(Data& data, const Run<Record>& run) {
  const Run<Record>& records = run;
  const size_t count = run.size();
  if (data.Basis.GetClosed() || count < 3) return false;
  const Corrections<Record> corrections{data.ParamCorrections.data(), run};
  // Calls step(a, b) for each two records in the equations that follow each other in the run,
  // until it returns false; false then.
  const auto eachStep = [&](const auto& step) {
    size_t a = correction_policy::kNoRecord;
    for (size_t b = 0; b < count; ++b) {
      if (!IsActive(records[b].Kind)) continue;
      if (a != correction_policy::kNoRecord && !step(a, b)) return false;
      a = b;
    }
    return true;
  };
  // The group's parameters per unit of length, over the records in the equations, in order, and
  // the most that a correction opens a step beyond its width, per unit of the step's distance.
  double length = 0.0;
  double opening = 0.0;
  size_t steps = 0;
  std::pair<size_t, size_t> ends;
  const auto measure = [&] {
    opening = 0.0;
    steps = 0;
    return eachStep([&](size_t a, size_t b) {
      if (records[b].Parameter < records[a].Parameter) return false;
      const double width = records[b].Parameter - records[a].Parameter;
      // Measured and divided only where the step may open wider than any before it, which few
      // steps do.
      const double opened = corrections[b] - corrections[a];
      if (corrections[b] > corrections[a] + width || corrections[a] < corrections[b] - width) {
        const double apart = Distance<N>(records[a], records[b]);
        if (!(opened <= opening * apart)) {
          const double perLength = opened / apart;
          opening = std::isnan(perLength) ? kInfinity : std::max(opening, perLength);
        }
      }
      if (steps++ == 0) ends.first = a;
      ends.second = b;
      return true;
    });
  };
  if (!measure()) return false;
  if (steps < 2) return false;
  // Where every record of the run is in the equations, their polygon is the one that the search
  // for far neighbours measured, in the same order; else it is measured here.
  length = run.polygon;
  if (steps + 1 != count || std::isnan(length)) {
    length = 0.0;
    eachStep([&](size_t a, size_t b) {
      length += Distance<N>(records[a], records[b]);
      return true;
    });
  }
  const double speed = (records[ends.second].Parameter - records[ends.first].Parameter) / length;
  if (!(speed > 0.0) || !std::isfinite(speed)) return false;
  // The least that the step from a to b, `apart` long, may open, whatever the points beside it: as
  // wide as it is, and `kWideStep` times its own distance at that speed. Where every step that a
  // correction opens beyond its width stays within a quarter of the second, no record is held
  // back, whatever the rounding: that is all that dense points cost, one pass and no storage.
  const auto leastWidth = [&](size_t a, size_t b, double apart) {
    return std::max(records[b].Parameter - records[a].Parameter, kWideStep * speed * apart);
  };
  if (opening <= 0.25 * kWideStep * speed && std::isfinite(kWideStep * speed)) return false;
  // The records in the equations, in order, and the distance of each from the one before. Both
  // passes below meet each step again, so its distance is taken once here.
  std::vector<size_t>& active = steps_.active;
  std::vector<double>& apart = steps_.apart;
  active.assign(1, ends.first);
  apart.clear();
  eachStep([&](size_t a, size_t b) {
    apart.push_back(Distance<N>(records[a], records[b]));
    active.push_back(b);
    return true;
  });
  // Where the points turn back, as at a cusp, two neighbours lie close in space and yet far apart
  // along the curve, which runs out to the tip and back between them: there the polygon over their
  // step and the two beside it, which runs more than twice as long as the chord of its ends, tells
  // how far the curve may take between them. Elsewhere the longest of those steps does, which
  // keeps a step from closing on points that crowd together while their neighbours lie apart.
  const auto along = [&](size_t k) {
    const auto step = [&](size_t j) { return apart[j]; };
    const auto chord = [&](size_t a, size_t b) {
      return Distance<N>(records[active[a]], records[active[b]]);
    };
    const TurnBack turn = TurnBackAt(k - 1, active.size(), false, step, chord);
    return turn.back ? turn.polygon : turn.longest;
  };
  // The widest that the step from active[k - 1] to active[k] may open, taken once for both passes.
  std::vector<double>& widest = steps_.widest;
  widest.assign(active.size(), 0.0);
  for (size_t k = 1; k < active.size(); ++k) {
    widest[k] =
        std::max(leastWidth(active[k - 1], active[k], apart[k - 1]), kWideStep * speed * along(k));
  }
  // Bytes, not bits: both passes touch every step, and a byte is written without a mask. One for
  // each record in the equations, as `active` numbers them.
  std::vector<unsigned char>& moved = steps_.moved;
  moved.assign(active.size(), 0);
  // Forward, a record that would leave its predecessor too far behind comes no farther; backward,
  // one that would fall too far behind its successor. Neither puts two records out of order: a
  // record held back stops at the farthest of the records before it (or the nearest of those
  // after it) where its neighbour lies behind that one. Held back from its neighbour alone, where
  // corrections had taken that neighbour back past others, a record came to lie before a far
  // neighbour, and the order rule then left the group for the rest of the fit.
  double farthest = -kInfinity;
  for (size_t k = 1; k < active.size(); ++k) {
    const size_t a = active[k - 1];
    const size_t b = active[k];
    farthest = std::max(farthest, corrections[a]);
    const double most = std::max(corrections[a] + widest[k], farthest);
    // Written so that a NaN is let through.
    if (corrections[b] > most && corrections[b] > corrections[a]) {
      corrections[b] = most;
      moved[k] = 1;
    }
  }
  double nearest = kInfinity;
  for (size_t k = active.size() - 1; k > 0; --k) {
    const size_t a = active[k - 1];
    const size_t b = active[k];
    nearest = std::min(nearest, corrections[b]);
    const double least = std::min(corrections[b] - widest[k], nearest);
    if (corrections[a] < least && corrections[a] < corrections[b]) {
      corrections[a] = least;
      moved[k - 1] = 1;
    }
  }
  bool refused = false;
  for (size_t k = 0; k < active.size(); ++k) {
    if (!moved[k]) continue;
    refusedSlots_.push_back(run.Slot(active[k]));
    refused = true;
  }
  return refused;
}

template <class Data>
bool CorrectionPolicy<Data>::StretchOntoEnds(Data& data) {
  const double start = endsAt_.first;
  const double end = endsAt_.second;
  // The parameters of the records that now mark the ends; the stage's own ends where none does.
  double lo = start;
  double hi = end;
  const auto at = [&](size_t slot, double& parameter) {
    VisitSlot(
        slot, [&](const auto& record) { parameter = record.Parameter; }, data.PointGroups(),
        data.TangentGroups());
  };
  if (endSlots_.first != kNoEnd && std::abs(start) != DBL_MAX) at(endSlots_.first, lo);
  if (endSlots_.second != kNoEnd && std::abs(end) != DBL_MAX) at(endSlots_.second, hi);
  if (!(start <= lo && lo < hi && hi <= end) || (lo == start && hi == end)) return false;
  const double scale = (end - start) / (hi - lo);
  if (!std::isfinite(scale)) return false;
  const auto map = [&](double t) {
    return t <= lo ? start : t >= hi ? end : start + (t - lo) * scale;
  };
  std::vector<double>& corrections = data.ParamCorrections;
  bool moved = false;
  const auto visit = [&](auto& record, size_t slot) {
    const double t = record.Parameter;
    if (!IsCounted(record.Kind) || !(lo <= t && t <= hi)) return;
    record.Parameter = map(t);
    corrections[slot] = map(corrections[slot]);
    refusedSlots_.push_back(slot);
    moved = true;
  };
  ForEachSlot(visit, data.PointGroups.Edit(), data.TangentGroups.Edit());
  return moved;
}

template <class Data>
bool CorrectionPolicy<Data>::StretchFeetOntoEnds(Data& data) {
  const double start = endsAt_.first;
  const double end = endsAt_.second;
  if (data.Curve.IsEmpty() || !(EndDeviation(data) < kEndStretch) || !OnlyEndsOverAllowance(data)) {
    return false;
  }
  // Where the foot of an end record beyond tolerance lies, one Newton step from its parameter
  // along the curve: past the end where the curve falls short of it, inside where the curve runs
  // on beyond it. Only where the record lies off the end mostly along the curve: near a cusp, or
  // where the curve bends away, the step would go astray.
  const auto foot = [&](const auto& record, double at) {
    if (!IsCounted(record.Kind) || !(record.Parameter == at) ||
        !IsBeyondTolerance(DeviationWeight(record.Deviation))) {
      return at;
    }
    const auto evaluation = data.Curve.Evaluate(at, 1);
    if (data.Curve.GetEvalOrder() < 1) return at;
    // Over the coordinates that all three have, which a point of run-time dimension tells only
    // when running.
    const int dim =
        std::min({record.size(), evaluation.value.size(), evaluation.derivatives[0].size()});
    // Offsets and slopes in units of powers of two near their sizes, so that their squares neither
    // overflow nor vanish at any scale of coordinates or parameters.
    double largestOff = 0.0;
    double largestSlope = 0.0;
    for (int c = 0; c < dim; ++c) {
      largestOff = std::max(largestOff, std::abs(record[c] - evaluation.value[c]));
      largestSlope = std::max(largestSlope, std::abs(evaluation.derivatives[0][c]));
    }
    const int offExponent = ExponentOf(largestOff);
    const int slopeExponent = ExponentOf(largestSlope);
    const double toOff = PowerOfTwo(-offExponent);
    const double toSlope = PowerOfTwo(-slopeExponent);
    double along = 0.0;
    double speed = 0.0;
    double squared = 0.0;
    for (int c = 0; c < dim; ++c) {
      const double slope = evaluation.derivatives[0][c] * toSlope;
      const double off = (record[c] - evaluation.value[c]) * toOff;
      along += off * slope;
      speed += slope * slope;
      squared += off * off;
    }
    if (!(along * along >= kEndAlong * kEndAlong * squared * speed)) return at;
    const double step = std::ldexp(along / speed, offExponent - slopeExponent);
    return std::isfinite(step) ? at + step : at;
  };
  double lo = start;
  double hi = end;
  size_t next = 0;
  const auto ends = [&](const auto& group) {
    const size_t first = next;
    next += group.Records.size();
    if (group.KeepsParameters()) return;
    const auto visit = [&](size_t slot, double at, double& to) {
      if (slot != kNoEnd && std::abs(at) != DBL_MAX && first <= slot && slot < next) {
        to = foot(group.Records[slot - first], at);
      }
    };
    visit(endSlots_.first, start, lo);
    visit(endSlots_.second, end, hi);
  };
  ForEachGroup(ends, data.PointGroups(), data.TangentGroups());
  if (lo == start && hi == end) return false;
  // The stretch reaches as far in as the control points that hold an end: over as many knot spans
  // as the degree, from each end, and to the middle where those meet.
  std::vector<double> knots;
  for (const double knot : data.Basis.GetKnotVector().Values()) {
    if (start <= knot && knot <= end && (knots.empty() || knot > knots.back())) {
      knots.push_back(knot);
    }
  }
  const size_t degree = static_cast<size_t>(std::max(1, data.Basis.GetDegree()));
  double inFromStart = knots.size() > degree ? knots[degree] : end;
  double inFromEnd = knots.size() > degree ? knots[knots.size() - 1 - degree] : start;
  if (!(inFromStart < inFromEnd)) inFromStart = inFromEnd = 0.5 * (start + end);
  if (!(lo < inFromStart && inFromEnd < hi)) return false;
  const double startScale = (inFromStart - start) / (inFromStart - lo);
  const double endScale = (end - inFromEnd) / (hi - inFromEnd);
  if (!std::isfinite(startScale) || !std::isfinite(endScale)) return false;
  const auto map = [&](double t) {
    return t < inFromStart ? start + (t - lo) * startScale
           : t > inFromEnd ? inFromEnd + (t - inFromEnd) * endScale
                           : t;
  };
  std::vector<double>& corrections = data.ParamCorrections;
  next = 0;
  const auto stretch = [&](const auto& group) {
    const size_t first = next;
    next += group.Records.size();
    if (group.KeepsParameters()) return;
    for (size_t k = 0; k < group.Records.size(); ++k) {
      if (IsCounted(group.Records[k].Kind)) corrections[first + k] = map(corrections[first + k]);
    }
  };
  ForEachGroup(stretch, data.PointGroups(), data.TangentGroups());
  return true;
}

template <class Data>
bool CorrectionPolicy<Data>::OnlyEndsOverAllowance(const Data& data) const {
  const double allowed = AllowedPercentageOf(data.OutlierPercentage);
  bool within = true;
  size_t next = 0;
  const auto judge = [&](const auto& group) {
    const size_t first = next;
    next += group.Records.size();
    unsigned beyond = group.NrBeyond;
    for (const size_t slot : {endSlots_.first, endSlots_.second}) {
      if (slot == kNoEnd || slot < first || slot >= next || beyond == 0) continue;
      const auto& record = group.Records[slot - first];
      if (IsCounted(record.Kind) && IsBeyondTolerance(DeviationWeight(record.Deviation))) --beyond;
    }
    const unsigned total = group.NrWithin + group.NrBeyond;
    if (total > 0 && beyond * 100.0 / total > allowed) within = false;
  };
  ForEachGroup(judge, data.PointGroups(), data.TangentGroups());
  return within;
}

template <class Data>
template <class FindStrays>
bool CorrectionPolicy<Data>::SpaceGapsBeforeKnots(Data& data, double percentage, double worstStray,
                                                  FindStrays&& findStrays) {
  const bool spacedLastPass = gapsSpaced_;
  gapsSpaced_ = false;
  if (spacedLastPass || !data.OptimizeParameters || data.Basis.GetClosed() ||
      !(percentage < stage_tuning::kInsertKnotsAbove)) {
    return false;
  }
  const bool endAstray = IsBeyondTolerance(EndDeviation(data));
  if (!IsBeyondTolerance(worstStray) && !endAstray) return false;
  strays_.clear();
  offShape_.clear();
  findStrays(strays_, offShape_);
  strayAt_.clear();
  for (const auto& stray : strays_) strayAt_.push_back(stray.first);
  offShapeAt_.clear();
  for (const auto& stray : offShape_) offShapeAt_.push_back(stray.first);
  std::span<const size_t> ends;
  if (endAstray) ends = data.EndSlots;
  gapsSpaced_ = CloseGaps(data, strayAt_, ends, offShapeAt_);
  return gapsSpaced_;
}

template <class Data>
bool CorrectionPolicy<Data>::CloseGaps(Data& data, std::span<const double> strays,
                                       std::span<const size_t> endSlots,
                                       std::span<const double> offShape) {
  bool moved = false;
  std::vector<std::pair<double, size_t>> order;
  std::vector<size_t> active;
  std::vector<double> at;
  size_t next = 0;
  for (auto& group : data.PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    auto& records = group.Records;
    const size_t first = next;
    next += records.size();
    if (group.KeepsParameters()) continue;
    // The records in the equations in the order of their parameters, as the curve's judgement
    // takes them.
    order.clear();
    for (size_t i = 0; i < records.size(); ++i) {
      if (IsActive(records[i].Kind) && !std::isnan(records[i].Parameter)) {
        order.emplace_back(records[i].Parameter, i);
      }
    }
    std::sort(order.begin(), order.end());
    active.clear();
    at.clear();
    for (const auto& [t, i] : order) {
      at.push_back(t);
      active.push_back(i);
    }
    const size_t count = active.size();
    if (count < 2 * kGapReach + 2) continue;
    const bool rowsRise = correction_policy::RowsRise(records);
    const auto apart = [&](size_t k) {
      return Distance<N>(records[active[k]], records[active[k + 1]]);
    };
    // Spaces anew the step from record k to record k + 1 and those around it, where it is out of
    // pace; k is the first or the last step at an end.
    const auto space = [&](size_t k, bool atEnd, bool uneven) {
      size_t from = k >= kGapReach ? k - kGapReach : 0;
      size_t to = std::min(k + 1 + kGapReach, count - 1);
      // The pace of the steps around it, in parameter per unit of length.
      double around = 0.0;
      double length = 0.0;
      for (size_t j = from; j < to; ++j) {
        if (j == k) continue;
        around += at[j + 1] - at[j];
        length += apart(j);
      }
      const double due = apart(k) * around / length;
      const double width = at[k + 1] - at[k];
      bool outOfPace = atEnd ? kGapWidth * width < due : width > kGapWidth * due;
      if (uneven) {
        const auto chord = [&](size_t a, size_t b) {
          return Distance<N>(records[active[a]], records[active[b]]);
        };
        outOfPace = CrowdedStretch(at, apart, chord, from, to);
      }
      if (!outOfPace) return false;
      // Where the records of the stretch follow each other in the group, corrections have only
      // swapped some of them, and they take the order of the group's rows again.
      const auto begin = active.begin() + static_cast<std::ptrdiff_t>(from);
      const auto end = active.begin() + static_cast<std::ptrdiff_t>(to) + 1;
      const auto [least, most] = std::minmax_element(begin, end);
      if (*most - *least == to - from) {
        if (rowsRise) {
          std::sort(begin, end);
        } else {
          std::sort(begin, end, std::greater<>());
        }
      }
      // The records between the outer two parameters, spaced by their distances apart.
      double total = 0.0;
      for (size_t j = from; j < to; ++j) total += apart(j);
      if (!(total > 0.0) || !std::isfinite(total)) return false;
      const double span = at[to] - at[from];
      was_.assign(at.begin() + static_cast<std::ptrdiff_t>(from),
                  at.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      double walked = 0.0;
      for (size_t j = from; j <= to; ++j) {
        if (j > from) walked += apart(j - 1);
        at[j] = j == to ? at[to] : at[from] + span * (walked / total);
        records[active[j]].Parameter = at[j];
      }
      // The records that the fit leaves out follow the others, and the knots that the crowded
      // records held spread over the stretch, so that each span of it keeps a record.
      if (uneven) {
        const std::span<const double> now(at.begin() + static_cast<std::ptrdiff_t>(from),
                                          at.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        for (auto& record : records) {
          if (!IsActive(record.Kind)) record.Parameter = MovedWith(record.Parameter, was_, now);
        }
        SpreadKnots(data, at[from], at[to]);
      }
      return true;
    };
    // Which ends of the group strays take, read before any record moves.
    bool startStrays = false;
    bool endStrays = false;
    for (const size_t slot : endSlots) {
      if (slot < first || slot >= next) continue;
      const double t = records[slot - first].Parameter;
      startStrays = startStrays || t == at.front();
      endStrays = endStrays || t == at.back();
    }
    for (const bool uneven : {false, true}) {
      for (const double t : uneven ? offShape : strays) {
        // Written so that a NaN lies in no group.
        if (!(at.front() < t && t < at.back())) continue;
        const auto above = std::upper_bound(at.begin(), at.end(), t);
        if (space(static_cast<size_t>(above - at.begin()) - 1, false, uneven)) moved = true;
      }
    }
    if (startStrays && space(0, true, false)) moved = true;
    if (endStrays && space(count - 2, true, false)) moved = true;
  }
  return moved;
}

template <class Data>
template <class Apart, class Chord>
bool CorrectionPolicy<Data>::CrowdedStretch(std::span<const double> at, const Apart& apart,
                                            const Chord& chord, size_t& from, size_t& to) {
  const size_t count = at.size();
  double slowest = kInfinity;
  double fastest = 0.0;
  for (size_t j = from; j < to; ++j) {
    const double pace = (at[j + 1] - at[j]) / apart(j);
    slowest = std::min(slowest, pace);
    fastest = std::max(fastest, pace);
  }
  // Written so that a NaN pace moves nothing.
  if (!(fastest > kGapWidth * slowest)) return false;
  const auto crowded = [&](size_t j) {
    return kGapWidth * (at[j + 1] - at[j]) < fastest * apart(j);
  };
  while (from > 0 && crowded(from - 1)) --from;
  while (to + 1 < count && crowded(to)) ++to;
  double stretched = 0.0;
  for (size_t j = from; j < to; ++j) stretched += apart(j);
  while (to + 1 < count &&
         kPaceReach * (at[to] - at[from]) < stretched * (at[to + 1] - at[to]) / apart(to)) {
    stretched += apart(to);
    ++to;
  }
  for (size_t j = from; j < to; ++j) {
    if (TurnBackAt(j, count, false, apart, chord).back) return false;
  }
  return true;
}

template <class Data>
void CorrectionPolicy<Data>::SpreadKnots(Data& data, double from, double to) {
  const ControlPointLayout& layout = data.CtrlPointLayout;
  if (!data.CtrlPointFlats().empty() && layout.NrFree() != layout.Count()) return;
  const std::span<const double> values = data.Basis.GetKnotVector().Values();
  const auto inside = [&](double knot) { return from < knot && knot < to; };
  const auto first = std::find_if(values.begin(), values.end(), inside);
  const auto last = std::find_if_not(first, values.end(), inside);
  const double count = static_cast<double>(last - first);
  if (!(count > 0.0)) return;
  std::vector<double> knots(values.begin(), values.end());
  auto knot = knots.begin() + (first - values.begin());
  for (double i = 1.0; i <= count; ++i, ++knot) *knot = from + (to - from) * (i / (count + 1.0));
  data.ReplaceKnots(KnotVector(std::move(knots), data.Basis.GetKnotVector().GetClosed()));
}

template <class Data>
double CorrectionPolicy<Data>::MovedWith(double t, std::span<const double> was,
                                         std::span<const double> now) {
  // Written so that a NaN stays where it is.
  if (!(was.front() < t && t < was.back())) return t;
  const size_t j =
      static_cast<size_t>(std::upper_bound(was.begin(), was.end(), t) - was.begin()) - 1;
  const double share = (t - was[j]) / (was[j + 1] - was[j]);
  return now[j] + share * (now[j + 1] - now[j]);
}

template <class Data>
bool CorrectionPolicy<Data>::MeasureRefused(Data& data) {
  // Tangent records have directions to judge, and a closed curve turns and shifts from period to
  // period: there the data terms measure.
  size_t points = 0;
  ForEachGroup([&](const auto& group) { points += group.Records.size(); }, data.PointGroups());
  if (data.Basis.GetClosed()) return false;
  std::sort(refusedSlots_.begin(), refusedSlots_.end());
  if (!refusedSlots_.empty() && refusedSlots_.back() >= points) return false;
  auto at = refusedSlots_.begin();
  size_t first = 0;
  for (auto& group : data.PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.DeviationScale;
    for (; at != refusedSlots_.end() && *at < first + group.Records.size(); ++at) {
      auto& record = group.Records[*at - first];
      double t = record.Parameter;
      if (!data.TakesPart(t)) return false;
      const double distance = Distance<N>(record, data.Curve.Evaluate(t, 0).value);
      const double deviation = distance / tolerance;
      if (IsCounted(record.Kind) &&
          IsBeyondTolerance(deviation) != IsBeyondTolerance(record.Deviation)) {
        return false;
      }
      record.Distance = distance;
      record.Deviation = deviation;
    }
    first += group.Records.size();
  }
  return true;
}

template <class Data>
bool CorrectionPolicy<Data>::Apply(Data& data) {
  std::vector<double>& corrections = data.ParamCorrections;
  size_t expected = 0;
  ForEachGroup([&](const auto& group) { expected += group.Records.size(); }, data.PointGroups(),
               data.TangentGroups());
  if (expected != corrections.size()) return false;

  refusedSlots_.clear();
  // The ends first, so that the order is kept among the corrections that stay.
  bool refused = KeepEnds(data);
  if (!neighboursFound_) FindRuns(data);
  const auto order = [&](const auto& run) {
    heldInRun_.clear();
    if (KeepInOrder(data, run)) refused = true;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(run)>, Run<PointRecord>>) {
      SeatHeldBack(data, run);
    }
    if (KeepStepsNarrow(data, run)) refused = true;
  };
  for (const auto& run : pointRuns_) order(run);
  for (const auto& run : tangentRuns_) order(run);

  const auto apply = [&](auto& record, size_t slot) { record.Parameter = corrections[slot]; };
  ForEachSlot(apply, data.PointGroups.Edit(), data.TangentGroups.Edit());
  return refused;
}

}  // namespace knotfit
