#include <gtest/gtest.h>

#include <cstring>

#include "core/NumberIO.h"
#include "support/Streams.h"
#include "surfaces/ControlNetStream.h"
#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

ControlNet<Point<3>> TwoPoints() {
  ControlNet<Point<3>> net(1, 2);
  net(0, 1) = {1, 2, 3};
  return net;
}

TEST(ControlNetStream, WritesRowsInParenthesesOneElementToALine) {
  EXPECT_EQ(Written(TwoPoints()), "<1,2>\n((<3> (0, 0, 0) ,\n<3> (1, 2, 3) ))\n");
  EXPECT_EQ(Written(ControlNet<Point<3>>()), "<0,0>\n()\n");
  EXPECT_EQ(Written(TwoPoints(), StreamFormat::COMPACT), "1 2 0 0 0 1 2 3 \n");
  const std::string binary = Written(TwoPoints(), StreamFormat::BINARY);
  ASSERT_EQ(binary.size(), 2 * 4 + 6 * 8u);
  double last = 0;
  std::memcpy(&last, binary.data() + binary.size() - 8, 8);
  EXPECT_EQ(last, 3.0);

  ControlNet<Point<3>> read;
  EXPECT_TRUE(ReadInto(read, "<1,2>\n( ( <3> (0,0,0), \n\t<3>(1, 2, 3)) ) \t\n"));
  EXPECT_EQ(read, TwoPoints());
  EXPECT_FALSE(ReadInto(read, "<1,2>\n((<3> (0, 0, 0) ,\n<3> (1, 2, 3) )) x\n"));
}

TEST(ControlNetStream, NetsFollowEachOtherInOneStream) {
  for (const int format : kAllFormats) {
    std::stringstream stream = StreamOf(format);
    stream << TwoPoints() << ControlNet<Point<3>>() << TwoPoints();
    ControlNet<Point<3>> first, second, third;
    EXPECT_TRUE(stream >> first >> second >> third) << format;
    EXPECT_EQ(first, TwoPoints());
    EXPECT_EQ(second.dim(kU), 0);
    EXPECT_EQ(third, TwoPoints());
  }
}

TEST(BSplineSurfaceStream, RoundTripsInEveryForm) {
  for (const BasisCase& c : BasisCases()) {
    SCOPED_TRACE(c.name);
    const Surface3 surface = MakeSurface(c.basis, {2, {0, 0.5, 1, 1.5}, true});
    for (const int format : kAllFormats) {
      Surface3 read = MakeSurface({1, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}});
      ASSERT_TRUE(ReadInto(read, Written(surface, format), format)) << format;
      EXPECT_EQ(read.GetControlNet(), surface.GetControlNet());
      EXPECT_EQ(read.GetKnotVectorU(), surface.GetKnotVectorU());
      EXPECT_EQ(read.GetClosedU(), surface.GetClosedU());
      EXPECT_EQ(read.GetDegreeV(), 2);
      EXPECT_EQ(read.Eval(surface.GetMinU(), 0.7), surface.Eval(surface.GetMinU(), 0.7));
    }
  }
  ControlNet<AffinSpace<3>> flats(2, 2);
  flats(0, 1) = AffinSpace<3>(Point<3>{1, 2, 3});
  flats(1, 0) = AffinSpace<3>(3, std::vector<double>{0.5, 1, 2, 0.25});
  const BSplineSurface<AffinSpace<3>> surface(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, flats);
  for (const int format : kAllFormats) {
    BSplineSurface<AffinSpace<3>> read;
    ASSERT_TRUE(ReadInto(read, Written(surface, format), format));
    EXPECT_EQ(Written(read, format), Written(surface, format));
  }
}

// Whatever goes wrong, a read changes nothing.
TEST(BSplineSurfaceStream, ADamagedFormLeavesTheSurfaceAsItWas) {
  const Surface3 source = MakeSurface({2, {0, 0, 0, 1, 1, 1}}, {1, {0, 0, 1, 2, 2}});
  const Surface3 target = MakeSurface({3, {0, 1, 2, 3, 4}, true}, {1, {0, 0, 1, 1}});
  const std::string before = Written(target, StreamFormat::BINARY);
  for (const int format : {kDecorated, int(StreamFormat::COMPACT), int(StreamFormat::BINARY)}) {
    const std::string sound = Written(source, format);
    for (std::size_t length = 0; length < sound.size(); ++length) {
      Surface3 read = target;
      EXPECT_FALSE(ReadInto(read, sound.substr(0, length), format)) << format << ": " << length;
      EXPECT_TRUE(Written(read, StreamFormat::BINARY) == before);
    }
  }

  // Binary forms with counts that do not hold: each int replaced in turn.
  const std::string sound = Written(source, StreamFormat::BINARY);
  const auto replaced = [&](std::size_t at, int value) {
    std::string damaged = sound;
    std::memcpy(damaged.data() + at, &value, 4);
    return damaged;
  };
  const std::size_t netHead = sound.size() - 3 * 3 * 3 * 8 - 8;  // 3 x 3 points
  const std::string cases[] = {
      replaced(0, -1),                 // degree
      replaced(4, -3),                 // knot count
      replaced(netHead, 5),            // rows that the bases do not have
      replaced(netHead + 4, -1),       // a negative row length
      replaced(netHead, 0x10000),      // a product beyond any int
      replaced(netHead + 4, 0x10000),  //
      replaced(netHead, 0),            // no rows, but the bases have some
  };
  for (const std::string& damaged : cases) {
    Surface3 read = target;
    EXPECT_FALSE(ReadInto(read, damaged, StreamFormat::BINARY));
    EXPECT_TRUE(Written(read, StreamFormat::BINARY) == before);
  }

  // Counts that do not fit the bases fail the read before any row is taken.
  std::stringstream stream = StreamOf(StreamFormat::BINARY, replaced(netHead, 4));
  Surface3 read = target;
  EXPECT_FALSE(stream >> read);
  stream.clear();
  EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(netHead + 8));
}

}  // namespace
}  // namespace knotfit::test
