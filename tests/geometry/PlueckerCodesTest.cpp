#include <gmock/gmock.h>

#include <bit>
#include <vector>

#include "geometry/PlueckerCodes.h"

namespace knotfit::test {
namespace {

using testing::ElementsAreArray;

/// The first `count` entries of a table row.
template <class Row>
std::vector<int> Head(const Row& row, int count) {
  return {row.begin(), row.begin() + count};
}

TEST(PlueckerCodes, PlaneTablesAreThePublishedOnes) {
  using Codes = PlueckerCodes<2>;
  const std::vector<std::vector<int>> binomials = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}};
  const std::vector<std::vector<int>> codesOfGrade = {{0}, {1, 2, 4}, {3, 5, 6}, {7}};
  for (int n = 0; n < 4; ++n) {
    EXPECT_THAT(Head(Codes::Binomials[n], n + 1), ElementsAreArray(binomials[n]));
    EXPECT_THAT(Head(Codes::CodesOfGrade[n], Codes::Binomials[3][n]),
                ElementsAreArray(codesOfGrade[n]));
  }
  EXPECT_THAT(Codes::IndexOfCode, ElementsAreArray({0, 0, 1, 0, 2, 1, 2, 0}));
  EXPECT_THAT(Codes::SignOfCode, ElementsAreArray({1, 1, -1, 1, 1, -1, 1, 1}));
  const std::vector<std::vector<int>> subCodes = {
      {0},    {0, 1},       {0, 2},       {0, 1, 2, 3},
      {0, 4}, {0, 1, 4, 5}, {0, 2, 4, 6}, {0, 1, 2, 3, 4, 5, 6, 7}};
  for (unsigned m = 0; m < 8; ++m) {
    EXPECT_THAT(Head(Codes::SubCodes[m], 1 << std::popcount(m)), ElementsAreArray(subCodes[m]));
  }
}

TEST(PlueckerCodes, SpaceTablesAgreeWithTheRules) {
  EXPECT_THAT(PlueckerCodes<3>::IndexOfCode,
              ElementsAreArray({0, 0, 1, 0, 2, 1, 2, 0, 3, 3, 4, 1, 5, 2, 3, 0}));
  EXPECT_THAT(PlueckerCodes<3>::SignOfCode,
              ElementsAreArray({1, 1, -1, 1, 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1}));

  using Codes = PlueckerCodes<6>;
  EXPECT_THAT(Head(Codes::Binomials[7], 8), ElementsAreArray({1, 7, 21, 35, 35, 21, 7, 1}));
  EXPECT_THAT(Head(Codes::CodesOfGrade[2], 12),
              ElementsAreArray({3, 5, 6, 9, 10, 12, 17, 18, 20, 24, 33, 34}));
  EXPECT_THAT(Head(Codes::CodesOfGrade[3], 8), ElementsAreArray({7, 11, 13, 14, 19, 21, 22, 25}));
  // Bits 1, 4 and 6; p = 5 picks the first and the third of them.
  EXPECT_THAT(Head(Codes::SubCodes[82], 8), ElementsAreArray({0, 2, 16, 18, 64, 66, 80, 82}));
  EXPECT_THAT(Head(Codes::SignOfCode, 16), ElementsAreArray(PlueckerCodes<3>::SignOfCode));
  EXPECT_EQ(Codes::SignOfCode[127], 1);
  EXPECT_EQ(Codes::IndexOfCode[127], 0);
}

}  // namespace
}  // namespace knotfit::test
