#include "surfacefit/Parametrization.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>

#include "geometry/Matrix.h"
#include "geometry/Octree.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/CircleFit.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {
namespace {

/// The normals leave a cylinder's axis open unless their two least spread directions differ by
/// more than this share of the largest: below it, the difference may be rounding alone.
constexpr double kAxisResolution = 1e-10;
/// The Newton steps of projecting a point onto a reference surface.
constexpr unsigned kInversionSteps = 10;

// Without normal samples, a cylinder's axis comes from normals estimated over each position's
// nearest neighbours. Normals so estimated carry the noise of the points, and the points may lie
// on a shape that has no axis at all, so they have to show one clearly.

/// The fewest neighbours of a position over which its normal is estimated, the position among
/// them: the ring about a point of a grid and a few beyond, which average the noise of the points.
constexpr int kNeighbours = 12;
/// The most neighbours a normal is estimated over. Where the nearest ones lie along one row of a
/// scan, as on rings or lines far closer within than between them, their number doubles, up to
/// this, until they reach the rows beside it.
constexpr int kMostNeighbours = 16 * kNeighbours;
/// Further neighbours as near as the last of those, to this share of its distance, count too: on a
/// grid a ring of equally near points is taken whole, so that no side of a point weighs more, which
/// would tilt every normal alike.
constexpr double kTieSlack = 1e-9;
/// The most positions at which normals are estimated; far fewer normals than a large scan has
/// points fix its axis as well as all of them would.
constexpr std::size_t kMostNormals = 20000;
/// A point lies off its cylinder when its distance from it passes its tolerance by more than this
/// share of the radius. Within it, the angle about the axis runs one way round each section and at
/// most about three times as fast on one side as on the other, as on a tube that bulges or bends a
/// little; a tube bent further, about an axis that is not its own, folds or crowds it.
constexpr double kMostRadialShare = 0.5;
/// The share of the records, at least, that may lie off the cylinder, as stray points of a scan;
/// a fit's allowance of outliers may let more.
constexpr double kLeastOffShare = 0.01;
/// 1/φ, the golden ratio's share of 1.
constexpr double kGoldenShare = 0.6180339887498949;
/// Neighbours whose variance across their main direction is below this share of that along it lie
/// about a line, a spot or the arc of one row, and leave the normal open: a row's arc lies in a
/// plane of its own, across the surface.
constexpr double kLeastNeighbourWidth = 0.1;
/// The largest spread of estimated normals along an axis, as a share of their lesser spread across
/// it, that still shows one. About a sphere both are alike; about a tube the first is the noise.
constexpr double kMostAxialSpread = 0.25;
/// The least share of their larger spread across the axis that estimated normals must spread in
/// the other direction across it: they have to turn, by some 20 degrees, not only to scatter about
/// the normal of a plane.
constexpr double kLeastTurn = 0.01;
/// How many times smaller the spread of the normals' angles with an axis of revolution must be
/// than the mean square of their components along a first axis, for the first to give way: on a
/// cylinder both are the noise of the normals.
constexpr double kLeastRevolutionGain = 4.0;

/// `v` scaled to unit length, also where its square would underflow or overflow. A zero or
/// non-finite vector is returned as it is.
Vector<3> Unit(const Vector<3>& v) {
  if (!v.IsFinite()) return v;
  const double largest = v.Norm(0);
  if (largest == 0.0) return v;
  const Vector<3> scaled = v / largest;
  return scaled / scaled.Norm(2);
}

/// The sums of the products of the coordinates, as the symmetric 3 x 3 matrix they form.
class ProductSums {
 public:
  void Add(const Vector<3>& d) {
    for (int r = 0; r < 3; ++r) {
      for (int c = r; c < 3; ++c) sums_[r][c] += d[r] * d[c];
    }
  }

  Matrix Scaled(double factor) const {
    Matrix matrix;
    for (int r = 0; r < 3; ++r) {
      for (int c = r; c < 3; ++c) matrix(r, c) = matrix(c, r) = sums_[r][c] * factor;
    }
    return matrix;
  }

