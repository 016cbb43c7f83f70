#include <algorithm>

#include "basis/ParameterDomain.h"
#include "core/Scale.h"
#include "core/Types.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/CorrectedFaces.h"
#include "surfacefit/FaceShape.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/KnotSpans.h"

namespace knotfit {
namespace {

// A parameter triangle is squashed when its space triangle has more than this many times its area
// relative to the perimeter squared.
constexpr double kSquashed = 3.0;
// Where in a face its weight goes: between the middle of the first edge and the third corner.
constexpr double kThirdCornerShare = 2.0 / 3.0;
// A point this close to either end of its span, relative to the span, shares it with the neighbour.
constexpr double kNearKnot = 0.01;

struct SpanWeight {
  int index = 0;
  double weight = 0.0;  // the space area of the triangles that fell into the span
};

// The triangles that turn one way in the parameter plane, or that are squashed.
struct OrientationClass {
  std::array<std::vector<SpanWeight>, 2> records;
  unsigned count = 0;
};

// The shape of a face in the parameter plane, each parameter measured as a share of its domain,
// so that stretching either direction does not squash it.
TriangleShape ParameterShape(const std::array<Point<2>, 3>& q, const SurfaceSpans& spans) {
  std::array<Point<2>, 3> shares;
  for (int corner = 0; corner < 3; ++corner) {
    for (const Direction d : kDirections) shares[corner][d] = q[corner][d] / spans[d].Width();
  }
  return ShapeOf(shares[0], shares[1], shares[2]);
}

bool IsDistorted(const TriangleShape& space, const TriangleShape& parameters) {
  // Collapsed: an area that is rounding beside the triangle's own size, or beside the domain's
  // for a triangle larger than that.
  const double squaredSize = ThresholdScale(parameters.perimeter * parameters.perimeter);
  if (std::abs(parameters.area) <= DBL_EPSILON * squaredSize) return true;
  const double ratio = space.perimeter / parameters.perimeter;
  return space.area / parameters.area > kSquashed * (ratio * ratio);
}

void AddArea(OrientationClass& group, const SurfaceSpans& spans, const Point<2>& at, double area) {
  ++group.count;
  for (const Direction d : kDirections) {
    const KnotSpans& along = spans[d];
    const std::optional<int> span = along.Find(at[d]);
    if (!span) continue;
    auto& records = group.records[d];
    const double t = along.Wrap(at[d]);
    const double rel = (t - along.Left(*span)) / (along.Right(*span) - along.Left(*span));
    // Only a stored neighbour shares: beside the seam of a closed direction the weight stays in
    // its own span, though the spans continue around.
    std::optional<int> neighbour;
    const int index = *span;
    if (rel < kNearKnot && index > 1) {
      neighbour = along.Record(index - 1);
    } else if (rel > 1.0 - kNearKnot && index < along.Count()) {
      neighbour = along.Record(index + 1);
    }
    if (neighbour) {
      records[*neighbour - 1].weight += area / 2.0;
      records[*span - 1].weight += area / 2.0;
    } else {
      records[*span - 1].weight += area;
    }
  }
}

}  // namespace

NewKnots BSSF_KI_FlippingTriangles::InsertKnots(const BSSF_Data& data, unsigned count) const {
  const SurfaceSpans spans = SpansOf(data);
  std::array<OrientationClass, 2> classes;  // counter-clockwise, clockwise
  for (OrientationClass& group : classes) {
    for (const Direction d : kDirections) {
      group.records[d].resize(spans[d].Count());
      for (int span = 1; span <= spans[d].Count(); ++span) group.records[d][span - 1].index = span;
    }
  }

  const CorrectedFaces resolve(data);
  for (const BSSF_Data::FaceRecords& records : data.Faces()) {
    const std::optional<CorrectedFace> face = resolve(records);
    if (!face) continue;
    const auto& [p, q] = *face;
    const TriangleShape space = ShapeOf(p[0], p[1], p[2]);
    if (space.IsSliver()) continue;
    const bool distorted = IsDistorted(space, ParameterShape(q, spans));
    const Vector<2> d0 = q[1] - q[0];
    const Vector<2> d1 = q[2] - q[1];
    const double cross = d0[kU] * d1[kV] - d0[kV] * d1[kU];
    const Point<2> middle = AffinComb(q[0], 0.5, q[1]);
    const Point<2> at = AffinComb(middle, kThirdCornerShare, q[2]);
    if (distorted || cross >= 0.0) AddArea(classes[0], spans, at, space.area);
    if (distorted || -cross >= 0.0) AddArea(classes[1], spans, at, space.area);
  }

  // The smaller class holds the triangles that fold against the rest.
  OrientationClass& chosen = classes[1].count < classes[0].count ? classes[1] : classes[0];
  return SelectKnots(
      chosen.records, count, [](const SpanWeight& record) { return record.weight; },
      [&](Direction direction, const SpanWeight& record) -> Offer {
        if (!(record.weight > 0.0)) return {Offer::kStop};
        const KnotSpans& along = spans[direction];
        return {Offer::kTake, Midpoint(along.Left(record.index), along.Right(record.index))};
      },
      KnotHold(data));
}

}  // namespace knotfit
