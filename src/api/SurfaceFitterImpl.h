#pragma once

#include <array>
#include <vector>

#include "api/Handle.h"
#include "knotfit/SurfaceFitter.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/Boundaries.h"

namespace knotfit {

/// What the exported surface fitter does: take points in, run the fit loop that relaxes the
/// tolerances, and hand results back. The handle forwards to it and keeps it from being changed
/// while it fits.
class SurfaceFitter::SFImpl final : public BSS_Fitter, public HandleState {
 public:
  /// Rows of (u, v, x, y, z), and for normal groups (nx, ny, nz) after them. Nothing is tested
  /// here; Fit() refuses what it cannot fit.
  void AddPointGroup(double tolerance, unsigned count, const double* rows);
  void AddNormalGroup(double tolerance, double angularTolerance, unsigned count,
                      const double* rows);

  /// Takes the knots, sorted, as the caller's, open. Ignores a count too large to index.
  void SetKnotVector(Direction direction, unsigned count, const double* knots);

  /// A whole fit: checks the input, turns the boundaries into fixed control points, scales u by
  /// the boundaries' speeds when `reparametrize` is set, runs the attempts and scales u back,
  /// whatever their outcome. Returns an ErrorId.
  int FitLoop(bool reparametrize);

  // Results. What a bad index or a missing surface leaves open is NaN.

  /// Writes nothing unless the fitted net has the counts that the getters report.
  void GetControlPoints(double* points) const;
  void GetParameter(unsigned index, double* uv, double* surfacePoint) const;
  double GetTolerance(unsigned group) const;
  double GetAngularTolerance(unsigned group) const;
  /// Projects a point onto the surface, from `start` or else from the nearest of its samples.
  void InvertPoint(const double* point, const double* start, double* uv,
                   double* surfacePoint) const;

  /// The caller's boundary and normal curves; every fit checks them afresh.
  SurfaceBoundaries Boundaries;

  double ToleranceMultiplicator = 3.0;
  double ToleranceLimit = 0.0;
  double AngularToleranceLimit = 0.0;
  double NormalTolerance = 0.001;
  double NormalToleranceLimit = 0.0;
  bool MergeNormalKnots = false;
  bool CoonsRequested = false;
  int Smoothness = SurfaceFitter::NoSmoothness;
  int Strategy = SurfaceFitter::LargestSummedDev;

 private:
  /// Whether every tolerance is greater than 0 and every parameter, point and normal is finite.
  bool InputIsValid() const;
  /// Runs the driver until the tolerances are met or cannot be relaxed.
  int RunAttempts();
  /// Meets the boundary normals on the surface that the driver fitted, raising the normal
  /// tolerance as far as its limit allows.
  int FitNormals();
  void CreateFunctionals(int smoothness);
  void CreateKnotInserter(int strategy);
  void SaveState();
  void RestoreState();
  bool RelaxTolerances();
  bool HasSurface() const;
  void WriteSurfacePoint(const Point<2>& uv, double* out) const;

  // The state in which every attempt starts.
  std::array<KnotVector, 2> savedKnots_;
  std::vector<Point<2>> savedParameters_;
  ConstraintGrid savedConstraints_;
  double savedNormalTolerance_ = 0.0;

  /// One entry for each point group, then two for each normal group: the tolerances in force.
  std::vector<double> tolerances_;
  /// How many point and normal groups the tolerance list was made for.
  std::size_t tolerancePointGroups_ = 0;
  std::size_t toleranceNormalGroups_ = 0;
};

}  // namespace knotfit