 private:
  std::array<std::array<double, 3>, 3> sums_{};
};

Point<3> MeanOf(std::span<const Point<3>> positions) {
  Point<3> mean;
  for (const Point<3>& p : positions) mean += p;
  return mean / static_cast<double>(positions.size());
}

/// The covariance of at least one position.
Matrix CovarianceOf(std::span<const Point<3>> positions) {
  // About the mean, so that data far from the origin does not cancel its own spread.
  const Point<3> mean = MeanOf(positions);
  ProductSums sums;
  for (const Point<3>& p : positions) sums.Add(p - mean);
  return sums.Scaled(1.0 / static_cast<double>(positions.size()));
}

/// Σ n·nᵀ of the normals scaled to unit length, the zero ones passed over. Nothing when a normal is
/// not finite or none is left.
std::optional<Matrix> UnitProducts(std::span<const Vector<3>> normals) {
  ProductSums sums;
  bool any = false;
  for (const Vector<3>& normal : normals) {
    if (!normal.IsFinite()) return std::nullopt;
    const Vector<3> unit = Unit(normal);
    if (unit.Norm(0) == 0.0) continue;
    sums.Add(unit);
    any = true;
  }
  if (!any) return std::nullopt;
  return sums.Scaled(1.0);
}

/// The direction in which the products of unit normals are least, unless another is as little,
/// to rounding.
std::optional<Vector<3>> LeastDirection(const Matrix& products) {
  if (!(products.EigenValue(1) - products.EigenValue(0) >
        kAxisResolution * products.EigenValue(2))) {
    return std::nullopt;
  }
  const Vector<3> axis = products.EigenVector(0);
  if (!axis.IsFinite()) return std::nullopt;
  return axis;
}

/// The normal of the plane that fits the neighbours best. Nothing where they lie about a line or
/// a spot.
std::optional<Vector<3>> PlaneNormal(std::span<const Point<3>> neighbours) {
  if (neighbours.size() < 3) return std::nullopt;
  const Matrix covariance = CovarianceOf(neighbours);
  if (!(covariance.EigenValue(1) > kLeastNeighbourWidth * covariance.EigenValue(2))) {
    return std::nullopt;
  }
  return covariance.EigenVector(0);
}

/// The `count` nearest neighbours of `p` and those as near as the last of them, into `neighbours`.
void GatherNeighbours(const Octree<3>& tree, const Point<3>& p, int count,
                      std::vector<Octree<3>::Neighbour>& nearest,
                      std::vector<Point<3>>& neighbours) {
  tree.FindNearest(p, 2 * count, nearest);
  neighbours.clear();
  for (const Octree<3>::Neighbour& neighbour : nearest) {
    if (neighbours.size() >= static_cast<std::size_t>(count) &&
        neighbour.distance > nearest[count - 1].distance * (1.0 + kTieSlack)) {
      break;
    }
    neighbours.push_back(tree.Entries()[neighbour.index].value);
  }
}

/// A normal and the position it was measured or estimated at.
struct NormalAt {
  Point<3> position;
  Vector<3> normal;
};

/// The normals at some of the positions, of the planes through their nearest neighbours, where
/// they define one: at every position, or at kMostNormals spread over all of them.
std::vector<NormalAt> EstimateNormals(std::span<const Point<3>> positions) {
  Octree<3> tree;
  for (const Point<3>& p : positions) tree.Insert(p, 0.0);
  const std::size_t count = std::min(positions.size(), kMostNormals);
  std::vector<NormalAt> normals;
  std::vector<Octree<3>::Neighbour> nearest;
  std::vector<Point<3>> neighbours;
  for (std::size_t k = 0; k < count; ++k) {
    // The golden ratio's multiples spread without a period, which might keep in step with the
    // rows of a scan and pick one side of a tube only.
    const std::size_t index =
        count == positions.size()
            ? k
            : static_cast<std::size_t>(std::fmod(k * kGoldenShare, 1.0) * positions.size());
    const Point<3>& p = positions[index];
    if (!p.IsFinite()) continue;
    // Grows the neighbourhood until it spans both directions of the surface; with as many
    // neighbours as there are positions it cannot grow further.
    for (int neighbourCount = kNeighbours; neighbourCount <= kMostNeighbours; neighbourCount *= 2) {
      GatherNeighbours(tree, p, neighbourCount, nearest, neighbours);
      if (const std::optional<Vector<3>> normal = PlaneNormal(neighbours)) {
        normals.push_back({p, *normal});
        break;
      }
      if (neighbours.size() >= positions.size()) break;
    }
  }
  return normals;
}

std::vector<Vector<3>> VectorsOf(std::span<const NormalAt> normals) {
  std::vector<Vector<3>> vectors;
  vectors.reserve(normals.size());
  for (const NormalAt& at : normals) vectors.push_back(at.normal);
  return vectors;
}

/// The axis of the estimated normals, where they show one clearly: as the normals of a tube do,
/// not those of a plane or of a ball.
std::optional<Vector<3>> EstimateCylinderAxisOfNormals(std::span<const NormalAt> normals) {
  const std::optional<Matrix> products = UnitProducts(VectorsOf(normals));
  if (!products) return std::nullopt;
  const double along = products->EigenValue(0);
  const double across = products->EigenValue(1);
  if (!(along <= kMostAxialSpread * across && across >= kLeastTurn * products->EigenValue(2))) {
    return std::nullopt;
  }
  return LeastDirection(*products);
}

/// The axis along `direction` through the centre of the circle that fits the positions best, seen
/// along it; the point is the axis' nearest to the origin.
std::optional<CylinderAxis> AxisThroughCentre(std::span<const Point<3>> positions,
                                              const Vector<3>& direction) {
  const ProjectionAxes axes = PerpendicularAxes(direction);
  std::vector<Point<2>> seen;
  seen.reserve(positions.size());
  double magnitude = 0.0;
  for (const Point<3>& p : positions) {
    seen.push_back({axes.e1.Dot(p), axes.e2.Dot(p)});
    magnitude = std::max(magnitude, p.NormPow(0));
  }
  const std::optional<Point<2>> centre = FitCircleCentre(seen, magnitude);
  if (!centre) return std::nullopt;
  return CylinderAxis{direction, Point<3>(axes.e1 * (*centre)[0] + axes.e2 * (*centre)[1])};
}

/// The direction along which the normals, turned away from `axis`, vary least: the axis of a
/// surface of revolution, a cone as well as a cylinder, whose normals all make one angle with it.
/// The least products of the normals, which the first estimate takes, tilt towards the middle
/// normal of a part of a cone. Nothing where that direction does not explain the normals clearly
/// better than `axis`, as on a cylinder, where both agree to the noise and the first is the firmer
/// on a part that turns little.
std::optional<Vector<3>> AxisOfRevolution(std::span<const NormalAt> normals,
                                          const CylinderAxis& axis) {
  const Vector<3> along = Unit(axis.direction);
  std::vector<Vector<3>> outward;
  outward.reserve(normals.size());
  Vector<3> mean;
  double acrossFirst = 0.0;
  for (const NormalAt& at : normals) {
    const Vector<3> d = at.position - axis.point;
    const Vector<3> radial = d - along * along.Dot(d);
    const Vector<3> unit = Unit(at.normal);
    if (!unit.IsFinite() || unit.Norm(0) == 0.0) continue;
    outward.push_back(unit.Dot(radial) < 0.0 ? -unit : unit);
    mean += outward.back();
    acrossFirst += along.Dot(unit) * along.Dot(unit);
  }
  if (outward.empty()) return std::nullopt;
  const double count = static_cast<double>(outward.size());
  mean /= count;
  ProductSums sums;
  for (const Vector<3>& n : outward) sums.Add(n - mean);
  const Matrix covariance = sums.Scaled(1.0 / count);
  if (!(acrossFirst / count > kLeastRevolutionGain * covariance.EigenValue(0))) return std::nullopt;
  const Vector<3> turned = covariance.EigenVector(0);
  if (!turned.IsFinite()) return std::nullopt;
  return turned.Dot(along) < 0.0 ? -turned : turned;
}

/// The axis along `direction` that the normal lines pass nearest, in the sense of least squares,
/// seen along it: on a surface of revolution they all meet it. A cone's rings, seen so, are circles
/// of many radii, whose one best circle has its centre off the axis. Nothing where the normals,
/// seen along the direction, leave the point open, as where they are all parallel.
std::optional<CylinderAxis> AxisMetByNormals(std::span<const NormalAt> normals,
                                             const Vector<3>& direction) {
  const ProjectionAxes axes = PerpendicularAxes(direction);
  // Σ (I − m·mᵀ) c = Σ (I − m·mᵀ) q over the lines through q along m, seen along the axis.
  double a = 0.0, b = 0.0, d = 0.0, r0 = 0.0, r1 = 0.0;
  for (const NormalAt& at : normals) {
    const double m0 = axes.e1.Dot(at.normal);
    const double m1 = axes.e2.Dot(at.normal);
    const double length = std::hypot(m0, m1);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    const double n0 = m0 / length;
    const double n1 = m1 / length;
    const double q0 = axes.e1.Dot(at.position);
    const double q1 = axes.e2.Dot(at.position);
    const double p00 = 1.0 - n0 * n0;
    const double p01 = -n0 * n1;
    const double p11 = 1.0 - n1 * n1;
    a += p00;
    b += p01;
    d += p11;
    r0 += p00 * q0 + p01 * q1;
    r1 += p01 * q0 + p11 * q1;
  }
  const double determinant = a * d - b * b;
  if (!(determinant > kAxisResolution * (a + d) * (a + d))) return std::nullopt;
  const double c0 = (d * r0 - b * r1) / determinant;
  const double c1 = (a * r1 - b * r0) / determinant;
  const Point<3> point(axes.e1 * c0 + axes.e2 * c1);
  if (!point.IsFinite()) return std::nullopt;
  return CylinderAxis{direction, point};
}

bool AllFinite(std::span<const Point<2>> parameters) {
  for (const Point<2>& uv : parameters) {
    if (!uv.IsFinite()) return false;
  }
  return true;
}

std::optional<std::vector<Point<2>>> IfFinite(std::vector<Point<2>> parameters) {
  if (!AllFinite(parameters)) return std::nullopt;
  return parameters;
}

/// The knots of one direction from the front of `values`, which it then leaves behind. Nothing
/// when they are not finite or leave no domain for `count` functions of the degree.
std::optional<KnotVector> TakeKnots(const double*& values, unsigned degree, unsigned count) {
  const std::size_t size = std::size_t{count} + degree + 1;
  std::vector<double> knots(values, values + size);
  values += size;
  for (const double knot : knots) {
    if (!std::isfinite(knot)) return std::nullopt;
  }
  KnotVector vector(std::move(knots));
  const BSplineBase base(static_cast<int>(degree), vector);
  if (!base.CanEvaluate()) return std::nullopt;
  return vector;
}

// Reading the records of a fit's groups, and writing their parameters, in the order of their ids.

std::vector<Point<3>> PositionsOf(const BSSF_Data& data) {
  std::vector<Point<3>> positions;
  data.ForEachGroup([&](const auto& group) {
    for (const auto& record : group.Records) positions.push_back(record);
  });
  return positions;
}

std::vector<Vector<3>> NormalsOf(const BSSF_Data& data) {
  std::vector<Vector<3>> normals;
  for (const auto& group : data.NormalGroups) {
    for (const ParamNormal& sample : group.Records) normals.push_back(sample.Normal);
  }
  return normals;
}

/// Moves each angle u at or below the middle of the widest gap between the angles up by a turn, so
/// that u runs over the points without a jump and jumps across that gap instead. Where the widest
/// gap is already the one across the turn's end, nothing changes.
void CutAtWidestGap(std::vector<Point<2>>& parameters) {
  if (parameters.size() < 2) return;
  std::vector<double> angles;
  angles.reserve(parameters.size());
  for (const Point<2>& uv : parameters) angles.push_back(uv[0]);
  std::sort(angles.begin(), angles.end());
  const double turn = 2.0 * std::numbers::pi;
  double widest = angles.front() + turn - angles.back();
  std::optional<double> cut;
  for (std::size_t k = 1; k < angles.size(); ++k) {
    if (angles[k] - angles[k - 1] > widest) {
      widest = angles[k] - angles[k - 1];
      cut = angles[k - 1] + 0.5 * widest;
    }
  }
  if (!cut) return;
  for (Point<2>& uv : parameters) {
    if (uv[0] <= *cut) uv[0] += turn;
  }
}

/// Whether the records lie about the cylinder of `axis`: off it, its distance passing its
/// tolerance by more than kMostRadialShare of the radius, lie no more than kLeastOffShare of them
/// or the fit's share of outliers, whichever is larger. The radius is the points' mean distance
/// from the axis.
bool LiesAboutCylinder(const BSSF_Data& data, std::span<const Point<3>> positions,
                       const CylinderAxis& axis) {
  const Vector<3> direction = Unit(axis.direction);
  std::vector<double> distances;
  distances.reserve(positions.size());
  double sum = 0.0;
  for (const Point<3>& p : positions) {
    const Vector<3> d = p - axis.point;
    distances.push_back((d - direction * direction.Dot(d)).Norm(2));
    sum += distances.back();
  }
  const double radius = sum / static_cast<double>(distances.size());
  std::size_t id = 0;
  std::size_t off = 0;
  data.ForEachGroup([&](const auto& group) {
    const double allowed = group.Tolerance + kMostRadialShare * radius;
    for (std::size_t k = 0; k < group.Records.size(); ++k, ++id) {
      if (!(std::abs(distances[id] - radius) <= allowed)) ++off;
    }
  });
  const double share = std::max(kLeastOffShare, data.OutlierPercentage / 100.0);
  return static_cast<double>(off) <= share * static_cast<double>(distances.size());
}

bool Install(BSSF_Data& data, const std::optional<std::vector<Point<2>>>& parameters) {
  if (!parameters || parameters->empty()) return false;
  std::size_t id = 0;
  data.ForEachRecord([&](auto& record) { record.Parameter = (*parameters)[id++]; });
  // The knots to come and the tables of the samples follow the parameters; a reference surface
  // laid over the old ones would hold weak control points at unrelated places.
  data.GroupsChanged();
  data.ReferenceSurfaceValid = false;
  return true;
}

}  // namespace

