#pragma once

#include <knotfit/Export.h>
#include <knotfit/FitCallback.h>

namespace knotfit {

/// Fits a tensor-product B-spline surface to points (x, y, z) in space.
///
/// Lengths are in the unit of the points' coordinates. Input arrays are copied, and a call with a
/// null array does nothing. Setters accept any value: what cannot be fitted shows in Fit()'s
/// result. Points are numbered from 0 through all point groups, then through all normal groups; the
/// groups are numbered in the same order.
///
/// Copies of a fitter share its points, settings and result; only the choice of Reparametrize() is
/// their own. Use a fitter and its copies from one thread at a time.
class KNOTFIT_EXPORT SurfaceFitter {
 public:
  /// The result of Fit().
  enum ErrorId : int {
    Fitted = 0,         ///< The surface is within tolerance and meets boundaries and their normals.
    Cancelled = 1,      ///< The callback stopped the fit.
    BadBoundaries = 2,  ///< The boundary or normal curves are malformed or do not go together.
    FitFailed = 3,      ///< The tolerances are out of reach, or the input cannot be fitted.
    NormalsFailed = 4,  ///< The boundary normals cannot be met within the normal tolerance.
  };

  /// An edge of the parameter rectangle. A curve on it runs with the other, growing parameter.
  enum BdId : int { VMin = 0, UMax = 1, VMax = 2, UMin = 3 };

  /// Where new knots go.
  enum KIS : int {
    LargestSummedDev = 0,   ///< Into the spans whose points deviate most.
    Triangulation = 1,      ///< The same, judged by the faces of AddTriangle().
    FlippingTriangles = 2,  ///< Where those faces fold over; none as long as no face does.
  };

  /// What the fit keeps small, as far as the tolerances allow.
  enum SMF : int {
    NoSmoothness = 0,
    Area = 1,         ///< The first derivatives: a taut surface.
    Curvature = 2,    ///< The second derivatives: a surface that bends little.
    Oscillation = 3,  ///< The third derivatives: a surface that bends evenly.
  };

  SurfaceFitter();
  SurfaceFitter(const SurfaceFitter& other);
  SurfaceFitter& operator=(const SurfaceFitter& other);
  ~SurfaceFitter();

  // Points

  /// Adds points that the surface must pass within `tolerance`, a length greater than 0.
  ///
  /// `rows` holds `count` rows of (u, v, x, y, z). (u, v) is the point's start parameter; the
  /// ParamBy members replace it. Does nothing when `count` is 0. Fit() refuses a group whose
  /// tolerance is not greater than 0 or whose rows are not all finite; +infinity is the diagonal.
  void AddPointGroup(double tolerance, unsigned count, const double* rows);

  /// The same for rows of (u, v, x, y, z, nx, ny, nz). At each point the surface's normal must also
  /// be within `angularTolerance` degrees of (nx, ny, nz), whose length and sign do not count.
  /// Fit() refuses an angular tolerance not greater than 0, and rows that are not all finite.
  void AddNormalGroup(double tolerance, double angularTolerance, unsigned count,
                      const double* rows);

  /// Adds a face of a mesh over the points, by their numbers. The mesh keeps the parameters from
  /// folding over, and guides the strategies Triangulation and FlippingTriangles. A face that
  /// repeats a corner or does not go with the faces before it is dropped.
  void AddTriangle(unsigned first, unsigned second, unsigned third);
  void AddTriangle(unsigned count, unsigned* corners);

  /// The share of each group's points, in percent, that may lie beyond tolerance, by any amount.
  /// Default: 0.5, which allows none in a group of fewer than 200.
  void SetOutlierPercentage(double percentage);
  double GetOutlierPercentage() const;

