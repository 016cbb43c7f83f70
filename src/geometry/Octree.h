#pragma once

#include <array>
#include <utility>
#include <vector>

#include "geometry/Point.h"

namespace knotfit {

/// Finds the nearest of the samples of a curve (Parameter = double) or a surface (Point<2>), from
/// whose parameter point inversion starts.
///
/// A node covers a cube and has 2^dimension children or up to four samples. Above
/// kMaxTreeDimension that is too many children, and the samples are simply scanned.
template <int N, class Parameter = double>
class Octree {
 public:
  static constexpr int kMaxTreeDimension = 6;

  struct Entry {
    Point<N> value;
    Parameter param;
  };

  /// The samples that were accepted, in the order of insertion.
  const std::vector<Entry>& Entries() const { return entries_; }

  /// Adds a sample and returns true, or refuses it: if it is not finite, differs in dimension from
  /// the first, or is too close to the four of a full leaf to be told from them.
  bool Insert(const Point<N>& value, const Parameter& param);

  /// If an entry is strictly closer to `query` than `bestDist` (Euclidean), gives the index and the
  /// distance of the nearest; otherwise changes neither. Of equally near ones the first visited
  /// wins. Returns whether the search could end early.
  bool FindNearest(const Point<N>& query, int& bestIndex, double& bestDist) const;

  /// An entry and its distance from a query.
  struct Neighbour {
    int index;
    double distance;
  };

  /// Replaces the contents of `nearest` by the `count` entries nearest to `query` (Euclidean),
  /// nearest first, or by all entries when there are fewer. Of equally near ones the first visited
  /// comes first.
  void FindNearest(const Point<N>& query, int count, std::vector<Neighbour>& nearest) const;

  /// Removes all samples and keeps the memory for the next ones.
  void Clear() {
    entries_.clear();
    nodes_.clear();
  }

  void Swap(Octree& other) noexcept {
    entries_.swap(other.entries_);
    nodes_.swap(other.nodes_);
  }

 private:
  static constexpr int kLeafSize = 4;

  struct Node {
    Point<N> centre;
    double half = 0.0;  // half the edge, a power of two; 0 until the root has to be split
    int children = 0;   // where their block starts in nodes_; 0 in a leaf
    int count = 0;
    std::array<int, kLeafSize> indices = {};

    void Hold(int index) { indices[count++] = index; }
  };

  struct Nearest;
  struct NearestFew;
  template <class Found>
  struct Search;

  bool Link(const Point<N>& value, int index);
  bool SizeRoot(const Point<N>& value);
  bool GrowTowards(const Point<N>& value);
  bool CanSplit(const Node& leaf, const Point<N>& value) const;
  void Split(int leaf);
  int AddChildren(int parent);

  std::vector<Entry> entries_;
  std::vector<Node> nodes_;  // the root first; none without entries or without a tree
};

}  // namespace knotfit
