#include "mesh/Mesh.h"

#include <algorithm>
#include <climits>
#include <iostream>

#include "core/Notify.h"
#include "mesh/EdgeLinks.h"

namespace knotfit {
namespace {

template <class Record>
int Append(std::vector<Record>& table) {
  table.emplace_back();
  return static_cast<int>(table.size()) - 1;
}

/// Moves one end of a vertex's run along `step` until the run stops or meets its other end.
template <class Step>
void ExtendRun(int& end, int otherEnd, int valence, Step step) {
  // The bound matters only for a mesh that was read with ends belonging to different runs.
  for (int i = 0; i < valence && step(end) != Mesh::kNone; ++i) {
    end = step(end);
    if (end == otherEnd) break;
  }
}

}  // namespace

Mesh::Mesh(unsigned vertexCount, unsigned edgeCount, unsigned faceCount) {
  vertices_.reserve(vertexCount);
  edges_.reserve(edgeCount);
  faces_.reserve(faceCount);
}

int Mesh::NewVertex() { return Append(vertices_); }
int Mesh::NewEdge() { return Append(edges_); }
int Mesh::NewFace() { return Append(faces_); }

void Mesh::swap(Mesh& other) noexcept {
  vertices_.swap(other.vertices_);
  edges_.swap(other.edges_);
  faces_.swap(other.faces_);
}

int Mesh::FindEdge(int x, int y) const {
  const auto hasEdges = [this](int vertex) {
    return static_cast<unsigned>(vertex) < vertices_.size() && vertices_[vertex].valence != 0;
  };
  if (!hasEdges(x) || !hasEdges(y)) return kNone;
  const int start = vertices_[x].firstEdge;
  int edge = start;
  do {
    if (edges_[edge].OtherEnd(x) == y) return edge;
    edge = RingNext(edges_[edge], x);
  } while (edge != start);
  return kNone;
}

bool Mesh::IsPolygon(std::span<const unsigned> corners) {
  if (corners.size() < 3) {
    Notify("AddFace", kError, "nr_v < 3 --> nothing changed");
    return false;
  }
  if (corners.size() == 3) {
    return corners[0] != corners[1] && corners[1] != corners[2] && corners[2] != corners[0];
  }
  std::vector<unsigned> sorted(corners.begin(), corners.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

int Mesh::AddFace(unsigned count, unsigned* corners) {
  const std::span<unsigned> polygon(corners, count);
  if (!IsPolygon(polygon)) return kNone;
  const unsigned largest = *std::max_element(polygon.begin(), polygon.end());
  if (largest >= INT_MAX || !Orient(polygon)) return kNone;
  if (largest >= vertices_.size()) vertices_.resize(largest + 1);

  const int face = NewFace();
  const auto corner = [&](unsigned i) { return static_cast<int>(polygon[i % count]); };
  const int firstEdge = TakeEdge(face, corner(0), corner(1));
  int entering = firstEdge;
  for (unsigned i = 1; i < count; ++i) {
    const int leaving = TakeEdge(face, corner(i), corner(i + 1));
    LinkCorner(corner(i), entering, leaving);
    entering = leaving;
  }
  LinkCorner(corner(0), entering, firstEdge);
  faces_[face] = {.vertexCount = static_cast<int>(count), .firstEdge = firstEdge};
  return face;
}

Mesh::Fit Mesh::FitOf(std::span<const unsigned> corners) const {
  for (size_t i = 0; i < corners.size(); ++i) {
    const int from = static_cast<int>(corners[i]);
    const int edge = FindEdge(from, static_cast<int>(corners[(i + 1) % corners.size()]));
    if (edge == kNone) continue;
    if (edges_[edge].a == from) return Fit::kReversed;
    if (edges_[edge].secondFace != kNone) return Fit::kEdgeIsFull;
  }
  return Fit::kFits;
}

bool Mesh::Orient(std::span<unsigned> corners) const {
  for (int pass = 0; pass < 2; ++pass) {
    const Fit fit = FitOf(corners);
    if (fit == Fit::kFits) return true;
    if (fit == Fit::kEdgeIsFull) {
      std::cerr << "inconsistent topology at triangle " << faces_.size() << '\n';
      return false;
    }
    std::cerr << "inconsistent orientation; trying to invert triangle " << faces_.size() << '\n';
    // Reverses the cycle and keeps its first edge.
    std::swap(corners[0], corners[1]);
    std::reverse(corners.begin() + 2, corners.end());
  }
  std::cerr << "orientation no correctable\n";
  return false;
}

/// The edge along which `face` runs: the free side of an existing one, or else a new one.
int Mesh::TakeEdge(int face, int from, int to) {
  if (const int shared = FindEdge(from, to); shared != kNone) {
    if (edges_[shared].secondFace == kNone && edges_[shared].a == to) {
      edges_[shared].secondFace = face;
      return shared;
    }
    Notify("AddFace", kWarning, "unoriented mesh");
  }
  const int edge = NewEdge();
  edges_[edge] = {.a = from, .b = to, .creatingFace = face};
  InsertIntoRing(edge, from, vertices_[from].firstEdge);
  InsertIntoRing(edge, to, vertices_[to].lastEdge);
  return edge;
}

void Mesh::InsertIntoRing(int edge, int vertex, int before) {
  int after = edge;
  if (vertices_[vertex].valence == 0) {
    vertices_[vertex] = {.firstEdge = edge, .lastEdge = edge};
    before = edge;
  } else {
    after = RingPrev(edges_[before], vertex);
  }
  RingPrev(edges_[edge], vertex) = after;
  RingNext(edges_[edge], vertex) = before;
  RingPrev(edges_[before], vertex) = edge;
  RingNext(edges_[after], vertex) = edge;
  ++vertices_[vertex].valence;
}

void Mesh::LinkCorner(int vertex, int entering, int leaving) {
  FaceNext(edges_[entering], vertex) = leaving;
  FacePrev(edges_[leaving], vertex) = entering;
  Vertex& record = vertices_[vertex];
  if (entering == record.firstEdge) {
    ExtendRun(record.firstEdge, record.lastEdge, record.valence,
              [&](int edge) { return FaceNext(edges_[edge], vertex); });
  } else if (leaving == record.lastEdge) {
    ExtendRun(record.lastEdge, record.firstEdge, record.valence,
              [&](int edge) { return FacePrev(edges_[edge], vertex); });
  }
}

int Mesh::NextFaceVertex(int face, int& edge, int& vertex) const {
  if (vertex != edges_[edge].StartIn(face)) edge = FaceNext(edges_[edge], vertex);
  vertex = edges_[edge].OtherEnd(vertex);
  return vertex;
}

Mesh::FaceVertexIterator::FaceVertexIterator(const Mesh& mesh, int face, int position)
    : mesh_(&mesh),
      face_(face),
      edge_(mesh.faces_[face].firstEdge),
      firstVertex_(mesh.edges_[edge_].EndIn(face)),
      currentVertex_(firstVertex_),
      position_(position) {}

Mesh::FaceVertexIterator& Mesh::FaceVertexIterator::operator++() {
  if (mesh_->NextFaceVertex(face_, edge_, currentVertex_) == firstVertex_) ++position_;
  return *this;
}

bool Mesh::FaceVertexIterator::operator==(const FaceVertexIterator& other) const {
  return currentVertex_ == other.currentVertex_ && position_ == other.position_ &&
         mesh_ == other.mesh_ && face_ == other.face_;
}

}  // namespace knotfit
