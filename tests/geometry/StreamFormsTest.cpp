#include "geometry/GeometryChecks.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

/// Checks both texts, the round trip in every format, and that truncated input changes nothing.
template <class Object>
void CheckForms(const Object& object, const std::string& decorated, const std::string& compact,
                size_t binarySize) {
  SCOPED_TRACE(decorated);
  EXPECT_EQ(Written(object), decorated);
  EXPECT_EQ(Written(object, StreamFormat::COMPACT), compact);
  for (const int format : kAllFormats) {
    Object read;
    EXPECT_TRUE(ReadInto(read, Written(object, format), format));
    EXPECT_EQ(Written(read), decorated);
  }
  for (const int format : {kDecorated, kSwapped}) {
    const std::string whole = Written(object, format);
    const size_t needed = format == kSwapped ? binarySize : whole.find_last_not_of(' ') + 1;
    for (size_t length = 0; length <= needed; ++length) {
      Object read;
      EXPECT_EQ(ReadInto(read, whole.substr(0, length), format), length == needed) << length;
      EXPECT_EQ(Written(read), length == needed ? decorated : Written(Object()));
    }
  }
}

TEST(StreamForms, PointsAndFlatsRoundTrip) {
  CheckForms(Point<2>(1.5, -2), "<2> (1.5, -2)  ", "1.5 -2  ", 16);
  CheckForms(Point<0>{1, 2, 3, 4}, "<4> (1, 2, 3, 4)  ", "4 1 2 3 4  ", 36);
  CheckForms(Point<0>(), "<0> ( ", "0  ", 4);
  CheckForms(AffinSpace<2>(Point<2>(3, 5)), "<1,2> ( 0.125 , 0.375 , 0.625 ) ",
             "1 0.125 0.375 0.625  ", 28);
  CheckForms(AffinSpace<6>(7, Point<1>(-1)), "<7,6> ( -1 ) ", "7 -1  ", 12);
  CheckForms(AffinSpace<0>(), "<0> ( ", "0  ", 4);
  CheckForms(AffinSpace<0>(std::vector<PointH<0>>{{1, 2, 3}, {4}}),
             "<2> (<2> (1 | 2, 3) , <0> (4) ) ", "2 2 1 2 3 0 4  ", 44);
}

template <class Object>
bool Reads(const std::string& text, int format = kDecorated) {
  Object object;
  return ReadInto(object, text, format);
}

TEST(StreamForms, LineEndsMayPrecedeOnlyPointsAndNumbers) {
  EXPECT_TRUE(Reads<Point<2>>("\n<2>(1,\n2)"));
  EXPECT_FALSE(Reads<Point<2>>("<2>\n(1,2)"));
  EXPECT_TRUE(Reads<AffinSpace<0>>("<1>(\n<1>(1|2))"));
  EXPECT_FALSE(Reads<AffinSpace<2>>("\n<0,2>(1)"));
}

TEST(StreamForms, BadCountsFailTheStream) {
  EXPECT_FALSE(Reads<Point<2>>("<3> (1, 2, 3)"));
  EXPECT_FALSE(Reads<AffinSpace<3>>("<0,2> ( 1 )"));
  for (const char* text : {"-1 1 1", "5 1 1", "2147483647 1 1 1", "1 2147483647"}) {
    EXPECT_FALSE(Reads<AffinSpace<3>>(text, StreamFormat::COMPACT)) << text;
    EXPECT_FALSE(Reads<AffinSpace<0>>(text, StreamFormat::COMPACT)) << text;
  }
  EXPECT_FALSE(Reads<Point<0>>("<-1> ("));
  EXPECT_FALSE(Reads<Point<0>>("<2147483647> (1, 2)"));
}

}  // namespace
}  // namespace knotfit::test