ProjectionAxes PerpendicularAxes(const Vector<3>& direction) {
  const Vector<3> d = Unit(direction);
  Vector<3> e1 =
      std::abs(d[1]) > std::abs(d[0]) ? Vector<3>{1.0, 0.0, 0.0} : Vector<3>{0.0, 1.0, 0.0};
  e1 -= d * d.Dot(e1);
  // For a unit d the length is at least √½; it is 1 for the zero vector.
  e1 /= e1.Norm(2);
  return {e1, d.Cross(e1)};
}

std::optional<ProjectionAxes> BestPlane(std::span<const Point<3>> positions) {
  if (positions.empty()) return std::nullopt;
  const Matrix covariance = CovarianceOf(positions);
  const ProjectionAxes axes = {covariance.EigenVector(1), covariance.EigenVector(2)};
  if (!axes.e1.IsFinite() || !axes.e2.IsFinite()) return std::nullopt;
  return axes;
}

std::optional<Vector<3>> EstimateCylinderAxis(std::span<const Vector<3>> normals) {
  const std::optional<Matrix> products = UnitProducts(normals);
  if (!products) return std::nullopt;
  return LeastDirection(*products);
}

std::optional<CylinderAxis> BestCylinder(std::span<const Point<3>> positions,
                                         std::span<const Vector<3>> normals) {
  std::vector<NormalAt> measured;
  if (!normals.empty()) {
    if (normals.size() > positions.size()) return std::nullopt;
    const std::size_t first = positions.size() - normals.size();
    for (std::size_t k = 0; k < normals.size(); ++k) {
      measured.push_back({positions[first + k], normals[k]});
    }
  }
  const std::vector<NormalAt> samples = normals.empty() ? EstimateNormals(positions) : measured;
  const std::optional<Vector<3>> direction =
      normals.empty() ? EstimateCylinderAxisOfNormals(samples) : EstimateCylinderAxis(normals);
  if (!direction) return std::nullopt;
  const std::optional<CylinderAxis> first = AxisThroughCentre(positions, *direction);
  if (!first) return std::nullopt;
  // Once only: the centre of a cone's circles, seen along its axis, lies off the axis towards the
  // middle of a part, and normals turned away from it may turn the wrong way where it narrows.
  const std::optional<Vector<3>> turned = AxisOfRevolution(samples, *first);
  if (!turned) return first;
  // Normals estimated at a scan's edges, over neighbours on one side, lean; the circles of the
  // positions lead less astray there.
  const std::optional<CylinderAxis> refined =
      normals.empty() ? AxisThroughCentre(positions, *turned) : AxisMetByNormals(samples, *turned);
  return refined ? refined : first;
}

