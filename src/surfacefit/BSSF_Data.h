#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "fitting/ControlPointLayout.h"
#include "fitting/KnotRemovals.h"
#include "fitting/NormalEquations.h"
#include "fitting/Progress.h"
#include "mesh/DecimateMesh.h"
#include "surfacefit/FitDirection.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/SampleCache.h"
#include "surfacefit/SampleGroups.h"
#include "surfaces/BSplineSurface.h"

namespace knotfit {

using PointSurface = BSplineSurface<Point<3>>;

/// The flat to which each control point is confined.
using ConstraintGrid = ControlNet<AffinSpace<3>>;

/// Everything that a surface fit works on: settings, samples, constraints, system and result.
///
/// The setters keep degree, knots, closedness and count of each direction consistent at once. What
/// derives from the groups and the constraints is brought up to date by Update().
class BSSF_Data {
 public:
  using PointGroup = SurfacePointGroup;
  using NormalGroup = SurfaceNormalGroup;

  /// Where a record is. Groups are counted through the point groups, then the normal groups.
  struct VertexRef {
    int group = -1;
    int record = -1;

    bool Exists() const { return group >= 0; }
    friend bool operator==(const VertexRef&, const VertexRef&) = default;
  };

  /// The records at the first three corners of a face of the mesh.
  struct FaceRecords {
    int face;
    std::array<VertexRef, 3> corners;
  };

  /// Bicubic and open, with 4 x 4 control points over the unit square.
  BSSF_Data();
  virtual ~BSSF_Data() = default;

  /// Drops samples, constraints and results; the settings and the mesh stay.
  virtual void Clear();

  // The shape of the surface. Unless noted, a setter also ends the validity of the fitted surface.

  const FitDirection& Along(Direction direction) const { return directions_[direction]; }
  int NrCtrlPoints(Direction direction) const { return Along(direction).NrCtrlPoints; }
  SurfaceDomain Domain() const { return {{Along(kU).Domain(), Along(kV).Domain()}}; }

  /// Ignores a degree too large for any knot vector.
  void SetDegree(Direction direction, unsigned degree);

  /// Asks for generated knots, with at least degree + 1 control points. Ignores a count too large
  /// for any knot vector.
  void SetNrCtrlPoints(Direction direction, unsigned count);

  void SetClosed(Direction direction, bool closed);

  /// Makes `knots` the caller's; count and closedness follow. The fitted surface stays valid.
  /// Passing the direction's own knot vector changes nothing.
  void SetKnotVector(Direction direction, const KnotVector& knots);

  /// The same, but generated knots remain so: they are replaced when the groups next change.
  void RestoreKnotVector(Direction direction, const KnotVector& knots);

  /// Widens the open directions by this share of their range, now and whenever knots are generated;
  /// a direction whose ends, or their distance, would pass the largest double stays as it is.
  void SetEnlargement(double enlargement);
  double GetEnlargement() const { return enlargement_; }

  /// Whether, after Update(), there are samples and a net that can be fitted to them.
  bool CanBeFitted() const;

  /// Whether a smoothness term takes part in the solves; the data alone have none.
  virtual bool HasSmoothnessTerm() const { return false; }

  // The samples. Whoever changes the lists or the range of the parameters calls GroupsChanged().

  std::vector<PointGroup> PointGroups;
  std::vector<NormalGroup> NormalGroups;

  void AddGroup(PointGroup group);
  void AddGroup(NormalGroup group);
  void GroupsChanged();

  /// Calls `visit(group)` for the point groups, then the normal groups, ignored ones included.
  template <class Visit>
  void ForEachGroup(Visit visit) {
    for (auto& group : PointGroups) visit(group);
    for (auto& group : NormalGroups) visit(group);
  }
  template <class Visit>
  void ForEachGroup(Visit visit) const {
    for (const auto& group : PointGroups) visit(group);
    for (const auto& group : NormalGroups) visit(group);
  }

  /// Calls `visit(record)` for every record, in the order of their ids.
  template <class Visit>
  void ForEachRecord(Visit visit) {
    ForEachGroup([&](auto& group) {
      for (auto& record : group.Records) visit(record);
    });
  }

  /// Calls `visit(group, record, slot)` for the active records of the groups that are not ignored.
  /// `slot` is the record's place in ParameterCorrections and in Samples().
  template <class Visit>
  void ForEachUsableRecord(Visit visit) const {
    std::size_t slot = 0;
    ForEachGroup([&](const auto& group) {
      if (group.IsIgnored()) return;
      for (const auto& record : group.Records) {
        if (IsActive(record.Kind)) visit(group, record, slot);
        ++slot;
      }
    });
  }

  /// The record with an id, which counts all records of the point groups, then of the normal
  /// groups; one that does not exist for any other id. Needs no Update() and does not disturb a
  /// running fit.
  VertexRef FindVertex(std::size_t id) const;
  /// The vertex must exist. A normal sample is returned as its point.
  const SurfacePoint& RecordAt(const VertexRef& vertex) const;
  /// Whether the vertex exists, its group is not ignored, and its record is active.
  bool IsUsable(const VertexRef& vertex) const;
  /// Its place in ParameterCorrections and Samples(); only for a vertex whose group is not ignored.
  std::size_t SlotOf(const VertexRef& vertex) const;
  /// The number of records in the groups that are not ignored.
  std::size_t NrSlots() const;