  /// After a failed attempt, Fit() multiplies the tolerances of all groups by this factor and tries
  /// again, at most 1,000 times; likewise the normal tolerance. A tolerance stays at the data's
  /// diagonal and an angular one at 90 degrees, which admits every normal, and the attempts end
  /// once none can grow. The next Fit() starts from the groups' tolerances given again. Default:
  /// 3. With a factor of at most 1, Fit() resets the three limits to 0.
  void SetToleranceMultiplicator(double factor);
  double GetToleranceMultiplicator() const;

  /// The length that a multiplied tolerance may not pass. Default: 0, so there is one attempt only.
  void SetToleranceLimit(double limit);
  double GetToleranceLimit() const;

  /// The degrees that a multiplied angular tolerance may not pass. Default: 0.
  void SetAngularToleranceLimit(double limit);
  double GetAngularToleranceLimit() const;

  // Start parameters. All but ParamByCoons() act at once, on the points added so far, and leave
  // the parameters as they are when their input defines none.

  /// Projects onto the points' best plane; v runs along their longest extent. The parameters are
  /// the projections' coordinates, not centred. Where the points' outline in that plane leaves
  /// corners of its bounding rectangle empty, as for a bent scan, the first solve can put control
  /// points far from every point and the fit fails; a direction of view may then do better.
  void ParamByBestPlane();

  /// Projects along a direction, whose length does not count, onto the plane perpendicular to it:
  /// u and v are the coordinates along two perpendicular unit axes of that plane.
  void ParamByDirection(double x, double y, double z);

  /// The angle and height of ParamByCylinder() about an axis estimated from the normal groups and
  /// the points. Without a normal group the axis comes from the points alone, from the normals of
  /// the planes through each point and its nearest neighbours, which on a tube turn about its axis;
  /// a point takes as many neighbours as reach across the surface, so that a scan in rings or lines
  /// much denser than they lie apart shows its axis too. u jumps by a turn across the widest gap
  /// between the points' angles, on a part of a tube its opening, so that it runs over the points
  /// without a jump; it lies within one turn, starting after -pi. On a part of a cone, whose
  /// normals lean towards its middle, the axis is turned to the one that the normals all make one
  /// angle with, so that u is the angle and v the height about the cone's own axis.
  /// The parameters stay as they are where the points show no axis (a dozen or fewer, points on a
  /// line, on or near a plane, about a ball, or on a strip of a tube that turns by less than 20 to
  /// 30 degrees), and where they lie about no one cylinder: where more than 1 % of them (or the
  /// outlier percentage, if larger) lie farther from it than their tolerance and half its radius,
  /// as on a tube bent by 75 degrees or more, or 200 degrees of a cone whose radius falls from 30
  /// to 5 over a height of 60. Nothing else reports this; GetParameter() shows it.
  void ParamByBestCylinder();

  /// u is the angle, from -pi to pi, around the axis along a through p; v is the point's dot
  /// product with a. u jumps from pi to -pi on the side of the axis towards -x, or towards -y when
  /// |ax| >= |ay|, wherever the points lie. A part of a tube whose points cross that side is split
  /// there, with its opening in the middle of u, and its fit fails or spans the opening: give such
  /// a part parameters of your own, u an angle (or the length of arc) that runs through it without
  /// a jump and v the height, or use ParamByBestCylinder(), which cuts u at the opening.
  void ParamByCylinder(double ax, double ay, double az, double px, double py, double pz);

  /// Projects onto an open B-spline surface. `data` holds countU + degreeU + 1 knots in u, then
  /// countV + degreeV + 1 knots in v, then the control points as GetControlPoints() writes them.
  /// A degree above 32, a count not above its degree, a value that is not finite or knots that
  /// span no length leave the parameters as they are.
  void ParamByRefSurf(unsigned degreeU, unsigned degreeV, unsigned countU, unsigned countV,
                      const double* data);

  /// Has the next Fit() that finds all four boundaries project onto the Coons patch between them.
  void ParamByCoons();

  /// Whether the fit moves each point's parameters to the point's projection. Default: true.
  void SetOptimizeParameters(bool on);
  bool GetOptimizeParameters() const;

