#include <gtest/gtest.h>

#include "core/NumberIO.h"
#include "support/Streams.h"

namespace knotfit {
namespace {

using namespace std::string_literals;

TEST(NumberIO, EachFormatHasItsBytesAndReadsThemBack) {
  const std::pair<int, std::string> cases[] = {
      {test::kDecorated, "1 -2 4294967295 0.5 "},
      {StreamFormat::COMPACT | StreamFormat::SWAP, "1 -2 4294967295 0.5 "},
      {StreamFormat::BINARY, "\1\0\0\0\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0\0\0\xE0\x3F"s},
      {test::kSwapped, "\0\0\0\1\xFF\xFF\xFF\xFE\xFF\xFF\xFF\xFF\x3F\xE0\0\0\0\0\0\0"s},
  };
  for (const auto& [format, bytes] : cases) {
    SCOPED_TRACE(format);
    std::array<int, 2> written = {1, -2};
    auto stream = test::StreamOf(format);
    WriteDouble(WriteInt(WriteInts(stream, written), ~0U), 0.5);
    EXPECT_EQ(stream.str(), bytes);

    std::array<int, 2> ints{};
    unsigned id = 0;
    double value = 0.0;
    EXPECT_TRUE(ReadDouble(ReadInt(ReadInts(stream, ints), id), value));
    EXPECT_EQ(ints, written);
    EXPECT_EQ(id, ~0U);
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(ReadDouble(stream, value));
  }
}

TEST(NumberIO, BadCountFailsTheStreamAndIsZero) {
  for (const char* text : {"-1", "4294967295", "x", ""}) {
    std::istringstream in(text);
    EXPECT_EQ(ReadCount(in), 0) << text;
    EXPECT_TRUE(in.fail()) << text;
  }
}

}  // namespace
}  // namespace knotfit