std::optional<std::vector<Point<2>>> ProjectionParameters(std::span<const Point<3>> positions,
                                                          const ProjectionAxes& axes) {
  std::vector<Point<2>> parameters;
  parameters.reserve(positions.size());
  for (const Point<3>& p : positions) parameters.push_back({axes.e1.Dot(p), axes.e2.Dot(p)});
  return IfFinite(std::move(parameters));
}

std::optional<std::vector<Point<2>>> CylinderParameters(std::span<const Point<3>> positions,
                                                        const Vector<3>& axis,
                                                        const Point<3>& point) {
  if (!axis.IsFinite() || axis.Norm(0) == 0.0) return std::nullopt;
  // The frame comes from the axis' direction alone, so that the angle is true whatever its length.
  const ProjectionAxes axes = PerpendicularAxes(axis);
  std::vector<Point<2>> parameters;
  parameters.reserve(positions.size());
  for (const Point<3>& p : positions) {
    const Vector<3> d = p - point;
    double angle = std::atan2(axes.e2.Dot(d), axes.e1.Dot(d));
    if (angle == -std::numbers::pi) angle = std::numbers::pi;
    parameters.push_back({angle, axis.Dot(p)});
  }
  return IfFinite(std::move(parameters));
}

std::optional<std::vector<Point<2>>> SurfaceParameters(std::span<const Point<3>> positions,
                                                       const BSplineSurface<Point<3>>& surface) {
  std::vector<Point<2>> parameters;
  parameters.reserve(positions.size());
  for (const Point<3>& p : positions) {
    Point<2> uv;
    if (!surface.FindStartParameter(uv, p, false)) return std::nullopt;
    surface.InvertPoint(uv, p, kMoveBoth, kInversionSteps);
    parameters.push_back(uv);
  }
  return IfFinite(std::move(parameters));
}

