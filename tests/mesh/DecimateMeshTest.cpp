#include <gtest/gtest.h>

#include "mesh/DecimateMesh.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

int Add(DecimateMesh& mesh, std::array<unsigned, 3> ids) { return mesh.AddFace(3, ids.data()); }

DecimateMesh TwoTriangles() {
  DecimateMesh mesh(4, 6, 4);
  Add(mesh, {7, 4294967295, 9});
  Add(mesh, {4294967295, 7, 3});
  return mesh;
}

const std::string kIds = "4 2 \n3 3 \n7 0 \n9 2 \n4294967295 1 \n";

std::string RecordsOfTwoTriangles() { return Written(Mesh(TwoTriangles())); }

TEST(DecimateMesh, NumbersIdsAsTheyFirstAppear) {
  DecimateMesh mesh = TwoTriangles();
  EXPECT_EQ(mesh.IdOfVertex(*mesh.FaceVertices(1)), 7u);

  EXPECT_EQ(Add(mesh, {20, 21, 20}), Mesh::kNone);
  EXPECT_EQ(mesh.VertexOfId(20), Mesh::kNone);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Add(mesh, {4294967295, 7, 30}), Mesh::kNone);  // a third face on one edge
  std::array<unsigned, 3> reversed = {9, 7, 30};
  EXPECT_EQ(mesh.VertexOfId(30), 4);
  EXPECT_EQ(mesh.AddFace(3, reversed.data()), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reversed[0], 9u);
  EXPECT_EQ(mesh.Vertices().size(), 5u);
  EXPECT_TRUE(mesh.FaceList(2).empty());
}

// A repeated id would make an edge from a vertex to itself, on which ring walks never end.
TEST(DecimateMesh, RejectsARepeatedIdBeforeMappingAny) {
  DecimateMesh mesh(4, 6, 4);
  const std::array<unsigned, 3> faces[] = {{7, 7, 2}, {3, 6, 2}, {5, 4, 6},
                                           {6, 6, 6}, {2, 4, 6}, {1, 6, 7}};
  const int results[] = {Mesh::kNone, 0, 1, Mesh::kNone, 2, 3};
  testing::internal::CaptureStderr();
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Add(mesh, faces[k]), results[k]) << k;
    if (k == 0) {
      EXPECT_EQ(mesh.VertexOfId(2), Mesh::kNone);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "inconsistent orientation; trying to invert triangle 2\n");
  EXPECT_EQ(mesh.FindEdge(mesh.VertexOfId(1), mesh.VertexOfId(5)), Mesh::kNone);
  DecimateMesh read;
  EXPECT_TRUE(ReadInto(read, Written(mesh)));  // which checks that every ring and cycle closes
}

TEST(DecimateMesh, StreamsIdsAndListsAheadOfTheRecords) {
  EXPECT_EQ(Written(TwoTriangles()), kIds + "0 \n0 \n" + RecordsOfTwoTriangles());

  const std::string rest = "1 42 \n2 42 8 \n" + RecordsOfTwoTriangles();
  DecimateMesh mesh;
  ASSERT_TRUE(ReadInto(mesh, "4 2 3 3\n7 0\n9 2\n-1 1\r\n" + rest));
  for (const int format : kAllFormats) {
    DecimateMesh read = TwoTriangles();
    ASSERT_TRUE(ReadInto(read, Written(*mesh.Clone(), format), format));
    EXPECT_EQ(Written(read), kIds + rest);
    EXPECT_EQ(read.IdOfVertex(1), 4294967295u);
    EXPECT_EQ(read.FaceOfListedId(42), 0);
    EXPECT_EQ(read.FaceOfListedId(8), 1);
  }
}

TEST(DecimateMesh, StaysAsItWasAfterBadInput) {
  const std::string records = RecordsOfTwoTriangles();
  for (const std::string& text : {
           "4 2 \n3 3 7 0 \n9 2 \n1 1 \n0 \n0 \n" + records,    // no line end after a pair
           "4 2 \n3 3 \n3 0 \n9 2 \n1 1 \n0 \n0 \n" + records,  // an id twice
           "4 2 \n3 3 \n7 3 \n9 2 \n1 1 \n0 \n0 \n" + records,  // a vertex twice
           "4 2 \n3 4 \n7 0 \n9 2 \n1 1 \n0 \n0 \n" + records,  // no such vertex
           "3 2 \n7 0 \n9 2 \n1 1 \n0 \n0 \n" + records,        // a vertex without an id
           "4 1 \n3 3 \n7 0 \n9 2 \n1 1 \n0 \n" + records,      // a face without a list
           kIds + "2000000000 1 \n",
           kIds + "0 \n0 \n" + records.substr(0, 60),
       }) {
    DecimateMesh mesh;
    Add(mesh, {1, 2, 3});
    const std::string before = Written(mesh);
    EXPECT_FALSE(ReadInto(mesh, text)) << text;
    EXPECT_EQ(Written(mesh), before);
  }
}

}  // namespace
}  // namespace knotfit::test
