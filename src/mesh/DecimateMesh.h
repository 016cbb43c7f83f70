#pragma once

#include <unordered_map>
#include <vector>

#include "mesh/Mesh.h"

namespace knotfit {

/// A mesh whose corners are named by the caller's own ids. Vertices are numbered in the order in
/// which their ids first appear. Each face also has a list of further ids, its inner points.
class DecimateMesh : public Mesh {
 public:
  DecimateMesh() = default;
  /// An empty mesh with room for that many records.
  DecimateMesh(unsigned vertexCount, unsigned edgeCount, unsigned faceCount);

  /// As Mesh::AddFace, but over ids, which are only read. The new ids of a face that does not fit
  /// its neighbours keep their vertices.
  int AddFace(unsigned count, unsigned* ids) override;

  /// The id of a vertex of this mesh. Every vertex has one.
  unsigned IdOfVertex(int vertex) const { return idOfVertex_[vertex]; }

  /// kNone for an id that no face has named.
  int VertexOfId(unsigned id) const;

  /// The inner points of a face. Only Input fills these lists.
  const std::vector<unsigned>& FaceList(int face) const { return faceLists_[face]; }

  /// The first face whose list holds `id`, or kNone.
  int FaceOfListedId(unsigned id) const;

  const char* GetClassName() const override { return "DecimateMesh"; }
  std::unique_ptr<BaseObject> Clone() const override;
  std::ostream& Output(std::ostream& out) const override;
  /// Fails, and leaves the mesh as it was, unless each vertex has one id and each face one list.
  std::istream& Input(std::istream& in) override;

 private:
  using IdMap = std::unordered_map<unsigned, int>;

  void ReadIds(std::istream& in, int count);
  void ReadFaceLists(std::istream& in, int count);

  IdMap vertexOfId_;
  std::vector<unsigned> idOfVertex_;
  IdMap faceOfListedId_;
  std::vector<std::vector<unsigned>> faceLists_;
  std::vector<unsigned> corners_;  // scratch of AddFace
};

}  // namespace knotfit
