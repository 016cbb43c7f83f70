#include <gtest/gtest.h>

#include "MatrixSamples.h"

namespace knotfit::test {
namespace {

TEST(VectorND, WritesItsWindowAndEveryEntry) {
  EXPECT_EQ(Written(VectorND(5, -1, 3, ZERO)), "<5|4,7|4,4> (0,0,0,0,0)\n");
  EXPECT_EQ(Written(VectorND(3, -3, 2, ONE)), "<3|3,5|3,5> (1,1,0)\n");
  EXPECT_EQ(Written(VectorNDT(0, 3, 4, ONE), StreamFormat::BINARY), "<0|0,0|0,0> ()T\n");
}

TEST(VectorND, AnyWindowIsAssignedSubtractedCutAndReadBack) {
  Dice dice;
  for (int trial = 0; trial < 3000 && !HasFailure(); ++trial) {
    const int size = dice.Roll(0, 6);
    const VectorND a = dice.AnyVector(size);
    const VectorND b = dice.AnyVector(size);
    SCOPED_TRACE(Written(a) + Written(b));

    VectorND result = dice.AnyVector(dice.Roll(0, 6));
    EXPECT_EQ(EntriesOf(result = a), EntriesOf(a));
    DenseVector difference = EntriesOf(a);
    for (int i = 0; i < size; ++i) difference[i] -= b[i];
    EXPECT_EQ(EntriesOf(result -= b), difference);

    const int offset = dice.Roll(0, size);
    const int length = dice.Roll(0, size - offset);
    EXPECT_EQ(EntriesOf(VectorND(a, offset, length, COPY)), PartOf(EntriesOf(a), offset, length));

    EXPECT_TRUE(ReadInto(result, Written(b)));
    EXPECT_EQ(EntriesOf(result), EntriesOf(b));
  }
}

TEST(VectorND, OverlappingPartsWriteThroughAndKeepTheRangesInStep) {
  VectorND whole(5, ZERO);
  VectorND front(whole, 0, 3, REFERENCE);
  VectorND moved(whole, 1, 3, REFERENCE);
  VectorND middle = std::move(moved);
  front = VectorND(3, ONE);
  EXPECT_EQ(middle.GetRange(), (IndexRange{0, 2}));
  middle -= front;
  EXPECT_EQ(EntriesOf(whole), (DenseVector{1, 0, 0, -1, 0}));
  front = middle;
  EXPECT_EQ(EntriesOf(whole), (DenseVector{0, 0, -1, -1, 0}));
  ASSERT_TRUE(ReadInto(front, "<3|0,3|0,0> (4,0,0)"));
  EXPECT_EQ(EntriesOf(whole), (DenseVector{4, 0, 0, -1, 0}));

  VectorND wrapped(5, 4, 3, ZERO);
  VectorND(wrapped, 0, 2, REFERENCE) = VectorND(2, ONE);
  EXPECT_EQ(EntriesOf(wrapped), (DenseVector{1, 1, 0, 0, 0}));
}

TEST(VectorND, NormsAndLargestEntry) {
  VectorND vector(4, 3, 3, NO_INIT);
  vector[3] = 4.0;
  vector[0] = -4.0;
  vector[1] = 2.0;
  EXPECT_EQ(vector.GetMaxIndex(), 0);
  (vector *= 3.0) /= 2.0;
  EXPECT_EQ((DenseVector{vector.Norm(0), vector.Norm(1), vector.Norm(2)}), (DenseVector{9, 6, -1}));
  EXPECT_EQ(VectorND(4, ZERO).GetMaxIndex(), -1);
  EXPECT_EQ(VectorND(4, ZERO).Norm(1), 0.0);
}

TEST(VectorND, AFailedReadChangesNothing) {
  VectorNDT vector(1, ONE);
  for (const char* text : {"<2|0,2|0,2> (1,2)", "<2|0,2|0,2> (1)T", "<-1|0,0|0,0> ()T",
                           "<1|0,2|0,0> (1)T", "<2000000000|0,2000000000|0,0> (1,"}) {
    EXPECT_FALSE(ReadInto(vector, text)) << text;
    EXPECT_EQ(EntriesOf(vector), DenseVector{1});
  }
  EXPECT_TRUE(ReadInto(vector, "<2|1,2|0,0> (7,3)T"));
  EXPECT_EQ(EntriesOf(vector), (DenseVector{0, 3}));
}

TEST(VectorNDDeathTest, RefusesMismatchesAndTheReshapingOfSharedStorage) {
  VectorND vector(5, 3, 4, ONE);
  const VectorNDT view(vector, REFERENCE);
  EXPECT_DEATH(vector = VectorND(5, ONE), "operator=: trying to change the geometry");
  EXPECT_DEATH(vector -= VectorND(5, ONE), "operator-=: trying to change the geometry");
  EXPECT_DEATH(ReadInto(vector, "<1|0,1|0,1> (1)"), "Input: trying to change the geometry");
  EXPECT_DEATH(vector -= VectorND(4, ONE), "incompatible format");
  EXPECT_DEATH(VectorND(vector, 1, 3, REFERENCE), "impossible reference");
  EXPECT_DEATH(vector /= 0.0, "operator/=: division by zero");
}

}  // namespace
}  // namespace knotfit::test
