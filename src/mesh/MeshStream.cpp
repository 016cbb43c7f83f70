#include <array>
#include <bit>
#include <cstdint>

#include "mesh/EdgeLinks.h"
#include "mesh/Mesh.h"
#include "mesh/MeshLines.h"

namespace knotfit {
namespace {

template <class Record>
using Fields = std::array<int, sizeof(Record) / sizeof(int)>;

template <class Record>
void WriteTable(std::ostream& out, const std::vector<Record>& table) {
  for (const Record& record : table) WriteLine(out, std::bit_cast<Fields<Record>>(record));
}

template <class Record>
void ReadTable(std::istream& in, int count, std::vector<Record>& table) {
  Fields<Record> fields{};
  for (int i = 0; i < count && ReadInts(in, fields); ++i) {
    table.push_back(std::bit_cast<Record>(fields));
  }
}

/// The edge `index`, or null unless it exists and has an end at `vertex`.
const Mesh::Edge* EdgeAt(const Mesh& mesh, int index, int vertex) {
  if (static_cast<unsigned>(index) >= mesh.Edges().size()) return nullptr;
  const Mesh::Edge& edge = mesh.Edges()[index];
  return edge.a == vertex || edge.b == vertex ? &edge : nullptr;
}

bool RingCloses(const Mesh& mesh, int vertex) {
  const Mesh::Vertex& record = mesh.Vertices()[vertex];
  if (!EdgeAt(mesh, record.firstEdge, vertex) || !EdgeAt(mesh, record.lastEdge, vertex)) {
    return false;
  }
  // Checking the link back keeps the walk out of any loop that misses its start.
  int length = 0;
  int edge = record.firstEdge;
  do {
    const int next = RingNext(mesh.Edges()[edge], vertex);
    const Mesh::Edge* neighbour = EdgeAt(mesh, next, vertex);
    if (!neighbour || RingPrev(*neighbour, vertex) != edge) return false;
    edge = next;
    ++length;
  } while (edge != record.firstEdge);
  return length == record.valence;
}

bool CycleCloses(const Mesh& mesh, int face) {
  const Mesh::Face& record = mesh.Faces()[face];
  if (static_cast<unsigned>(record.firstEdge) >= mesh.Edges().size()) return false;
  int length = 0;
  int edge = record.firstEdge;
  do {
    const Mesh::Edge& current = mesh.Edges()[edge];
    if (current.creatingFace != face && current.secondFace != face) return false;
    const int corner = current.EndIn(face);
    const int next = FaceNext(current, corner);
    const Mesh::Edge* neighbour = EdgeAt(mesh, next, corner);
    if (!neighbour || neighbour->StartIn(face) != corner) return false;
    if (FacePrev(*neighbour, corner) != edge) return false;
    edge = next;
    ++length;
  } while (edge != record.firstEdge);
  return length == record.vertexCount && length >= 3;
}

/// Whether every ring and face cycle closes, and together they take in each end and each used side
/// of every edge. Then every index has been checked, and every walk ends.
bool IsConsistent(const Mesh& mesh) {
  std::int64_t ends = 0;
  std::int64_t sides = 0;
  for (const Mesh::Edge& edge : mesh.Edges()) {
    const bool shared = edge.secondFace != Mesh::kNone;
    if (!shared && (edge.secondNext != Mesh::kNone || edge.secondPrev != Mesh::kNone)) return false;
    ends += 2;
    sides += shared ? 2 : 1;
  }
  for (int vertex = 0; vertex < std::ssize(mesh.Vertices()); ++vertex) {
    const int valence = mesh.Vertices()[vertex].valence;
    if (valence != 0 && !RingCloses(mesh, vertex)) return false;
    ends -= valence;
  }
  for (int face = 0; face < std::ssize(mesh.Faces()); ++face) {
    const int vertexCount = mesh.Faces()[face].vertexCount;
    if (vertexCount != 0 && !CycleCloses(mesh, face)) return false;
    sides -= vertexCount;
  }
  return ends == 0 && sides == 0;
}

}  // namespace

std::ostream& Mesh::Output(std::ostream& out) const {
  WriteLine(out, std::array{0, static_cast<int>(vertices_.size()), static_cast<int>(edges_.size()),
                            static_cast<int>(faces_.size())});
  WriteTable(out, vertices_);
  WriteTable(out, edges_);
  WriteTable(out, faces_);
  return out.flush();
}

std::istream& Mesh::Input(std::istream& in) {
  int ignored = 0;
  ReadInt(in, ignored);
  const int vertexCount = ReadCount(in);
  const int edgeCount = ReadCount(in);
  const int faceCount = ReadCount(in);
  Mesh read;
  ReadTable(in, vertexCount, read.vertices_);
  ReadTable(in, edgeCount, read.edges_);
  ReadTable(in, faceCount, read.faces_);
  if (in && Require(in, IsConsistent(read))) swap(read);
  return in;
}

}  // namespace knotfit
