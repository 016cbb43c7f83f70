#include "geometry/Octree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace knotfit {
namespace {

/// The child whose cube holds `point`: bit j is set on the upper side of coordinate j.
template <int N>
int ChildIndex(const Point<N>& centre, const Point<N>& point) {
  int index = 0;
  int bit = 0;
  ForEachPair(centre, point, [&](double c, double x) { index |= (x >= c) << bit++; });
  return index;
}

/// `centre` moved by `step` in each coordinate, towards the child of the given index.
template <int N>
Point<N> Moved(Point<N> centre, int child, double step) {
  for (int j = 0; j < centre.Dim(); ++j) centre[j] += (child >> j & 1) ? step : -step;
  return centre;
}

}  // namespace

/// The nearest entry that a search has found: closer than the bound it started with.
template <int N, class Parameter>
struct Octree<N, Parameter>::Nearest {
  int index;
  double distance;

  double Bound() const { return distance; }

  void Offer(int candidate, double candidateDistance) {
    if (candidateDistance < distance) {
      distance = candidateDistance;
      index = candidate;
    }
  }
};

/// The few nearest entries that a search has found, nearest first.
template <int N, class Parameter>
struct Octree<N, Parameter>::NearestFew {
  std::vector<Neighbour>& found;
  std::size_t count;  // at least 1

  // Until there are enough, any entry is near enough.
  double Bound() const {
    return found.size() < count ? std::numeric_limits<double>::infinity() : found.back().distance;
  }

  void Offer(int candidate, double candidateDistance) {
    if (!(candidateDistance < Bound())) return;
    if (found.size() == count) found.pop_back();
    const auto at = std::upper_bound(
        found.begin(), found.end(), candidateDistance,
        [](double distance, const Neighbour& neighbour) { return distance < neighbour.distance; });
    found.insert(at, {candidate, candidateDistance});
  }
};

/// One run of FindNearest, which keeps what it finds in `found`.
template <int N, class Parameter>
template <class Found>
struct Octree<N, Parameter>::Search {
  const Octree& tree;
  const Point<N>& query;
  Found& found;

  /// Returns whether the search ended early.
  bool Run() {
    if (!tree.nodes_.empty()) return Visit(tree.nodes_.front());
    for (int i = 0; i < static_cast<int>(tree.entries_.size()); ++i) Offer(i);
    return false;
  }

  void Offer(int index) {
    const Point<N>& value = tree.entries_[index].value;
    const double squared = DistPow(query, value, 2);
    // Far away the square overflows, and the distance is taken relative to the largest difference.
    const double distance = squared <= DBL_MAX ? std::sqrt(squared) : Distance(query, value);
    found.Offer(index, distance);
  }

  // Where the bound's square overflows, every node may hold closer: far queries are answered by a
  // scan.
  bool MayHoldCloser(const Node& node) const {
    if (node.children == 0 && node.count == 0) return false;
    double squaredGap = 0.0;
    ForEachPair(node.centre, query, [&](double c, double x) {
      const double gap = std::max(0.0, std::abs(x - c) - node.half);
      squaredGap += gap * gap;
    });
    return squaredGap <= found.Bound() * found.Bound();
  }

  /// Returns whether nothing outside `node` can be closer, which ends the search.
  bool Visit(const Node& node) {
    if (node.children == 0) {
      if (node.count == 0) return false;
      for (int i = 0; i < node.count; ++i) Offer(node.indices[i]);
    } else {
      const Node* children = &tree.nodes_[node.children];
      const int own = ChildIndex(node.centre, query);
      if (Visit(children[own])) return true;
      for (int i = 0; i < 1 << node.centre.Dim(); ++i) {
        if (i != own && MayHoldCloser(children[i]) && Visit(children[i])) return true;
      }
    }
    return DistPow(node.centre, query, 0) <= node.half - found.Bound();
  }
};

template <int N, class Parameter>
bool Octree<N, Parameter>::FindNearest(const Point<N>& query, int& bestIndex,
                                       double& bestDist) const {
  Nearest nearest = {bestIndex, bestDist};
  const bool endedEarly = Search<Nearest>{*this, query, nearest}.Run();
  bestIndex = nearest.index;
  bestDist = nearest.distance;
  return endedEarly;
}

template <int N, class Parameter>
void Octree<N, Parameter>::FindNearest(const Point<N>& query, int count,
                                       std::vector<Neighbour>& nearest) const {
  nearest.clear();
  if (count <= 0) return;
  NearestFew few = {nearest, static_cast<std::size_t>(count)};
  Search<NearestFew>{*this, query, few}.Run();
}

