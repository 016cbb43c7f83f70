#pragma once

#include <array>
#include <type_traits>

#include "basis/ParameterDomain.h"
#include "geometry/Octree.h"
#include "geometry/Point.h"
#include "geometry/Vector.h"
#include "surfaces/Surface.h"
#include "surfaces/SurfaceDerivatives.h"
#include "surfaces/SurfaceDomain.h"

namespace knotfit {

/// The parameters that a point inversion may move. Any other value moves none.
enum InversionMethod : int { kMoveNone = 0, kMoveU = 1, kMoveV = 2, kMoveBoth = kMoveU | kMoveV };

/// A surface in space over two parameters, with values of type `T`: Point<3> or AffinSpace<3>.
/// Over flats all derivatives and distances are zero.
template <class T>
class ParamSurface : public Surface {
 public:
  int Dim() const { return 3; }
  virtual bool IsEmpty() const = 0;
  virtual void Clear() = 0;

  // The domain. A closed direction is always periodic.

  virtual ParameterDomain GetDomain(Direction direction) const = 0;
  SurfaceDomain GetDomain() const { return {{GetDomain(kU), GetDomain(kV)}}; }
  double GetMinU() const { return GetDomain(kU).min; }
  double GetMaxU() const { return GetDomain(kU).max; }
  double GetMinV() const { return GetDomain(kV).min; }
  double GetMaxV() const { return GetDomain(kV).max; }
  bool GetClosedU() const { return GetDomain(kU).closed; }
  bool GetClosedV() const { return GetDomain(kV).closed; }
  bool GetPeriodicU() const { return GetClosedU(); }
  bool GetPeriodicV() const { return GetClosedV(); }
  bool IsPeriodicU() const { return GetClosedU(); }
  bool IsPeriodicV() const { return GetClosedV(); }
  bool IsOpenU() const { return !GetClosedU(); }
  bool IsOpenV() const { return !GetClosedV(); }

  /// See SurfaceDomain for these.
  bool MapIntoDomainU(double& u) const { return GetDomain().MapInto(kU, u); }
  bool MapIntoDomainV(double& v) const { return GetDomain().MapInto(kV, v); }
  bool IsInsideDomain(double u, double v) const { return GetDomain().IsInside({u, v}); }
  bool IsOutsideDomain(double u, double v) const { return GetDomain().IsOutside({u, v}); }
  double ClipToDomain(double& uNew, double& vNew, double uOld, double vOld) const;

  // Changes of one direction that keep the shape.

  /// Keeps the part between `a` and `b` and leaves the direction open. a > b also reverses it.
  virtual void Restrict(Direction direction, double a, double b) = 0;
  void RestrictU(double a, double b) { Restrict(kU, a, b); }
  void RestrictV(double a, double b) { Restrict(kV, a, b); }

  /// Maps the parameters onto [a, b]. a > b reverses the direction and maps onto the mirror image
  /// of that interval about the centre of the old domain.
  virtual void SetDomain(Direction direction, double a, double b) = 0;
  void SetDomainU(double a, double b) { SetDomain(kU, a, b); }
  void SetDomainV(double a, double b) { SetDomain(kV, a, b); }

  virtual void Reverse(Direction direction) = 0;
  void ReverseU() { Reverse(kU); }
  void ReverseV() { Reverse(kV); }

  // Evaluation. Outside an open domain, and at NaN, the value is the origin and all derivatives are
  // zero. The last result is cached.

  /// With the automatic side, a break belongs to the piece below it.
  virtual T Eval(double u, double v) const = 0;
  T Eval(const Point<2>& uv) const { return Eval(uv[kU], uv[kV]); }

  /// Also gives the derivatives up to the total `order`, valid until the next use of this surface.
  /// With the automatic side, a knot belongs to the piece above it.
  T Eval(double u, double v, unsigned order, SurfaceDerivatives& rows) const {
    return EvalOnSides({u, v}, GetSides(), order, rows);
  }
  T Eval(const Point<2>& uv, unsigned order, SurfaceDerivatives& rows) const {
    return Eval(uv[kU], uv[kV], order, rows);
  }

  /// The same on the given sides in place of the surface's own.
  virtual T EvalOnSides(ParameterPair uv, Sides sides, unsigned order,
                        SurfaceDerivatives& rows) const = 0;

