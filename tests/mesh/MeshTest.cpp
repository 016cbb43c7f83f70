#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mesh/Mesh.h"
#include "support/Streams.h"
#include "support/Triangulations.h"

namespace knotfit::test {
namespace {

using Corners = std::vector<unsigned>;

int Add(Mesh& mesh, Corners corners) {
  return mesh.AddFace(static_cast<unsigned>(corners.size()), corners.data());
}

Mesh MeshOf(const std::vector<Corners>& faces) {
  Mesh mesh;
  for (const Corners& face : faces) Add(mesh, face);
  return mesh;
}

/// The corners of a face from its first on; a walk begins at the second.
Corners CornersOf(const Mesh& mesh, int face) {
  Corners corners;
  const Mesh::FaceVertexIterator end(mesh, face, 1);
  for (auto vertex = mesh.FaceVertices(face); vertex != end; ++vertex) corners.push_back(*vertex);
  std::rotate(corners.begin(), corners.end() - 1, corners.end());
  return corners;
}

TEST(Mesh, ShuffledTrianglesCloseIntoTheirSurface) {
  struct Case {
    std::vector<std::array<unsigned, 3>> triangles;
    int eulerCharacteristic;
    int innerVertices;
  };
  for (Case c : {Case{GridTriangles(7), 1, 25}, Case{GridTriangles(5, true), 0, 25},
                 Case{{{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}, 2, 4}}) {
    std::shuffle(c.triangles.begin(), c.triangles.end(), std::mt19937(1));
    Mesh mesh;
    for (auto triangle : c.triangles) mesh.AddFace(3, triangle.data());
    const auto& vertices = mesh.Vertices();
    ASSERT_EQ(mesh.Faces().size(), c.triangles.size());
    EXPECT_EQ(std::ssize(vertices) - std::ssize(mesh.Edges()) + std::ssize(mesh.Faces()),
              c.eulerCharacteristic);
    EXPECT_EQ(std::count_if(vertices.begin(), vertices.end(),
                            [](const Mesh::Vertex& v) { return v.firstEdge == v.lastEdge; }),
              c.innerVertices);
    for (int face = 0; face < std::ssize(c.triangles); ++face) {
      EXPECT_EQ(CornersOf(mesh, face), Corners(c.triangles[face].begin(), c.triangles[face].end()));
    }
  }
}

TEST(Mesh, ReversesOrRejectsAFaceThatDoesNotFit) {
  const auto inverting = [](int face) {
    return "inconsistent orientation; trying to invert triangle " + std::to_string(face) + "\n";
  };
  const struct {
    std::vector<Corners> before;
    Corners face;
    int result;
    Corners after;
    std::string message;
  } cases[] = {
      {{{0, 1, 2}}, {2, 1, 3}, 1, {2, 1, 3}, ""},
      {{{0, 1, 2}}, {1, 2, 3}, 1, {2, 1, 3}, inverting(1)},
      {{{0, 1, 2}}, {0, 1, 3, 4}, 1, {1, 0, 4, 3}, inverting(1)},
      {{{0, 1, 2}}, {0, 1, 2}, 1, {1, 0, 2}, inverting(1)},
      {{{0, 1, 2}, {1, 0, 2}},
       {0, 1, 2},
       -1,
       {1, 0, 2},
       inverting(2) + "inconsistent topology at triangle 2\n"},
      {{{0, 1, 2}, {0, 5, 6}},
       {0, 1, 5},
       -1,
       {0, 1, 5},
       inverting(2) + inverting(2) + "orientation no correctable\n"},
      {{}, {0, 1}, -1, {0, 1}, ""},
      {{}, {7, 2, 7}, -1, {7, 2, 7}, ""},
      {{}, {0, 1, 2, 1, 3}, -1, {0, 1, 2, 1, 3}, ""},
      {{}, {0, 1, 4294967295}, -1, {0, 1, 4294967295}, ""},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.face));
    Mesh mesh = MeshOf(c.before);
    const std::string before = Written(mesh);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mesh.AddFace(static_cast<unsigned>(c.face.size()), c.face.data()), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(c.face, c.after);
    if (c.result == Mesh::kNone) {
      EXPECT_EQ(Written(mesh), before);
    } else {
      EXPECT_EQ(CornersOf(mesh, c.result), c.after);
    }
  }
}

TEST(Mesh, NextFaceVertexLeavesAnEdgeOnlyFromItsEnd) {
  const Mesh mesh = MeshOf({{0, 1, 2}, {2, 1, 3}});
  int edge = mesh.FindEdge(1, 2);
  int vertex = 2;
  EXPECT_EQ(mesh.NextFaceVertex(1, edge, vertex), 1);
  EXPECT_EQ(edge, mesh.FindEdge(2, 1));
  EXPECT_EQ(mesh.NextFaceVertex(1, edge, vertex), 3);
  EXPECT_EQ(edge, mesh.FindEdge(1, 3));
}

// Reading checks every ring and cycle, so this also shows that AddFace keeps them closed.
TEST(Mesh, RandomFacesSurviveEveryStreamForm) {
  std::mt19937 random(2);
  testing::internal::CaptureStderr();
  for (int trial = 0; trial < 200; ++trial) {
    Mesh mesh;
    for (int i = 0; i < trial % 40; ++i) {
      Corners face(3 + random() % 2);
      for (unsigned& corner : face) corner = random() % 10;
      Add(mesh, face);
    }
    const int format = kAllFormats[trial % 4];
    Mesh read = MeshOf({{4, 5, 6}});
    EXPECT_TRUE(ReadInto(read, Written(*mesh.Clone(), format), format));
    EXPECT_EQ(Written(read), Written(mesh));
  }
  testing::internal::GetCapturedStderr();
}

TEST(Mesh, WritesOneRecordToALine) {
  const Mesh mesh = MeshOf({{0, 1, 2}});
  EXPECT_EQ(Written(mesh),
            "0 3 3 1 \n2 0 2 0 \n2 1 0 0 \n2 2 1 0 \n"
            "0 1 -1 0 -1 2 -1 1 2 2 1 1 0 \n"
            "1 2 -1 0 -1 0 -1 2 0 0 2 2 0 \n"
            "2 0 -1 0 -1 1 -1 0 1 1 0 0 0 \n"
            "3 0 0 \n");
  EXPECT_EQ(Written(mesh, StreamFormat::BINARY).size(), 232u);
}

TEST(Mesh, RejectsEveryDamagedCountOrLink) {
  const std::string sound = Written(MeshOf({{0, 1, 2}, {2, 1, 3}}), StreamFormat::BINARY);
  const int edgesBegin = 4 + 4 * 4;
  const int facesBegin = edgesBegin + 5 * 13;
  const auto isIgnored = [&](int field) {
    if (field < edgesBegin) return field == 0 || (field >= 4 && field % 4 == 3);
    return field < facesBegin ? (field - edgesBegin) % 13 == 12 : (field - facesBegin) % 3 == 2;
  };
  Mesh target = MeshOf({{4, 5, 6}});
  const std::string before = Written(target);
  for (int field = 0; field < std::ssize(sound) / 4; ++field) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(ReadInto(target, sound.substr(0, 4 * field), StreamFormat::BINARY));
    for (const char* value : {"\x7f\x7f\x7f\x7f", "\xfe\xff\xff\xff"}) {
      const std::string damaged = std::string(sound).replace(4 * field, 4, value);
      Mesh read = target;
      EXPECT_EQ(ReadInto(read, damaged, StreamFormat::BINARY), isIgnored(field));
      EXPECT_EQ(Written(read) != before, isIgnored(field));
    }
  }
  EXPECT_EQ(Written(target), before);
}

}  // namespace
}  // namespace knotfit::test