std::optional<BSplineSurface<Point<3>>> BuildRefSurf(unsigned degreeU, unsigned degreeV,
                                                     unsigned countU, unsigned countV,
                                                     const double* values) {
  if (values == nullptr || countU <= degreeU || countV <= degreeV) return std::nullopt;
  if (!FitDirection::IsRepresentable(degreeU, countU) ||
      !FitDirection::IsRepresentable(degreeV, countV)) {
    return std::nullopt;
  }
  // A net is indexed by int, and its coordinates follow the knots in the caller's array.
  const std::uint64_t nrPoints = std::uint64_t{countU} * countV;
  if (nrPoints > INT_MAX / 3) return std::nullopt;

  const std::optional<KnotVector> knotsU = TakeKnots(values, degreeU, countU);
  if (!knotsU) return std::nullopt;
  const std::optional<KnotVector> knotsV = TakeKnots(values, degreeV, countV);
  if (!knotsV) return std::nullopt;

  ControlNet<Point<3>> net(static_cast<int>(countU), static_cast<int>(countV));
  for (Point<3>& element : net.Elements()) {
    element = Point<3>{values[0], values[1], values[2]};
    if (!element.IsFinite()) return std::nullopt;
    values += 3;
  }
  return BSplineSurface<Point<3>>(static_cast<int>(degreeU), static_cast<int>(degreeV), *knotsU,
                                  *knotsV, std::move(net));
}

