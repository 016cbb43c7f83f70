#include "mesh/DecimateMesh.h"

#include <algorithm>
#include <array>

#include "core/Notify.h"
#include "mesh/MeshLines.h"

namespace knotfit {
namespace {

int Lookup(const std::unordered_map<unsigned, int>& map, unsigned id) {
  const auto entry = map.find(id);
  return entry == map.end() ? Mesh::kNone : entry->second;
}

}  // namespace

DecimateMesh::DecimateMesh(unsigned vertexCount, unsigned edgeCount, unsigned faceCount)
    : Mesh(vertexCount, edgeCount, faceCount) {
  idOfVertex_.reserve(vertexCount);
  faceLists_.reserve(faceCount);
}

int DecimateMesh::VertexOfId(unsigned id) const { return Lookup(vertexOfId_, id); }

int DecimateMesh::FaceOfListedId(unsigned id) const { return Lookup(faceOfListedId_, id); }

int DecimateMesh::AddFace(unsigned count, unsigned* ids) {
  const std::span<const unsigned> polygon(ids, count);
  if (!IsPolygon(polygon)) return kNone;
  corners_.clear();
  for (const unsigned id : polygon) {
    const auto [entry, isNew] = vertexOfId_.try_emplace(id);
    if (isNew) {
      entry->second = NewVertex();
      idOfVertex_.push_back(id);
    }
    corners_.push_back(entry->second);
  }
  const int face = Mesh::AddFace(count, corners_.data());
  if (face == kNone) {
    Notify("AddFace", kError, "failed");
  } else {
    faceLists_.emplace_back();
  }
  return face;
}

std::unique_ptr<BaseObject> DecimateMesh::Clone() const {
  return std::make_unique<DecimateMesh>(*this);
}

std::ostream& DecimateMesh::Output(std::ostream& out) const {
  WriteLine(out, std::array{static_cast<int>(Vertices().size()), static_cast<int>(Faces().size())});
  std::vector<unsigned> ids = idOfVertex_;
  std::sort(ids.begin(), ids.end());
  for (const unsigned id : ids) {
    WriteInt(out, id);
    WriteLineEnd(WriteInt(out, VertexOfId(id)));
  }
  for (const std::vector<unsigned>& list : faceLists_) {
    WriteInt(out, static_cast<int>(list.size()));
    WriteLineEnd(WriteInts(out, list));
  }
  return Mesh::Output(out);
}

std::istream& DecimateMesh::Input(std::istream& in) {
  const int idCount = ReadCount(in);
  const int listCount = ReadCount(in);
  DecimateMesh read;
  read.ReadIds(in, idCount);
  read.ReadFaceLists(in, listCount);
  read.Mesh::Input(in);
  if (Require(in,
              std::ssize(read.Vertices()) == idCount && std::ssize(read.Faces()) == listCount)) {
    *this = std::move(read);
  }
  return in;
}

void DecimateMesh::ReadIds(std::istream& in, int count) {
  for (int i = 0; i < count && in; ++i) {
    unsigned id = 0;
    ReadInt(in, id);
    const int vertex = ReadCount(in);
    ReadLineEnd(in);
    Require(in, vertex < count && vertexOfId_.emplace(id, vertex).second);
  }
  if (!in) return;
  idOfVertex_.resize(count);
  for (const auto& [id, vertex] : vertexOfId_) idOfVertex_[vertex] = id;
  // Of two ids that name one vertex, one has been overwritten.
  for (const auto& [id, vertex] : vertexOfId_) Require(in, idOfVertex_[vertex] == id);
}

void DecimateMesh::ReadFaceLists(std::istream& in, int count) {
  for (int face = 0; face < count && in; ++face) {
    std::vector<unsigned>& list = faceLists_.emplace_back();
    const int size = ReadCount(in);
    unsigned id = 0;
    for (int i = 0; i < size && ReadInt(in, id); ++i) {
      list.push_back(id);
      faceOfListedId_.emplace(id, face);
    }
    ReadLineEnd(in);
  }
}

}  // namespace knotfit
