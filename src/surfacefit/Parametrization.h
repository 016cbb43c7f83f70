#pragma once

#include <optional>
#include <span>
#include <vector>

#include "geometry/Point.h"
#include "geometry/Vector.h"
#include "surfaces/BSplineSurface.h"

namespace knotfit {

class BSSF_Data;

// Start parameters from the shape of the points: a plane or a cylinder they lie about, or a surface
// near them. The functions up to BuildRefSurf work on plain arrays of positions and normals; those
// after it replace the (u, v) of every record of a fit's groups, point groups first, then normal
// groups.

/// The axes of a parameter plane: a position p gets (u, v) = (e1 · p, e2 · p).
struct ProjectionAxes {
  Vector<3> e1;
  Vector<3> e2;
};

/// A line in space: through `point` along the unit vector `direction`.
struct CylinderAxis {
  Vector<3> direction;
  Point<3> point;
};

/// Two unit vectors that make a right-handed orthonormal frame (e1, e2, d) with the direction d of
/// `direction`, whose length does not count. e1 lies in the plane of d and the x axis when
/// |d.y| > |d.x|, otherwise in that of d and the y axis. The zero vector gives e1 = (0, 1, 0) and
/// e2 = 0.
ProjectionAxes PerpendicularAxes(const Vector<3>& direction);

/// The two axes of the plane that fits the positions best, in the sense of least squares: e1 of
/// their middle extent, e2 of their largest. Nothing without positions, or with one not finite.
std::optional<ProjectionAxes> BestPlane(std::span<const Point<3>> positions);

/// The unit direction most nearly perpendicular to all normals, whose lengths do not count; zero
/// normals are passed over. Nothing when a normal is not finite, or when the normals leave the
/// direction open: none at all, or all parallel.
std::optional<Vector<3>> EstimateCylinderAxis(std::span<const Vector<3>> normals);

/// The axis of the cylinder about which the positions lie: its direction from the normals, its
/// point from the circle that fits the positions best in the plane perpendicular to it. The point
/// is the axis' nearest to the origin. `normals` belong to the last positions, one each. Without
/// normals the direction comes from the normals of the planes through each position's nearest
/// neighbours, which have to turn about one axis, as about a tube, not scatter about one normal or
/// all round, as on a plane or a ball. A position takes twice as many neighbours, up to 192, while
/// they lie along a line or an arc of one row, as on a scan in rings or lines far denser within
/// than between them. Where the normals, turned outwards, make one angle with another direction
/// clearly more nearly than with that one, as on a part of a cone, the axis takes that direction,
/// and its point from where the normal lines pass nearest it, or without normals from the circle
/// of the positions again. Nothing when the normals leave the direction open, when there are more
/// of them than positions, or when the positions, seen along it, leave the centre open (see
/// FitCircleCentre).
std::optional<CylinderAxis> BestCylinder(std::span<const Point<3>> positions,
                                         std::span<const Vector<3>> normals);

/// (e1 · p, e2 · p) for each position p. Nothing when one of them is not finite.
std::optional<std::vector<Point<2>>> ProjectionParameters(std::span<const Point<3>> positions,
                                                          const ProjectionAxes& axes);

/// Cylindrical parameters about the line through `point` along `axis`: u is the angle about the
/// line in (−π, π], 0 on the side of e1 of PerpendicularAxes(axis) and growing towards its e2, and
/// v = axis · p, scaled by the axis' length. Nothing for a zero axis or when a parameter would not
/// be finite.
std::optional<std::vector<Point<2>>> CylinderParameters(std::span<const Point<3>> positions,
                                                        const Vector<3>& axis,
                                                        const Point<3>& point);

/// The parameters of each position's projection onto the surface, found from the nearest of the
/// surface's samples. Nothing when the surface has no area or a parameter would not be finite.
std::optional<std::vector<Point<2>>> SurfaceParameters(std::span<const Point<3>> positions,
                                                       const BSplineSurface<Point<3>>& surface);

/// The open surface that `values` describe: countU + degreeU + 1 knots in u and countV + degreeV +
/// 1 knots in v, each in any order, then countU × countV control points (x, y, z), the v index
/// running fastest. Nothing when `values` is null, a count is not above its degree, the sizes
/// cannot be indexed, a value is not finite, or the knots of a direction leave no domain.
std::optional<BSplineSurface<Point<3>>> BuildRefSurf(unsigned degreeU, unsigned degreeV,
                                                     unsigned countU, unsigned countV,
                                                     const double* values);

// On the groups of a fit. Each returns whether it replaced the parameters; if it did not, no
// record has changed. Replacing them counts as a change of the groups and ends the validity of the
// reference surface, whose knots were laid for the parameters before.

/// ProjectionParameters with the given axes.
bool ParamByProjection(BSSF_Data& data, const ProjectionAxes& axes);
/// Projects along a direction, of any length, onto the plane perpendicular to it. A zero or
/// non-finite direction defines no plane.
bool ParamByDirection(BSSF_Data& data, const Vector<3>& direction);
/// Projects onto the best plane of all positions.
bool ParamByBestPlane(BSSF_Data& data);
/// CylinderParameters about the best cylinder of all positions and the normals of the normal
/// groups, or of the positions alone when there is no normal group, with the angles at or below
/// the middle of their widest gap a turn higher: u runs over the records without a jump, within
/// (−π, 3π). Leaves the parameters when the records lie about no one cylinder: when more of them
/// than 1 %, or OutlierPercentage if that is larger, lie farther from it than their group's
/// tolerance and half its radius, the mean distance of the positions from the axis.
bool ParamByBestCylinder(BSSF_Data& data);
/// CylinderParameters about the given line; the axis need not have unit length.
bool ParamByCylinder(BSSF_Data& data, const Vector<3>& axis, const Point<3>& point);
/// SurfaceParameters on the given surface.
bool ParamBySurface(BSSF_Data& data, const BSplineSurface<Point<3>>& surface);
/// SurfaceParameters on the surface of BuildRefSurf, which is not kept.
bool ParamByRefSurf(BSSF_Data& data, unsigned degreeU, unsigned degreeV, unsigned countU,
                    unsigned countV, const double* values);

}  // namespace knotfit
