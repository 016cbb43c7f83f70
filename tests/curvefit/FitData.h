#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "curvefit/BSCF_Data.h"
#include "curves/BSplineCurve.h"
#include "support/NaiveSpline.h"

namespace knotfit::test {

using SpaceData = BSCF_Data<Point<3>>;
using SpaceFlat = AffinSpace<3>;

/// Irregular control points of a space curve, row after row.
inline std::vector<double> WavyControlPoints(int count) {
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    rows.insert(rows.end(), {i + std::sin(2.3 * i), 2 * std::cos(1.7 * i), 0.5 * i * std::sin(i)});
  }
  return rows;
}

inline Point<3> Row(const std::vector<double>& rows, int i) {
  return {rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]};
}

/// `count` parameters spread unevenly over the domain, both ends included.
inline std::vector<double> Spread(const NaiveBasis& basis, int count) {
  std::vector<double> parameters;
  for (int i = 0; i < count; ++i) {
    const double s = static_cast<double>(i) / (count - 1);
    parameters.push_back(basis.Min() +
                         (basis.Max() - basis.Min()) * (s + 0.05 * std::sin(9 * s) * (1 - s)));
  }
  parameters.front() = basis.Min();
  parameters.back() = basis.Max();
  return parameters;
}

/// A point group of the curve over `basis` and `rows`, sampled at `parameters`.
inline PointGroup<3> SampledGroup(const NaiveBasis& basis, const std::vector<double>& rows,
                                  const std::vector<double>& parameters, double tolerance) {
  PointGroup<3> group;
  group.Tolerance = tolerance;
  for (const double t : parameters) {
    const auto value = NaiveCurvePoint(basis, rows.data(), 3, t);
    group.Records.emplace_back(Point<3>{value[0], value[1], value[2]}, t);
  }
  return group;
}

/// The same with the unit tangents of the curve.
inline TangentGroup<3> SampledTangents(const NaiveBasis& basis, const std::vector<double>& rows,
                                       const std::vector<double>& parameters, double tolerance,
                                       double angleTolerance) {
  TangentGroup<3> group;
  group.Tolerance = tolerance;
  group.AngleTolerance = angleTolerance;
  for (const double t : parameters) {
    const auto value = NaiveCurvePoint(basis, rows.data(), 3, t);
    const auto slope = NaiveCurvePoint(basis, rows.data(), 3, t, 1);
    group.Records.emplace_back();
    ParamTangent<3>& record = group.Records.back();
    static_cast<Point<3>&>(record) = Point<3>{value[0], value[1], value[2]};
    record.Parameter = t;
    record.Direction = Vector<3>{slope[0], slope[1], slope[2]};
    record.Direction.Normalize(2);
  }
  return group;
}

inline BSplineCurve<Point<3>> TrueCurve(const NaiveBasis& basis, const std::vector<double>& rows) {
  ControlVector<Point<3>> points;
  for (int i = 0; i < basis.Count(); ++i) points.Append(Row(rows, i));
  return {basis.degree, KnotVector(basis.knots, basis.closed), points};
}

/// Gives `data` the degree and knots of `basis` as the caller's.
template <class P>
void GiveBasis(BSCF_Data<P>& data, const NaiveBasis& basis) {
  data.SetDegree(basis.degree);
  data.SetKnotVector(KnotVector(basis.knots, basis.closed));
}

template <class P, class Group>
void AddGroup(BSCF_Data<P>& data, Group group) {
  data.PointGroups.Edit().push_back(std::move(group));
  data.PointGroups.Changed();
}

/// The line through `a` and `b`.
inline SpaceFlat Line(const Point<3>& a, const Point<3>& b) {
  return Join(SpaceFlat(a), SpaceFlat(b));
}

/// The plane through `a`, `b` and `c`.
inline SpaceFlat Plane(const Point<3>& a, const Point<3>& b, const Point<3>& c) {
  return Join(Line(a, b), SpaceFlat(c));
}

}  // namespace knotfit::test
