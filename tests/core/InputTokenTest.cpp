#include <gtest/gtest.h>

#include <sstream>

#include "core/InputToken.h"

namespace knotfit {
namespace {

TEST(InputToken, ConsumesTheLiteralAndNothingElse) {
  const struct {
    const char* input;
    InputToken token;
    bool matches;
    int consumed;
  } cases[] = {
      {"   <5", {"<"}, true, 4},       {"5", {"<"}, false, 0},
      {">(", {"> ("}, true, 2},        {">\t  (", {"> ("}, true, 5},
      {"\n>", {">"}, false, 0},        {"\n>", {">", true}, true, 2},
      {" \n\n", {"\n"}, true, 2},      {"", {" "}, true, 0},
      {">", {">  "}, true, 1},         {">", {"> ("}, false, 1},
      {"\xFF\xFE", {"\xFF"}, true, 1},
  };
  for (auto [input, token, matches, consumed] : cases) {
    SCOPED_TRACE(input);
    std::istringstream in(input);
    EXPECT_EQ(!MatchToken(in, token).fail(), matches);
    EXPECT_EQ(token.consumed, consumed);
    in.clear();
    EXPECT_EQ(in.tellg(), consumed);
  }
}

TEST(InputToken, FailedStreamStaysFailedUnlessTheTokenIsBlank) {
  std::istringstream in("<");
  in.setstate(std::ios_base::failbit);
  EXPECT_FALSE(MatchToken(in, "<"));
  EXPECT_TRUE(MatchToken(in, " "));
}

}  // namespace
}  // namespace knotfit
