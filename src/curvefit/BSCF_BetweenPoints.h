#pragma once

#include <utility>
#include <vector>

#include "curvefit/BSCF_Data.h"

namespace knotfit {

/// Judges a curve between its points: a fit whose every point lies within tolerance may still run
/// far away between two points that neighbour in parameter, where no record holds it.
///
/// The neighbours are the judged records of one point group, taken in the order of their
/// parameters, once round a closed curve. Between two of them the curve must stay within
/// `kStrayTolerances` tolerances of the segment that joins them, or within their distance apart
/// where that is more. Where they sample the shape finely, their distance apart at most
/// `kFineStep` times the radius of the circle through them and a neighbour, the bound is
/// `kStrayTolerances` tolerances and `kSagittaSlack` times the arc's distance from the segment.
/// Where they lie farther apart, but no farther than that radius, between steps of like length
/// (`kEvenSteps`), the curve must also keep within `kStrayTolerances` tolerances of the arcs
/// through them and either neighbour, the guess at the shape there, widened by how far the middles
/// of the two arcs lie apart (up to a sagitta of `kArcSagitta` tolerances). Where the pair lies
/// within the radius of both circles and both arcs bow out `kStrayTolerances` tolerances or more,
/// the shape lies in the band between the arcs, and the curve keeps within `kOffBand` tolerances
/// of that band. A curve that keeps near
/// the segment but runs off those arcs is told apart (OffShape), so that a fit can space its
/// parameters anew there, or give it knots where nothing else asks for them.
/// Where they lie across a cusp, the points turning back on themselves over the pair and its
/// neighbours, the bound is a share of their distance apart, `kAcrossTurn`, or `kStrayTolerances`
/// tolerances where that is more: there the circle through them tells nothing of the shape.
/// Where a bound on the curve's bend within its knot span and the points' distances from the curve
/// already keep a step within three tolerances, as among dense points, the step is not sampled.
/// That bound is the curve's second derivative at both ends of the span up to degree 3, where it
/// runs linearly, and the hull of its control points above; a surface's bound (SagBound) must take
/// the hull in every case, as its header says.
/// Nothing is judged of data whose deviations are not distances (BSCF_Data::JudgeBetweenPoints).
template <class P>
class BSCF_BetweenPoints {
 public:
  static constexpr double kStrayTolerances = 3.0;
  /// The curve is judged at this many points evenly inside each step of parameter.
  static constexpr int kSamples = 7;
  /// Two points sample the shape finely where they lie at most this share of the circle's radius
  /// apart, an arc of 30 degrees. The circle is a guess from three points, and at a cusp or a sharp
  /// turn it is far wider than the shape bends: a wider step is judged by the segment, and by the
  /// arcs where the points lie evenly.
  static constexpr double kFineStep = 0.5;
  /// The circle's sagitta counts this many times in the bound: where the curvature changes along
  /// the step, the shape's own sagitta differs from the guess by about as much again. With it
  /// counted once, 400 exact samples of a spline, fitted within 1e-6, strayed by 1.03 bounds.
  static constexpr double kSagittaSlack = 2.0;
  /// A pair across a cusp is judged against this share of its distance apart, or three
  /// tolerances where that is more. The points do not sample the turn, so the curve may cut it
  /// short between them, as their segment does, but not swing out past them. Measured on cycloids
  /// with cusps: at 1, a noisy one fitted at 3.7 tolerances off the cycloid beside a cusp; at 0.5
  /// fewer sparse ones fitted.
  static constexpr double kAcrossTurn = 0.7;
  /// Steps beside a pair within this factor of its length sample the shape evenly enough for the
  /// arcs through the pair and its neighbours to guess it.
  static constexpr double kEvenSteps = 2.0;
  /// The arcs guess the shape only where they bow out at most this many tolerances from the
  /// segment. Farther, the points lie sparse against the tolerance: between two of them the term
  /// holds the curve, no knot can go, and a fit that cannot bend as the arcs do would fail.
  /// Measured on 120 points of a spiral, at its centre 50 tolerances of sagitta: without the limit
  /// all four terms failed; at 10 a noisy spiral of 1,000 points stayed 56 tolerances off at its
  /// centre.
  static constexpr double kArcSagitta = 20.0;
  /// Where both arcs bow out by three tolerances or more and the pair lies within both radii, the
  /// curve keeps within this many tolerances of the band between them: the arcs pass through
  /// points within a tolerance of the shape, and the shape runs between them, so that a curve
  /// this near the band keeps within three tolerances of the shape. The widened bound let curves
  /// near the centre of a spiral run 3.1 to 4 tolerances off it, while they passed every point
  /// and kept within 2.4 tolerances of the nearer arc. Where the arcs bow out less, the points lie
  /// nearly on a line, as beside a corner, where the arcs tell little of the shape; where the pair
  /// lies beyond one radius, as at the spiral's first steps, the curve cannot bend as the nearer
  /// arc does; at either, the widened bound holds. Any value from 1.6 to 2.4 gives the same fits
  /// on a wide range of shapes.
  static constexpr double kOffBand = 2.0;

  /// The largest distance of the current curve from the segments between neighbours, each in
  /// units of its bound, and from the arcs where it runs off them: above 1 where the curve strays.
  /// 0 without two neighbours, NaN where the curve cannot be evaluated.
  static double WorstStray(const BSCF_Data<P>& data);
  /// The steps where the current curve strays: for each, the parameter of its sample farthest
  /// from the segment and that distance in units of its bound. Empty where the curve cannot be
  /// evaluated.
  static void Strays(const BSCF_Data<P>& data, std::vector<std::pair<double, double>>& strays);
  /// The same for the steps where the curve keeps near the segment but runs off the arcs that
  /// guess the shape, in units of their bound.
  static void OffShape(const BSCF_Data<P>& data, std::vector<std::pair<double, double>>& strays);
};

}  // namespace knotfit
