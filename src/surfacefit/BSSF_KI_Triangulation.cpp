#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/Notify.h"
#include "fitting/RecordGroup.h"
#include "geometry/Matrix.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/FaceShape.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/SpanDeviations.h"

namespace knotfit {
namespace {

// Where in a span its knot goes: this share of the way from the middle to the mean deviation is
// left out, and a span this much shorter than a neighbour gives its knot to the neighbour.
constexpr double kBeta = 0.2;
// A plane through the distances over a face steeper than this, measured by the z part of its
// normal, tells which direction the deviations change in.
constexpr double kFlatDistances = 0.95;

struct TriangulationSpan {
  SpanDeviation deviation;
  double faceWeight = 0.0;  // what the faces lend to the span
  double length = 0.0;      // as a share of the domain, as the spread is

  double Rating() const {
    const double rating = length * faceWeight;
    return deviation.count >= 2 ? rating * std::sqrt(deviation.spread) : rating;
  }
};

using Records = std::array<std::vector<TriangulationSpan>, 2>;

// The usable samples of one face, with parameters moved next to each other across a seam.
struct FaceEntries {
  std::array<std::vector<double>, 2> parameters;
  std::vector<double> distances;
  std::vector<double> deviations;
  std::array<Point<3>, 3> corners;
  bool cornersUsable = false;  // whether all three corners are set

  void Clear(std::size_t capacity) {
    for (auto& list : parameters) list.clear();
    distances.clear();
    deviations.clear();
    for (auto& list : parameters) list.reserve(capacity);
    distances.reserve(capacity);
    deviations.reserve(capacity);
    cornersUsable = false;
  }
  std::size_t size() const { return distances.size(); }
};

void Collect(const BSSF_Data& data, const BSSF_Data::FaceRecords& face, FaceEntries& entries) {
  const std::vector<unsigned>& inner = data.TriangleMesh().FaceList(face.face);
  entries.Clear(inner.size() + 3);
  const SurfaceDomain domain = data.Domain();
  std::optional<Point<2>> previous;
  bool cornersComplete = true;
  const auto take = [&](const BSSF_Data::VertexRef& vertex, int corner) {
    if (!vertex.Exists()) {
      cornersComplete = cornersComplete && corner < 0;
      return;
    }
    const SurfacePoint& record = data.RecordAt(vertex);
    Point<2> parameter = record.Parameter;
    if (previous) {
      for (const Direction d : kDirections) {
        parameter[d] = UnwrapNear(domain.along[d], parameter[d], (*previous)[d]);
      }
    }
    previous = parameter;
    if (!data.IsUsable(vertex)) {
      cornersComplete = cornersComplete && corner < 0;
      return;
    }
    if (corner >= 0) entries.corners[corner] = record;
    for (const Direction d : kDirections) entries.parameters[d].push_back(parameter[d]);
    entries.distances.push_back(record.Distance);
    entries.deviations.push_back(std::abs(record.Deviation));
  };
  for (int corner = 0; corner < 3; ++corner) take(face.corners[corner], corner);
  for (const unsigned id : inner) take(data.FindVertex(id), -1);
  entries.cornersUsable = cornersComplete;
}

// How the face's deviations divide between u and v: by the slope of the plane that fits the
// distances over the parameters, evenly for a flat plane or a face that shows nothing. The
// parameters are measured as shares of their domains, so that neither direction's scale tilts it.
std::array<double, 2> DirectionWeights(const FaceEntries& entries, const SurfaceSpans& spans) {
  std::array<double, 2> weights = {0.5, 0.5};
  if (!entries.cornersUsable) return weights;
  const auto& p = entries.corners;
  if (ShapeOf(p[0], p[1], p[2]).IsSliver()) return weights;

  const std::size_t n = entries.size();
  std::array<double, 3> mean = {0.0, 0.0, 0.0};
  const auto value = [&](std::size_t k, int c) {
    return c < 2 ? entries.parameters[c][k] / spans[c].Width() : entries.distances[k];
  };
  for (std::size_t k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) mean[c] += value(k, c);
  }
  for (double& m : mean) m /= static_cast<double>(n);
  std::array<std::array<double, 3>, 3> scatter{};
  for (std::size_t k = 0; k < n; ++k) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c)
        scatter[r][c] += (value(k, r) - mean[r]) * (value(k, c) - mean[c]);
    }
  }
  const Matrix matrix(scatter[0][0], scatter[0][1], scatter[0][2], scatter[1][0], scatter[1][1],
                      scatter[1][2], scatter[2][0], scatter[2][1], scatter[2][2]);
  const Vector<3> normal = matrix.EigenVector(0);
  if (!(std::abs(normal[2]) <= kFlatDistances)) return weights;
  const double sum = std::abs(normal[0]) + std::abs(normal[1]);
  if (!(sum > 0.0)) return weights;
  return {std::abs(normal[0]) / sum, std::abs(normal[1]) / sum};
}