template <int N, class Parameter>
bool Octree<N, Parameter>::Insert(const Point<N>& value, const Parameter& param) {
  if (!value.IsFinite()) return false;
  if (!entries_.empty() && value.Dim() != entries_.front().value.Dim()) return false;
  const bool hasTree = value.Dim() <= kMaxTreeDimension;
  if (hasTree && !Link(value, static_cast<int>(entries_.size()))) return false;
  entries_.push_back({value, param});
  return true;
}

/// Stores `index` in the leaf that covers `value`.
template <int N, class Parameter>
bool Octree<N, Parameter>::Link(const Point<N>& value, int index) {
  if (nodes_.empty()) nodes_.emplace_back();
  if (nodes_[0].half == 0.0 && nodes_[0].count == kLeafSize && !SizeRoot(value)) return false;
  while (nodes_[0].half != 0.0 && DistPow(nodes_[0].centre, value, 0) > nodes_[0].half) {
    if (!GrowTowards(value)) return false;
  }

  int at = 0;
  while (nodes_[at].children != 0 || nodes_[at].count == kLeafSize) {
    if (nodes_[at].children == 0) {
      if (!CanSplit(nodes_[at], value)) return false;
      Split(at);
    }
    at = nodes_[at].children + ChildIndex(nodes_[at].centre, value);
  }
  nodes_[at].Hold(index);
  return true;
}

/// Lays a cube around the root's samples and `value`. Fails if its size would overflow.
template <int N, class Parameter>
bool Octree<N, Parameter>::SizeRoot(const Point<N>& value) {
  Node& root = nodes_.front();
  Point<N> low = value;
  Point<N> high = value;
  for (const int index : root.indices) {
    low.SetMin(entries_[index].value);
    high.SetMax(entries_[index].value);
  }
  const double extent = DistPow(low, high, 0);
  if (extent > DBL_MAX / 2.0) return false;
  int exponent = 0;
  std::frexp(extent, &exponent);
  root.half = std::ldexp(1.0, exponent);
  root.centre = AffinComb(low, 0.5, high);
  return true;
}

/// Makes the root a child of one twice its size. Fails if that would overflow.
template <int N, class Parameter>
bool Octree<N, Parameter>::GrowTowards(const Point<N>& value) {
  const Node old = nodes_.front();
  const int side = ChildIndex(old.centre, value);
  const Node grown = {Moved(old.centre, side, old.half), 2.0 * old.half};
  if (!grown.centre.IsFinite() || !std::isfinite(grown.half)) return false;
  nodes_.front() = grown;
  const int oppositeSide = (1 << value.Dim()) - 1 - side;
  const int children = AddChildren(0);
  nodes_[children + oppositeSide] = old;
  return true;
}

/// Whether splitting can ever part `value` from a sample of `leaf`: they must differ in a
/// coordinate in which the centres of the children still differ from that of the leaf.
template <int N, class Parameter>
bool Octree<N, Parameter>::CanSplit(const Node& leaf, const Point<N>& value) const {
  const double step = leaf.half / 2.0;
  for (int j = 0; j < value.Dim(); ++j) {
    if (leaf.centre[j] + step == leaf.centre[j] - step) continue;
    for (const int index : leaf.indices) {
      if (std::abs(value[j] - entries_[index].value[j]) > DBL_EPSILON) return true;
    }
  }
  return false;
}

template <int N, class Parameter>
void Octree<N, Parameter>::Split(int leaf) {
  const int children = AddChildren(leaf);
  Node& node = nodes_[leaf];
  for (const int index : node.indices) {
    nodes_[children + ChildIndex(node.centre, entries_[index].value)].Hold(index);
  }
  node.count = 0;
}

/// Gives `parent` a block of empty leaves and returns where that starts.
template <int N, class Parameter>
int Octree<N, Parameter>::AddChildren(int parent) {
  const int first = static_cast<int>(nodes_.size());
  const Point<N> centre = nodes_[parent].centre;
  const double half = nodes_[parent].half / 2.0;
  for (int i = 0; i < 1 << centre.Dim(); ++i) nodes_.push_back({Moved(centre, i, half), half});
  nodes_[parent].children = first;
  return first;
}

template class Octree<0>;
template class Octree<2>;
template class Octree<3>;
template class Octree<6>;
template class Octree<3, Point<2>>;

}  // namespace knotfit