  // The shape of the surface

  /// Default: 3. Over given knots the number of control points follows the degree. A degree above
  /// 32 is ignored: its evaluation alone would need (degree + 1)² values, and its smallest net a
  /// system of about 2·degree⁴.
  void SetDegreeU(unsigned degree);
  void SetDegreeV(unsigned degree);
  unsigned GetDegreeU() const;
  unsigned GetDegreeV() const;

  /// The number of control points to start from, on evenly spaced knots; at least degree + 1, which
  /// is also the default. Discards given knots. The numbers grow during Fit(). A count whose knot
  /// vector would pass 16,777,216 knots is ignored.
  void SetNrCtrlPointsU(unsigned count);
  void SetNrCtrlPointsV(unsigned count);
  unsigned GetNrCtrlPointsU() const;
  unsigned GetNrCtrlPointsV() const;

  /// An attempt fails when either direction has more control points than this and the surface is
  /// still not within tolerance, so a successful fit may have a few more. Default: 50.
  ///
  /// Whatever the counts, a net whose system of equations would hold more than 2^25 values (256
  /// MiB) is not solved: a bicubic net of about 170 x 170 control points is the largest. Fit()
  /// refuses such a start net with FitFailed, and an attempt whose knots grow it so far fails.
  void SetMaxNrCtrlPointsU(unsigned count);
  void SetMaxNrCtrlPointsV(unsigned count);
  unsigned GetMaxNrCtrlPointsU() const;
  unsigned GetMaxNrCtrlPointsV() const;

  /// The `count` knots to start from, in any order. They decide the number of control points, and
  /// make the direction open; close it afterwards to have them span one period. Fit() refuses
  /// knots that are not all finite, give fewer than degree + 1 functions, or span no length. More
  /// than 16,777,216 knots are ignored.
  void SetKnotVectorU(unsigned count, const double* knots);
  void SetKnotVectorV(unsigned count, const double* knots);

  /// Without given knots, a closed direction's period is the range of the points' parameters.
  /// Default: false.
  void SetClosedU(bool closed);
  void SetClosedV(bool closed);
  bool GetClosedU() const;
  bool GetClosedV() const;

  /// Widens the open parameter ranges by this fraction of the shorter one, half at each end, so
  /// that the surface runs on past the points; knots laid afterwards in one direction only, beside
  /// knots of the caller's or a closed direction, by the fraction of their own range. Every call
  /// widens given knots again. A factor that is not positive, or not finite, widens nothing, nor
  /// does one in a direction whose knots, or the distance between its ends, it would carry past
  /// the largest double.
  /// Default: 0, to which a fit with boundaries resets it before it lays its knots.
  void SetEnlargement(double enlargement);
  double GetEnlargement() const;

  /// Default: NoSmoothness. Points with holes need one of the others. No term keeps a net that a
  /// solve has put far from all points, in an empty corner of the parameters: that fails the
  /// attempt.
  void SetSmoothnessFunctional(SMF functional);

  /// Default: LargestSummedDev.
  void SetKnotInsertionStrategy(KIS strategy);

  // Boundaries

  /// Makes an edge of the surface this B-spline curve, for every later fit.
  ///
  /// `points` holds `count` rows of (x, y, z); `knots` holds count + degree + 1 values, or count +
  /// 1 for a closed curve. The curve decides degree, closedness and start knots of its direction.
  /// Opposite curves must agree in degree, closedness and parameter range, adjacent ones must meet
  /// within 1e-4 (boundaries smaller than 1: within 1e-4 of their size), and the knots across the
  /// edge must repeat the end of their range at least degree times, so that the net's outer row is
  /// the edge (the default knots repeat it degree + 1 times; the one knot beyond may also differ);
  /// otherwise Fit() answers BadBoundaries. So it does for a curve that cannot be evaluated (count
  /// not above the degree, a value not finite, a range without length) until the edge gets another.
  /// Does nothing for an edge outside VMin to UMin or a null array.
  void SetBoundary(BdId edge, unsigned degree, unsigned count, const double* knots,
                   const double* points, bool closed);

