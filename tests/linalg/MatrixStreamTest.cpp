#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "MatrixSamples.h"

namespace knotfit::test {
namespace {

TEST(MatrixStream, WritesHeaderRangesAndEveryColumn) {
  MatrixF full(2, 3, ONE);
  full[1][1] = 2.5;
  full[1][2] = 0.1;
  EXPECT_EQ(Written(full.Trim()),
            "F <2x3>\n  <0|1> ( 1, 0, 0 )\n  <1|3> ( 0, 2.5, 0.100000000000000006 )\n");
  EXPECT_EQ(Written(MatrixBF(2, 1, 0, NO_INIT), StreamFormat::COMPACT),
            "BF <2|1,0>\n-1 1 0 0 0 2 0 0 ");
  EXPECT_EQ(Written(MatrixU(1, 1, 0, ONE), kSwapped),
            std::string("U <1x1|0>\n\0\0\0\0\0\0\0\1\x3f\xf0\0\0\0\0\0\0", 26));
  EXPECT_EQ(Written(MatrixB(4, 4, 0, -1, ONE)), "B <4x4|0,-1>\n");

  // The caller's width and precision are in force again afterwards.
  for (const int format : {kDecorated, int(StreamFormat::COMPACT)}) {
    std::stringstream padded = StreamOf(format);
    padded << std::setw(6);
    MatrixBF(1, 0, 0, ZERO).Output(padded) << 1 << ' ' << 0.1;
    EXPECT_EQ(padded.str(), format == kDecorated ? "  BF <1|0,0>\n  <0|0> ( 0 )\n     1 0.1"
                                                 : "  BF <1|0,0>\n0 0 0      1 0.1");
  }
}

TEST(MatrixStream, TextLosesNoDigitsAtTheDefaultPrecision) {
  MatrixF matrix(1, 2, ZERO);
  matrix[0][0] = 0.1;
  matrix[0][1] = 1.0 / 3.0;
  matrix.Trim();
  for (const int format : {kDecorated, int(StreamFormat::COMPACT)}) {
    std::stringstream stream = StreamOf(format);
    matrix.Output(stream);
    MatrixF read;
    ASSERT_TRUE(stream >> read) << stream.str();
    EXPECT_EQ(EntriesOf(read), EntriesOf(matrix)) << stream.str();
  }
}

TEST(MatrixStream, ABinaryBodyMayBeginWithBytesOfWhiteSpace) {
  MatrixB matrix(1, 12, -10, 11, ZERO);  // row 0 is empty at column 10, a newline's byte
  matrix[0][11] = 32.0;
  matrix.Trim();
  MatrixB read;
  ASSERT_TRUE(ReadInto(read, Written(matrix, StreamFormat::BINARY), StreamFormat::BINARY));
  EXPECT_EQ(EntriesOf(read), EntriesOf(matrix));
}

TEST(MatrixStream, EveryKindReadsBackAndSurvivesTruncation) {
  ForAllMatrices([](const MatrixAsymmetric& matrix) {
    for (const int format : kAllFormats) {
      MatrixAsymmetric read = matrix;
      read = MatrixF(1, 1, ONE);
      const std::string before = Written(read);
      const std::string text = std::string("\n").append(Written(matrix, format));
      EXPECT_FALSE(ReadInto(read, text.substr(0, text.size() - 3), format));
      EXPECT_EQ(Written(read), before);

      EXPECT_TRUE(ReadInto(read, text, format));
      EXPECT_EQ(read.GetStoredSize(), matrix.GetStoredSize());
      EXPECT_EQ(EntriesOf(read), EntriesOf(matrix));
    }
  });
}

TEST(MatrixStream, DropsValuesOutsideTheBandAndWidensRangesInsideIt) {
  MatrixBF matrix(1, 0, 0, ZERO);
  ASSERT_TRUE(ReadInto(matrix, "BF <3|1,0> <0|1> (1,7,2) <0|0> (3,4,7) <2|3> (0,0,5)"));
  EXPECT_EQ(EntriesOf(matrix), (DenseMatrix{{1, 0, 2}, {3, 4, 0}, {0, 0, 5}}));
}

TEST(MatrixStream, RefusesImpossibleSizesWithoutAllocating) {
  MatrixB band;
  for (const char* text : {"B <-1x2|0,0>", "B <70000x70000|70000,70000>", "B <1x1|0,0> <0|1> (1\n)",
                           "B <1000000000x1000000000|0,0> <0|0> (0,"}) {
    EXPECT_FALSE(ReadInto(band, text)) << text;
  }
  EXPECT_TRUE(ReadInto(band, "B <2147483647x2147483647|-2147483648,2147483647>"));
  MatrixBF cyclic(1, 0, 0, ONE);
  for (const char* text : {"BF <0|0,0>", "BF <3|-1,1>", "BF <3|2147483647,2147483647>"}) {
    EXPECT_FALSE(ReadInto(cyclic, text)) << text;
  }
}

TEST(MatrixStreamDeathTest, AReferenceIsFilledInPlaceOrNotAtAll) {
  MatrixF full(2, 2, ONE);
  MatrixL view(full, REFERENCE, -1);
  ASSERT_TRUE(ReadInto(view, "L <2x2|-1> <0|0> (0,0) <0|1> (5,0)"));
  EXPECT_EQ(EntriesOf(full), (DenseMatrix{{1, 0}, {5, 1}}));
  EXPECT_DEATH(ReadInto(view, "L <2x2|0>"), "Input: trying to change the geometry");
}

}  // namespace
}  // namespace knotfit::test