bool ParamByProjection(BSSF_Data& data, const ProjectionAxes& axes) {
  return Install(data, ProjectionParameters(PositionsOf(data), axes));
}

bool ParamByDirection(BSSF_Data& data, const Vector<3>& direction) {
  if (!direction.IsFinite() || direction.Norm(0) == 0.0) return false;
  return ParamByProjection(data, PerpendicularAxes(direction));
}

bool ParamByBestPlane(BSSF_Data& data) {
  const std::vector<Point<3>> positions = PositionsOf(data);
  const std::optional<ProjectionAxes> axes = BestPlane(positions);
  return axes && Install(data, ProjectionParameters(positions, *axes));
}

bool ParamByBestCylinder(BSSF_Data& data) {
  const std::vector<Point<3>> positions = PositionsOf(data);
  const std::optional<CylinderAxis> axis = BestCylinder(positions, NormalsOf(data));
  if (!axis || !LiesAboutCylinder(data, positions, *axis)) return false;
  std::optional<std::vector<Point<2>>> parameters =
      CylinderParameters(positions, axis->direction, axis->point);
  if (parameters) CutAtWidestGap(*parameters);
  return Install(data, parameters);
}

bool ParamByCylinder(BSSF_Data& data, const Vector<3>& axis, const Point<3>& point) {
  return Install(data, CylinderParameters(PositionsOf(data), axis, point));
}

bool ParamBySurface(BSSF_Data& data, const BSplineSurface<Point<3>>& surface) {
  return Install(data, SurfaceParameters(PositionsOf(data), surface));
}

bool ParamByRefSurf(BSSF_Data& data, unsigned degreeU, unsigned degreeV, unsigned countU,
                    unsigned countV, const double* values) {
  const std::optional<BSplineSurface<Point<3>>> surface =
      BuildRefSurf(degreeU, degreeV, countU, countV, values);
  return surface && ParamBySurface(data, *surface);
}

}  // namespace knotfit