  /// Prescribes the surface's normal along an edge that has a boundary, as a B-spline curve of
  /// vectors of about unit length over the boundary's parameter range. Arrays as in SetBoundary().
  void SetBoundaryNormal(BdId edge, unsigned degree, unsigned count, const double* knots,
                         const double* normals, bool closed);

  /// The sine of the angle by which the tangent plane may miss a boundary normal's, judged at 136
  /// evenly spaced inner parameters of each edge. Default: 0.001. Fit() may multiply it; after
  /// NormalsFailed the getter shows the product that passed the limit.
  void SetBoundaryNormalTolerance(double tolerance);
  double GetNormalTolerance() const;

  /// The sine that the multiplied normal tolerance may not pass. Default: 0.
  void SetNormalToleranceLimit(double limit);
  double GetNormalToleranceLimit() const;

  /// Whether the surface also starts with the knots of the normal curves, which must then have
  /// their boundaries' degree. Default: false.
  void MergeNormalKnots(bool on);

  /// Whether a fit with boundaries in both directions scales u by their lengths while it runs. That
  /// shifts the balance of the smoothness term only; results are scaled back. Default: true.
  void Reparametrize(bool on);

  // Fitting

  /// Has Fit() report to `callback`, with `user` as its first argument. Default: null, for none.
  ///
  /// The callback may call getters. While a fit runs, calls that would change its points or
  /// settings are ignored, and a second Fit() fails.
  void SetCallback(FitCallback callback, void* user);

  /// Fits the surface. Fitted promises that knots and control points are finite, that boundaries
  /// and their normals are met, and that at most the outlier percentage of each group is beyond
  /// GetTolerance() or GetAngularTolerance(). After another result the getters show the last
  /// attempt.
  ErrorId Fit();

  // The result

  /// Control points + degree + 1 in an open direction, control points + 1 in a closed one.
  unsigned GetNrKnotsU() const;
  unsigned GetNrKnotsV() const;

  /// Writes that many ascending values.
  void GetKnotVectorU(double* knots) const;
  void GetKnotVectorV(double* knots) const;

  /// Writes control point (i, j) as (x, y, z) at 3 * (i * GetNrCtrlPointsV() + j), for all i below
  /// GetNrCtrlPointsU(). Writes nothing when there is no surface of that size: before the first
  /// fit, or after a setter has changed a number.
  void GetControlPoints(double* points) const;

  /// Writes the parameters of a point to the two values at `uv`, and the surface's (x, y, z) there
  /// to `surfacePoint`, if given. NaN stands for what a bad index or a missing surface leaves open.
  void GetParameter(unsigned index, double* uv, double* surfacePoint = nullptr) const;

  /// The tolerance of a group at the end of the last Fit(): possibly multiplied, and at most the
  /// diagonal of the points' bounding box. After a failure it may be a product that was never
  /// tried. NaN for a group that the last Fit() did not see.
  double GetTolerance(unsigned group) const;

  /// The same for a normal group's angular tolerance, in degrees. NaN for a point group.
  double GetAngularTolerance(unsigned group) const;

  /// Projects the (x, y, z) at `point` onto the surface. Writes the parameters found to the two
  /// values at `uv`, and the surface's (x, y, z) there to `surfacePoint`, if given. Without a
  /// surface all is NaN.
  void InvertPoint(const double* point, double* uv, double* surfacePoint = nullptr) const;

  /// The same, but searches near the two parameters at `start` only. `surfacePoint` may be null.
  void InvertPoint(const double* point, const double* start, double* uv,
                   double* surfacePoint) const;

 private:
  class KNOTFIT_NO_EXPORT SFImpl;
  SFImpl* impl_;
  bool reparametrize_ = true;
};

}  // namespace knotfit
