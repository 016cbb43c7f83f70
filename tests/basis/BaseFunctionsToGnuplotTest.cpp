#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "basis/BSplineBase.h"
#include "basis/BaseFunctionsToGnuplot.h"

namespace knotfit {
namespace {

TEST(BaseFunctionsToGnuplot, WritesSamplesAndKnotsAndPartsTheJumps) {
  // One knot falls on the sample, the other between samples. Function 0 spans the seam.
  BSplineBase basis(1, KnotVector({0, 1, 2, 4}, true));
  std::ostringstream values, slopes, bends, others;
  PlotStreams streams(3, {&others, &others, &others});
  streams[0] = {&values, &slopes, &bends};
  ASSERT_TRUE(BaseFunctionsToGnuplot(&streams, basis, 1, 2));
  EXPECT_EQ(values.str(), "0 1\n1 0\n\n1 0\n2 0\n\n2 0\n4 1\n");
  EXPECT_EQ(slopes.str(), "0 -1\n1 -1\n\n1 0\n2 0\n\n2 0.5\n4 0.5\n");
  EXPECT_EQ(bends.str(), "0 0\n1 0\n\n1 0\n2 0\n\n2 0\n4 0\n");
  EXPECT_EQ(basis.GetSide(), Side::kAutomatic);
  EXPECT_FALSE(BaseFunctionsToGnuplot(nullptr, basis, 1, 2));
}

TEST(BaseFunctionsToGnuplot, WritesAFileForEachSeriesOrRefuses) {
  const std::string prefix = testing::TempDir() + std::to_string(std::random_device()()) + "plot";
  const std::string name = prefix + "0_0";
  BSplineBase basis(0, {0, 2});
  EXPECT_FALSE(BaseFunctionsToGnuplot(prefix + "/missing/", basis, 1, 0));
  EXPECT_TRUE(BaseFunctionsToGnuplot(prefix, basis, 1, 0));
  std::ostringstream content;
  content << std::ifstream(name).rdbuf();
  EXPECT_EQ(content.str(), "0 1\n1 1\n2 1\n");

  basis.SetKnotVector({1, 1});
  EXPECT_FALSE(BaseFunctionsToGnuplot(prefix, basis, 1, 0));
  std::remove(name.c_str());
}

}  // namespace
}  // namespace knotfit
