#pragma once

#include <span>
#include <vector>

#include "core/BaseObject.h"

namespace knotfit {

/// A consistently oriented mesh of polygons over numbered vertices. It only ever grows.
///
/// Records refer to each other by index. Their fields, in this order, are also the stream form.
class Mesh : public BaseObject {
 public:
  /// The index that names no record.
  static constexpr int kNone = -1;

  /// The edges at a vertex form a ring; its faces form runs, joined by shared edges.
  struct Vertex {
    int valence = 0;        ///< Number of edges; the other fields mean nothing while it is 0.
    int firstEdge = kNone;  ///< Leaves the vertex at one end of the run that holds its first face.
    int lastEdge = kNone;   ///< Enters at the other end. Equal to firstEdge once the run closes.
    int reserved = 0;
  };

  /// Carries at most two faces, which run along it in opposite directions.
  struct Edge {
    int a = kNone;
    int b = kNone;
    int secondFace = kNone;    ///< Runs from b to a.
    int creatingFace = kNone;  ///< Runs from a to b.
    // The neighbours in the edge cycles of the two faces.
    int secondNext = kNone;
    int creatingPrev = kNone;
    int secondPrev = kNone;
    int creatingNext = kNone;
    // The neighbours in the rings around the two ends.
    int aPrev = kNone;
    int aNext = kNone;
    int bNext = kNone;
    int bPrev = kNone;
    int reserved = 0;

    int OtherEnd(int vertex) const { return vertex == a ? b : a; }
    /// Where the edge starts and ends in the direction of one of its faces.
    int StartIn(int face) const { return face == secondFace ? b : a; }
    int EndIn(int face) const { return face == secondFace ? a : b; }
  };

  struct Face {
    int vertexCount = 0;    ///< 0 on a record that holds no face.
    int firstEdge = kNone;  ///< From the first vertex to the second.
    int freeCount = 0;
  };

  /// Goes round a face for ever, beginning at its second vertex.
  class FaceVertexIterator {
   public:
    /// `position` counts completed rounds, so position 1 is the end of a single round.
    FaceVertexIterator(const Mesh& mesh, int face, int position);

    int operator*() const { return currentVertex_; }
    FaceVertexIterator& operator++();
    bool operator==(const FaceVertexIterator& other) const;

   private:
    const Mesh* mesh_;
    int face_;
    int edge_;
    int firstVertex_;
    int currentVertex_;
    int position_;
  };

  Mesh() = default;
  /// An empty mesh with room for that many records.
  Mesh(unsigned vertexCount, unsigned edgeCount, unsigned faceCount);

  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<Edge>& Edges() const { return edges_; }
  const std::vector<Face>& Faces() const { return faces_; }

  /// Adds a face and returns its index. A face that runs against its neighbours is reversed, also
  /// in `corners`, with a line on standard error.
  ///
  /// Returns kNone and leaves the mesh as it was for fewer than three corners, a repeated corner,
  /// or a face that fits its neighbours in neither direction.
  virtual int AddFace(unsigned count, unsigned* corners);

  /// The edge that joins two vertices in either direction, or kNone.
  int FindEdge(int x, int y) const;

  FaceVertexIterator FaceVertices(int face) const { return {*this, face, 0}; }

  /// Moves `vertex`, an end of the face's edge `edge`, to the next corner of `face` and returns it.
  /// `edge` becomes the edge that ends there.
  int NextFaceVertex(int face, int& edge, int& vertex) const;

  void swap(Mesh& other) noexcept;

  const char* GetClassName() const override { return "Mesh"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<Mesh>(*this); }
  std::ostream& Output(std::ostream& out) const override;
  /// Fails, and leaves the mesh as it was, unless the records are complete and fit together.
  std::istream& Input(std::istream& in) override;

 protected:
  /// Whether there are at least three corners, all different.
  static bool IsPolygon(std::span<const unsigned> corners);

  /// Each appends a fresh record and returns its index.
  int NewVertex();
  int NewEdge();
  int NewFace();

 private:
  enum class Fit { kFits, kReversed, kEdgeIsFull };

  Fit FitOf(std::span<const unsigned> corners) const;
  bool Orient(std::span<unsigned> corners) const;
  int TakeEdge(int face, int from, int to);
  void InsertIntoRing(int edge, int vertex, int before);
  void LinkCorner(int vertex, int entering, int leaving);

  std::vector<Vertex> vertices_;
  std::vector<Edge> edges_;
  std::vector<Face> faces_;
};

}  // namespace knotfit