  /// The order of the last evaluation, at most the sum of the degrees.
  virtual unsigned GetEvalOrder() const = 0;

  // Differential geometry. Curvatures are measured against the normal, so a sphere with outward
  // normal has negative ones. Where there is no normal all results are zero or false.

  /// The unit vector along Su x Sv.
  Vector<3> Normal(double u, double v) const;
  Vector<3> Normal(const Point<2>& uv) const { return Normal(uv[kU], uv[kV]); }

  double GaussCurvature(double u, double v) const;
  double GaussCurvature(const Point<2>& uv) const { return GaussCurvature(uv[kU], uv[kV]); }
  double MeanCurvature(double u, double v) const;
  double MeanCurvature(const Point<2>& uv) const { return MeanCurvature(uv[kU], uv[kV]); }

  /// Gives k1 <= k2 and returns whether they are distinct: false at an umbilic, where the second
  /// fundamental form is a multiple of the first but for the rounding of their own terms. That
  /// judges a point alike in any unit of length and of the parameters, and both principal
  /// operations alike.
  bool PrincipalCurvatures(double u, double v, double& k1, double& k2) const;
  bool PrincipalCurvatures(const Point<2>& uv, double& k1, double& k2) const {
    return PrincipalCurvatures(uv[kU], uv[kV], k1, k2);
  }

  /// Also gives their directions, as unit vectors of the parameter plane; at an umbilic, its axes.
  bool PrincipalDirections(double u, double v, double& k1, double& k2, Point<2>& d1,
                           Point<2>& d2) const;
  bool PrincipalDirections(const Point<2>& uv, double& k1, double& k2, Point<2>& d1,
                           Point<2>& d2) const {
    return PrincipalDirections(uv[kU], uv[kV], k1, k2, d1, d2);
  }

  // Inversion.

  /// Moves (u, v) towards the surface point nearest to `point` and returns the distance, positive
  /// on the side of the normal. The start is first mapped into the domain, and the result is never
  /// farther than that. `method` is an InversionMethod; kMoveBoth may leave a closed parameter
  /// outside its base period.
  double InvertPoint(double& u, double& v, const Point<3>& point, int method,
                     unsigned maxIterations) const;
  double InvertPoint(Point<2>& uv, const Point<3>& point, int method,
                     unsigned maxIterations) const {
    return InvertPoint(uv[kU], uv[kV], point, method, maxIterations);
  }

  /// The same within the plane through `point` that has the unit normal `planeNormal`.
  double InvertPointAlong(double& u, double& v, const Point<3>& point, const Vector<3>& planeNormal,
                          unsigned maxIterations) const;
  double InvertPointAlong(Point<2>& uv, const Point<3>& point, const Vector<3>& planeNormal,
                          unsigned maxIterations) const {
    return InvertPointAlong(uv[kU], uv[kV], point, planeNormal, maxIterations);
  }

  /// Sets `uv` to the parameters of the sample nearest to `point`; with `useGiven`, only if that is
  /// nearer than `uv` itself. Returns false, and leaves `uv`, when the domain has no area.
  bool FindStartParameter(Point<2>& uv, const Point<3>& point,
                          bool useGiven) const requires std::is_same_v<T, Point<3>>;

  /// Lays the grid of samples that FindStartParameter searches, unless one for the present shape
  /// is there already, of whatever counts. Counts below 5 are kept as 5 for the next grid.
  bool SampleForInversion(unsigned countU,
                          unsigned countV) const requires std::is_same_v<T, Point<3>>;

  unsigned GetSampleCountU() const { return sampleCounts_[kU]; }
  unsigned GetSampleCountV() const { return sampleCounts_[kV]; }

 protected:
  ParamSurface() = default;

  /// A copy starts with the default sample counts; assignment takes the source's.
  ParamSurface(const ParamSurface& other) : Surface(other) {}
  ParamSurface& operator=(const ParamSurface& other);
  void swap(ParamSurface& other);

 private:
  mutable std::array<unsigned, 2> sampleCounts_ = {16, 16};
  mutable Octree<3, Point<2>> sampleTree_;
};

}  // namespace knotfit
