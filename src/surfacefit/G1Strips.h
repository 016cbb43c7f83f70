#pragma once

#include <vector>

#include "curvefit/BSCF_FN_LsqDistance.h"
#include "fitting/DeviationTally.h"
#include "fitting/Progress.h"
#include "surfacefit/Boundaries.h"

namespace knotfit {

/// Where a strip must lie at one parameter: in the plane through the boundary point whose normal is
/// the cross-boundary normal, made perpendicular to the boundary's tangent. Side A is coordinates 0
/// to 2 of the six-dimensional curve, side B 3 to 5; a side without normals is all zero.
struct G1Sample {
  Point<3> boundaryA;
  Vector<3> normalA;
  Point<3> boundaryB;
  Vector<3> normalB;
};

/// So many inner parameters of an edge judge its strip: the ends themselves are not sampled.
inline constexpr int kNrG1Samples = 136;

/// The data term of a six-dimensional strip fit. Its set-up is the least-squares distance to the
/// records' points; its measurement moves each record's point to the projection of the curve into
/// the tangent planes of its sample, and takes as distance the larger sine of the angle by which
/// the direction from boundary point to strip point leaves its plane. A sine that is not a number
/// counts as beyond tolerance.
class BSCF_FN_6D_G1_hack : public BSCF_FN_LsqDistance<Point<6>> {
 public:
  /// Record k of the data's point group belongs to sample k. The samples must outlive the term.
  explicit BSCF_FN_6D_G1_hack(const std::vector<G1Sample>& samples) : samples_(samples) {}

  /// The parameters stay; with `correct` they are what the corrections list.
  double Evaluate(BSCF_Data<Point<6>>& data, bool correct) override;

 private:
  const std::vector<G1Sample>& samples_;
  DeviationTally tally_;
};

/// S minus its distance from the plane through `boundary` with the unit normal `normal`, along it.
void ProjectIntoTangentPlane(const Vector<3>& normal, const Point<3>& boundary, Point<3>& strip);

/// One side of a strip pair: its cross-boundary normals (null for none), its boundary, and the
/// strip of control points next to the boundary, which a successful fit replaces.
struct G1Side {
  const BoundaryCurve* normal = nullptr;
  const BoundaryCurve* boundary = nullptr;
  BoundaryCurve* strip = nullptr;
};

/// Samples both sides at the kNrG1Samples inner parameters of the domain of A's normal curve, or
/// of B's without it: a record of the strips' projections into the tangent planes, and the
/// sample. False, keeping what was sampled, where a normal is nearly along its boundary's tangent
/// (the squared length of its part across it below 1e-4).
bool SampleG1Boundary(PointGroup<6>& group, const G1Side& a, const G1Side& b,
                      std::vector<G1Sample>& samples);

/// How a strip fit ended.
enum class G1StripResult { kMet, kMissed, kStopped };

/// Fits the strips of both sides as one six-dimensional curve over the knots of the reference strip
/// (A's where A has normals, else B's), so that at every sample the direction from boundary to
/// strip lies in the tangent plane within `normalTolerance` (a sine). The first `pass` + 1 and the
/// last `pass` + 1 control points stay where they are; knots are inserted while the control points
/// do not pass `maxCtrlPoints`. Met means that the strips of the sides with normals were replaced
/// by finite ones, with the curve's knots, and that no sample is beyond tolerance; otherwise they
/// stay. Reports to
/// `progress` the number of strip control points (as the count along `along`) and the query;
/// Stopped when the host answered 0 to it. Met at once when neither side has normals; missed when
/// a side with normals lacks its boundary or strip.
G1StripResult FitG1Curve(const G1Side& a, const G1Side& b, int pass, unsigned maxCtrlPoints,
                         Direction along, double normalTolerance, const Progress& progress);

}  // namespace knotfit