  /// The bases at every sample, computed on first use, and the fitted surface's tangents at the
  /// normal samples, computed afresh after DropTangents().
  const SampleCache& Samples();

  /// To be called when parameters or knots have changed since Samples() was used.
  void DropSampleCache() { samples_.reset(); }
  /// To be called when the fitted surface has changed since Samples() was used.
  void DropTangents() { tangentsStale_ = true; }

  // The caller's triangles over the records' ids.

  void AddTriangle(unsigned count, unsigned* ids);
  const DecimateMesh& TriangleMesh() const { return mesh_; }
  const std::vector<FaceRecords>& Faces() const;

  // Constraints. A grid whose size is not that of the net counts as empty.

  const ConstraintGrid& Constraints() const { return constraints_; }
  bool ConstraintsInForce() const;
  void SetConstraints(ConstraintGrid grid);

  /// Recomputes what is stale. After a change of the groups that includes clamping the tolerances
  /// to the diagonal of the data and generating the knots that are not the caller's.
  void Update();

  /// 3, or 0 while there is no record.
  unsigned Dim();

  // Valid after Update().

  unsigned NrPointConstraints = 0;   ///< The number of active points.
  unsigned NrNormalConstraints = 0;  ///< The number of active normal samples.
  Point<2> ParamMin{0.0, 0.0};       ///< The box of the active records' parameters.
  Point<2> ParamMax{1.0, 1.0};
  Point<3> DataMin;  ///< The box of the active records' points.
  Point<3> DataMax;
  Point<3> DataCentre;  ///< The sphere around that box and the fixed control points.
  double DataRadius = 0.0;
  ControlPointLayout Layout;  ///< Control point (i, j) has the number i * nV + j.

  // The results.

  PointSurface FittedSurface;
  PointSurface ReferenceSurface;  ///< The last solve, which holds weak control points in place.
  bool SurfaceValid = false;      ///< Whether FittedSurface is a fit of the current data.
  bool ReferenceSurfaceValid = false;

  /// Installs a copy as the valid fitted surface and takes its degrees and knots over.
  void SetSurface(const PointSurface& surface);

  /// Updates, then starts a system in the layout of the constraints. False when there is nothing
  /// to solve for or its size cannot be indexed.
  bool AllocateSystem();

  /// Refines the reference surface to the current knots, or invalidates it if that cannot be done.
  void UpdateRefSurface();

  /// Where the last measurement with correction found each record of the groups not ignored.
  std::vector<Point<2>> ParameterCorrections;
  /// Where the records lay as the fitting stage began, by slot (`StartPlaces`), once a correction
  /// has moved them: the rows of points as they were laid out, which the knot hold keeps together
  /// however the corrections spread them since.
  std::vector<std::array<float, 2>> StartParameters;
  /// By direction, what the fitting stage may take out of the knots (TakeOutUnheldKnots), and how
  /// firmly the spans of each knot that it inserted held as it went in: what they must keep for
  /// it to stay.
  std::array<KnotRemovals, 2> Removals;
  std::array<InsertedHolds, 2> Inserted;
  /// The range that the counted records spanned in each direction as the fitting stage began:
  /// the edges that corrections keep held (`StretchOntoEdges`).
  std::array<ParameterDomain, 2> HeldEdges;
  /// The slots of the counted records that lay on the edges of HeldEdges as the fitting stage
  /// began, by direction, then at its least and at its largest parameter (`RecordsOnEdges`).
  std::array<std::array<std::vector<std::size_t>, 2>, 2> EdgeRecords;
  double MaxDeviation = 0.0;  ///< The largest normalised deviation, outliers aside.
  double DataError = 0.0;     ///< The sum of their squares.

  // Plain settings and the state of the driver.

  double OutlierPercentage = 0.5;
  bool OptimizeParameters = true;
  double SupportThreshold = 0.02;  ///< Negative to switch the support test off.
  Progress Reporter;
  FitStage Stage = FitStage::kFitting;
  /// While the weight search after a solve tries its weights: the records keep the kinds that the
  /// solve's own measurement gave them.
  bool KeepsOutliers = false;
  /// Once the fitting stage has found a run of outliers along a diagonal of the rows: its outliers
  /// are judged by such runs too (RunNeighbours), for the rest of the stage.
  bool JudgesRuns = false;
  unsigned Iteration = 0;
  double SystemScale = 1.0;  ///< A factor of all tolerances: the product of the terms' scales.
  NormalEquations System;

 private:
  using Directions = std::array<FitDirection, 2>;

  void CreateKnotVectors(Directions directions);
  void Install(Directions directions);
  void UpdateGroups();
  void MeasureBoxes();
  void UpdateControlPointTables();

  Directions directions_;
  double enlargement_ = 0.0;
  unsigned dimension_ = 0;
  ConstraintGrid constraints_;
  DecimateMesh mesh_{4, 6, 4};

  bool groupsChanged_ = false;
  bool controlNetChanged_ = true;
  std::optional<SampleCache> samples_;
  bool tangentsStale_ = true;
  mutable std::vector<std::size_t> groupEnds_;  // the id after each group's last; empty when stale
  mutable std::vector<FaceRecords> faces_;      // empty when stale
};

}  // namespace knotfit
