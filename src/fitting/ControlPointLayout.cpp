#include "fitting/ControlPointLayout.h"

#include <algorithm>
#include <cmath>

#include "curves/Instantiate.h"

namespace knotfit {
namespace {

bool AllFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

// The origin and directions of a flat that constrains a control point of `dimension` coordinates,
// row after row; empty if the flat leaves the point free, or cannot be taken apart.
template <int N>
std::vector<double> FrameOf(const AffinSpace<N>& flat, int dimension) {
  const int grade = flat.Grade();
  if (flat.Dim() != dimension || grade == 0 || grade > dimension) return {};
  Point<N> origin;
  std::vector<Vector<N>> directions;
  if constexpr (N == 0) {
    // Only a single point can be taken apart in a run-time dimension.
    if (grade != 1) return {};
    flat.Frame(origin, directions);
  } else {
    flat.DecomposeOrthonormal(origin, directions);
  }
  if (origin.Dim() != dimension || static_cast<int>(directions.size()) != grade - 1) return {};
  std::vector<double> frame(origin.begin(), origin.end());
  for (const auto& direction : directions) {
    // A direction that vanished means the flat was degenerate.
    if (!(direction.NormPow(2) > 0.5)) return {};
    frame.insert(frame.end(), direction.begin(), direction.end());
  }
  return AllFinite(frame) ? frame : std::vector<double>{};
}

}  // namespace

template <int N>
ControlPointLayout::ControlPointLayout(int dimension, int count,
                                       std::span<const AffinSpace<N>> flats) {
  offsets_.assign(dimension + 1, 0);
  entries_.reserve(count);
  frames_.resize(count);
  const bool constrained = static_cast<int>(flats.size()) == count && dimension > 0;
  for (int i = 0; i < count; ++i) {
    if (constrained) frames_[i] = FrameOf(flats[i], dimension);
    const int nrDirections = static_cast<int>(frames_[i].size()) / dimension - 1;
    if (frames_[i].empty()) {
      entries_.push_back({0, offsets_[0]++});
      offsets_[1] += dimension;
    } else if (nrDirections == 0) {
      entries_.push_back({dimension, 0});
    } else {
      const int codimension = dimension - nrDirections;
      entries_.push_back({codimension, offsets_[codimension + 1]});
      offsets_[codimension + 1] += nrDirections;
    }
  }
  NumberUnknowns();
}

void ControlPointLayout::NumberUnknowns() {
  const int dimension = Dim();
  for (int k = 2; k <= dimension; ++k) offsets_[k] += offsets_[k - 1];
  for (Entry& entry : entries_) {
    if (entry.codimension != 0 && entry.codimension != dimension) {
      entry.index += offsets_[entry.codimension];
    }
  }
}

std::vector<int> ControlPointLayout::UnknownCtrlPoints() const {
  std::vector<int> points;
  if (IsRegular()) {
    points.reserve(NrFree());
    for (int i = 0; i < Count(); ++i) {
      if (IsFree(i)) points.push_back(i);
    }
    return points;
  }
  points.assign(NrUnknowns(), 0);
  for (int i = 0; i < Count(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.codimension == 0) {
      for (int c = 0; c < Dim(); ++c) points[entry.index + c * NrFree()] = i;
    } else if (!IsFixed(i)) {
      for (int u = 0; u < NrDirections(i); ++u) points[entry.index + u] = i;
    }
  }
  return points;
}

void ControlPointLayout::Project(int point, std::span<double> position) const {
  if (IsFree(point)) return;
  const auto origin = Origin(point);
  std::vector<double> offset(position.size());
  for (size_t c = 0; c < position.size(); ++c) offset[c] = position[c] - origin[c];
  std::copy(origin.begin(), origin.end(), position.begin());
  for (int u = 0; u < NrDirections(point); ++u) {
    const auto direction = Direction(point, u);
    double along = 0.0;
    for (size_t c = 0; c < offset.size(); ++c) along += offset[c] * direction[c];
    for (size_t c = 0; c < position.size(); ++c) position[c] += along * direction[c];
  }
}

template <int N>
bool ControlPointLayout::Holds(const AffinSpace<N>& flat, int dimension) {
  return !FrameOf(flat, dimension).empty();
}

#define KNOTFIT_INSTANTIATE_LAYOUT(N)                                                    \
  template ControlPointLayout::ControlPointLayout(int dimension, int count,              \
                                                  std::span<const AffinSpace<N>> flats); \
  template bool ControlPointLayout::Holds(const AffinSpace<N>& flat, int dimension);
KNOTFIT_FOR_CURVE_DIMENSIONS(KNOTFIT_INSTANTIATE_LAYOUT)

}  // namespace knotfit
