// The members that GeneralCurveFitter, PlanarCurveFitter and SpatialCurveFitter have in common.
// Each of the three includes this file in its class body; do not include it yourself.
//
// d is the number of coordinates of a point. Lengths are in the unit of those coordinates. Input
// arrays are copied, and a call with a null array does nothing. Setters accept any value: what
// cannot be fitted shows as FitFailed.
//
// Copies of a fitter share its points, settings and result; only the choices of Parametrize() and
// SetSmoothnessFunctional() are their own. Use a fitter and its copies from one thread at a time.

/// The result of Fit().
enum ErrorId : int {
  Fitted = 0,       ///< The curve is within tolerance and meets the end conditions.
  Cancelled = 1,    ///< The callback stopped the fit.
  FitFailed = 2,    ///< The tolerances are out of reach, or the input cannot be fitted.
  RefitFailed = 3,  ///< The points could be fitted, but not with the end curvatures too.
};

/// Where the points' start parameters come from.
enum PMT : int {
  KeepParameters = 0,   ///< As given, or as the last fit left them.
  ChordLength = 1,      ///< The length of the polygon through the points of all groups, from 0.
  SqrtChordLength = 2,  ///< The same with the square root of each step; better at sharp turns.
};

/// What the fit keeps small, as far as the tolerances allow.
enum SMF : int {
  NoSmoothness = 0,
  Arc = 1,          ///< The first derivative: a short curve.
  Curvature = 2,    ///< The second derivative: a curve that bends little.
  Oscillation = 3,  ///< The third derivative: a curve that bends evenly.
};

// Points

/// Adds points that the curve must pass within `tolerance`, a length greater than 0.
///
/// `rows` holds `count` rows of d + 1 values: the point's start parameter, then its coordinates.
/// A method chosen with Parametrize() replaces the parameter. Does nothing when `count` is 0.
void AddPointGroup(double tolerance, unsigned count, const double* rows);

/// Chooses how each Fit() sets the start parameters. Default: KeepParameters.
void Parametrize(PMT method);

/// Whether the fit moves each point's parameter to the point's projection. Default: true.
void SetOptimizeParameters(bool on);
bool GetOptimizeParameters() const;

/// The share of each group's points, in percent, that may lie beyond tolerance, by any amount.
/// Default: 0.5, which allows none in a group of fewer than 200.
void SetOutlierPercentage(double percentage);
double GetOutlierPercentage() const;

/// After a failed attempt, Fit() multiplies the tolerances of the failing groups by this factor
/// and tries again, at most 1,000 times. The next Fit() starts from the tolerances given again.
/// Default: 3.
void SetToleranceMultiplicator(double factor);
double GetToleranceMultiplicator() const;

/// The length that a multiplied tolerance may not pass. Default: 0, so there is one attempt only.
/// Fit() resets it to 0 when the multiplicator is at most 1.
void SetToleranceLimit(double limit);
double GetToleranceLimit() const;

// The shape of the curve

/// Default: 3. A fit with end conditions raises 0 to 3. A degree above 32 is ignored: a fit's time
/// grows faster than its square, to seconds at a degree of thousands.
void SetDegree(unsigned degree);
unsigned GetDegree() const;

/// The number of control points to start from, on evenly spaced knots; at least degree + 1, which
/// is also the default. Spaces knots given by SetKnotVector() anew. The number grows during Fit().
void SetNrCtrlPoints(unsigned count);
unsigned GetNrCtrlPoints() const;

/// An attempt fails when it has more control points than this and is still not within tolerance,
/// so a successful fit may have a few more. Default: 100.
void SetMaxNrCtrlPoints(unsigned count);
unsigned GetMaxNrCtrlPoints() const;

/// The `count` knots to start from, in any order. They decide the number of control points, and
/// make the curve open; call SetClosed() afterwards to have them span one period. Once knots have
/// been given, end conditions that need more control points get them as knots inserted evenly
/// into the knots in force, also after SetNrCtrlPoints() has spaced those anew.
void SetKnotVector(unsigned count, const double* knots);

/// A closed curve's period is the range of the points' parameters, so repeat the first point at
/// the end. A closed curve ignores end conditions. Default: false.
void SetClosed(bool closed);
bool GetClosed() const;

/// Widens an open curve's parameter range by this fraction, half at each end, so that the curve
/// runs on past the points. Every call widens given knots again. A value that is negative or not
/// finite widens nothing, nor does one that would carry a knot, or the distance between the ends,
/// past the largest double. Default: 0, to which a fit with end conditions resets it.
void SetEnlargement(double enlargement);
double GetEnlargement() const;

/// Default: NoSmoothness. Points with gaps between them need one of the others.
void SetSmoothnessFunctional(SMF functional);

/// The d coordinates at which an open curve starts or ends. Like all end conditions they stay for
/// every later fit, and given knots must repeat that end exactly degree + 1 times. A NaN first
/// coordinate asks for nothing; any other value that is not finite makes Fit() fail.
void SetStartPoint(const double* point);
void SetEndPoint(const double* point);

// Fitting

/// Has Fit() report to `callback`, with `user` as its first argument. Default: null, for none.
///
/// The callback may call getters. While a fit runs, calls that would change its points or
/// settings are ignored, and a second Fit() fails.
void SetCallback(FitCallback callback, void* user);

/// Fits the curve. Fitted promises that knots and control points are finite, that the end
/// conditions are met, and that at most the outlier percentage of each group is farther from the
/// curve than GetTolerance(); on an open curve an end point may be among those like any other,
/// and then the curve ends within tolerance of the next point, where no end condition fixes that
/// end. After another result the getters show the last attempt.
ErrorId Fit();

// The result

/// GetNrCtrlPoints() + GetDegree() + 1 for an open curve, GetNrCtrlPoints() + 1 for a closed one.
unsigned GetNrKnots() const;

/// Writes GetNrKnots() ascending values.
void GetKnotVector(double* knots) const;

/// Writes GetNrCtrlPoints() rows of d coordinates. Writes nothing when there is no curve of that
/// size: before the first fit, or after a setter has changed the number.
void GetControlPoints(double* points) const;

/// The parameter of a point, counted from 0 through all groups. Writes the curve's d coordinates
/// there to `curvePoint`, if given. NaN stands for what a bad index or a missing curve leaves open.
double GetParameter(unsigned index, double* curvePoint = nullptr) const;

/// The tolerance of a group, counted from 0, at the end of the last Fit(): possibly multiplied, and
/// at most the diagonal of the points' bounding box. After FitFailed it may be the product that
/// passed the limit. NaN for a group that the last Fit() did not see.
double GetTolerance(unsigned group) const;

/// Projects the d coordinates at `point` onto the curve and returns the parameter found. Writes
/// the curve's d coordinates there to `curvePoint`, if given. Without a curve, or for a point
/// that is not finite, all is NaN.
double InvertPoint(const double* point, double* curvePoint = nullptr) const;

/// The same, but searches near the parameter `start` only.
double InvertPoint(const double* point, double start, double* curvePoint = nullptr) const;
