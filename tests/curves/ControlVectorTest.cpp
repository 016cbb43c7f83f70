#include <algorithm>
#include <iterator>

#include "TestCurves.h"
#include "curves/ControlVector.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

ControlVector<double> Drifting() {
  ControlVector<double> numbers = {0, 1, 3, 10};
  numbers.SetOverlap(true);
  return numbers;
}

std::vector<double> Values(const ControlVector<double>& numbers, int first, int count) {
  std::vector<double> values;
  std::transform(numbers.begin() + first, numbers.begin() + first + count,
                 std::back_inserter(values), [](const auto& shifted) { return shifted.Value(); });
  return values;
}

TEST(ControlVector, ContinuesPeriodicallyAndShiftsOnlyWithAnOverlap) {
  ControlVector<double> numbers = Drifting();
  EXPECT_EQ(Values(numbers, -4, 12),
            (std::vector<double>{-17, -10, -9, -7, 0, 1, 3, 10, 11, 13, 20, 21}));
  EXPECT_FALSE(numbers[3].shifted);
  numbers.SetOverlap(false);
  EXPECT_EQ(Values(numbers, -2, 8), (std::vector<double>{3, 10, 0, 1, 3, 10, 0, 1}));
}

TEST(ControlVector, WritesThroughIteratorsUndoTheShift) {
  ControlVector<double> numbers = Drifting();
  numbers.begin()[4] = 12.0;
  std::reverse_iterator(numbers.begin())[0] = -6.0;
  EXPECT_EQ(Values(numbers, 0, 4), (std::vector<double>{0, 2, 4, 10}));
}

TEST(ControlVector, RotatesAndInserts) {
  ControlVector<double> numbers = Drifting();
  numbers.Rotate(-1, 2);
  EXPECT_EQ(Values(numbers, 0, 4), (std::vector<double>{-9, -7, 0, 1}));
  numbers.Rotate(1, 2);
  numbers.Insert(numbers.begin() - 1, 2, 2.0);
  numbers.Insert(numbers.end(), 1, 11.0);
  EXPECT_EQ(Values(numbers, 0, 7), (std::vector<double>{0, 1, 2, 2, 3, 10, 11}));
}

TEST(ControlVector, StreamFormsAreFixed) {
  const ControlVector<Point<2>> points = {{1, 2}, {3, 4}};
  EXPECT_EQ(Written(points),
            "<2>\n(" + Written(points.Stored(0)) + ",\n" + Written(points.Stored(1)) + ")\n");
  EXPECT_EQ(Written(ControlVector<Point<2>>()), "<0>\n()\n");
  EXPECT_EQ(Written(ControlVector<Point<2>>(), StreamFormat::COMPACT), "0 \n");

  ControlVector<Point<2>> read;
  EXPECT_TRUE(ReadInto(read, "\n <2>\n\n(<2> (1, 2),\n\n <2> (3, 4))\n"));
  EXPECT_EQ(read.Stored(1), points.Stored(1));
  for (const char* text : {"<-1>\n()\n", "<2000000000>\n(<2> (1, 2))\n", "<0>\n(\n"}) {
    EXPECT_FALSE(ReadInto(read, text)) << text;
  }
}

}  // namespace
}  // namespace knotfit::test
