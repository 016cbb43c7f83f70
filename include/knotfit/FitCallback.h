#pragma once

namespace knotfit {

/// Follows a fit, and can stop it. It is called in the thread that called Fit().
///
/// `userData` is the pointer given to SetCallback(). `code` says what is reported and what `data`
/// points to; `data` is valid during the call only. The answer matters for the query alone, where 0
/// stops the fit. Curve and surface fits number their codes differently.
using FitCallback = int (*)(void* userData, int code, const void* data);

/// The codes of a curve fit. Every attempt sends
///
///     2 3 4 0 1 (12 2 3 4 5 7 8 6 11)+ [1 [7 8 6 11]] 10
///
/// where the second 1 comes only if the tolerances were met, and the codes after it only with a
/// smoothness functional.
enum CurveFitCode : int {
  kCurveFitBegins = 0,       ///< No data.
  kCurveStageBegins = 1,     ///< The text "Fitting" or "Smoothing", as `const char*`.
  kCurveNrPoints = 2,        ///< `unsigned`: the points that take part.
  kCurveNrTangents = 3,      ///< `unsigned`: the same for points with a direction.
  kCurveNrFrames = 4,        ///< `unsigned`: the same for points with a frame.
  kCurveNrCtrlPoints = 5,    ///< `unsigned`: the control points of the next solve.
  kCurveOutOfTolerance = 6,  ///< `double`: the percentage beyond tolerance of the worst group.
  kCurveMeanDistance = 7,    ///< `double`: of all points from the curve, outliers included.
  kCurveMaxDistance = 8,     ///< `double`: likewise.
  kCurveFitEnds = 10,        ///< No data. Sent after success and failure alike.
  kCurveIteration = 11,      ///< `unsigned`: the iterations of this attempt so far, from 1.
  kCurveQueryContinue = 12,  ///< No data. Answer 0 to stop the fit.
};

/// The codes of a surface fit. Each iteration of the fitting stage sends
///
///     13 2 3 4 5 7 8 6 12 [9* 10*]
///
/// where 9 and 10 come once for every knot inserted along u and along v.
enum SurfaceFitCode : int {
  kSurfaceFitBegins = 0,       ///< No data.
  kSurfaceStageBegins = 1,     ///< The text "Fitting" or "Smoothing", as `const char*`.
  kSurfaceNrPoints = 2,        ///< `unsigned`: the points that take part.
  kSurfaceNrNormals = 3,       ///< `unsigned`: the same for points with a normal.
  kSurfaceNrCtrlPointsU = 4,   ///< `unsigned`: the control points along u of the next solve.
  kSurfaceNrCtrlPointsV = 5,   ///< `unsigned`: the same along v.
  kSurfaceOutOfTolerance = 6,  ///< `double`: the percentage beyond tolerance of the worst group.
  kSurfaceMeanDistance = 7,    ///< `double`: of all points from the surface, outliers included.
  kSurfaceMaxDistance = 8,     ///< `double`: likewise.
  kSurfaceKnotU = 9,           ///< `double`: a knot inserted along u; while boundaries scale u
                               ///< (SurfaceFitter::Reparametrize()), in the scaled u, which the
                               ///< result's knots no longer have.
  kSurfaceKnotV = 10,          ///< `double`: a knot inserted along v.
  kSurfaceFitEnds = 11,        ///< No data. Sent after success and failure alike.
  kSurfaceIteration = 12,      ///< `unsigned`: the iterations of this attempt so far, from 1.
  kSurfaceQueryContinue = 13,  ///< No data. Answer 0 to stop the fit.
};

}  // namespace knotfit