// Lends the face's deviations beyond tolerance to the spans it covers, in each direction.
void LendToSpans(const FaceEntries& entries, const SurfaceSpans& spans, Records& records) {
  const std::array<double, 2> weights = DirectionWeights(entries, spans);
  for (const Direction d : kDirections) {
    const KnotSpans& along = spans[d];
    // An open direction counts a parameter beyond its domain at the nearer end.
    const auto at = [&](std::size_t k) {
      const double t = entries.parameters[d][k];
      return along.Closed() ? t : along.Wrap(t);
    };
    const auto [lo, hi] =
        std::minmax_element(entries.parameters[d].begin(), entries.parameters[d].end());
    const std::optional<int> first = along.FindContinued(along.Closed() ? *lo : along.Wrap(*lo));
    const std::optional<int> last = along.FindContinued(along.Closed() ? *hi : along.Wrap(*hi));
    if (!first || !last) continue;
    for (int span = *first; span <= *last; ++span) {
      const double t0 = along.Left(span);
      const double t1 = along.Right(span);
      double sum = 0.0;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        const double t = at(k);
        const bool inside = (t0 <= t && t < t1) || (t == t1 && span == *last);
        if (inside && IsBeyondTolerance(entries.deviations[k])) {
          sum += DeviationWeight(entries.deviations[k]);
        }
      }
      if (sum == 0.0) continue;
      if (const std::optional<int> record = along.Record(span)) {
        records[d][*record - 1].faceWeight += sum * weights[d];
      }
    }
  }
}

}  // namespace

NewKnots BSSF_KI_Triangulation::InsertKnots(const BSSF_Data& data, unsigned count) const {
  const SurfaceSpans spans = SpansOf(data);
  const auto deviations = GatherDeviations(data, spans);
  Records records;
  for (const Direction d : kDirections) {
    records[d].reserve(deviations[d].size());
    for (const SpanDeviation& deviation : deviations[d]) {
      const double length = spans[d].Right(deviation.index) - spans[d].Left(deviation.index);
      records[d].push_back({deviation, 0.0, length / spans[d].Width()});
    }
  }
  FaceEntries entries;
  for (const BSSF_Data::FaceRecords& face : data.Faces()) {
    Collect(data, face, entries);
    if (entries.size() > 0) LendToSpans(entries, spans, records);
  }

  std::vector<int> used;  // spans that received a knot
  NewKnots knots = SelectKnots(
      records, count, [](const TriangulationSpan& record) { return record.Rating(); },
      [&](Direction direction, const TriangulationSpan& record) -> Offer {
        if (record.deviation.count == 0) return {Offer::kStop};
        const KnotSpans& along = spans[direction];
        const int i = record.deviation.index;
        const double a = along.Knot(i - 2);
        const double b = along.Knot(i - 1);
        const double c = along.Knot(i);
        const double e = along.Knot(i + 1);
        const double h = c - b;
        int span = i;
        double knot;
        if (h / (c - a) <= kBeta || h / (e - b) <= kBeta) {
          // Too short beside a neighbour: the longer neighbour is split near the shared knot.
          const bool left = e - c < b - a;
          span = left ? i - 1 : i + 1;
          knot = left ? (1.0 - kBeta) * b + kBeta * a : (1.0 - kBeta) * c + kBeta * e;
        } else {
          double q = 0.5 * kBeta + (1.0 - kBeta) * (record.deviation.mean - b) / h;
          if (!std::isfinite(q)) q = 0.5;
          knot = q * c + (1.0 - q) * b;
        }
        span = along.Record(span).value_or(span);
        if (std::find(used.begin(), used.end(), span) != used.end()) return {Offer::kSkip};
        used.push_back(span);
        return {Offer::kTake, knot};
      },
      KnotHold(data));
  if (knots[kU].empty() && knots[kV].empty()) {
    NotifyImpl("InsertKnots", kNote)
        << "BSSF_KI_Triangulation: *** no knot inserted ***" << std::flush;
  }
  return knots;
}

}  // namespace knotfit
