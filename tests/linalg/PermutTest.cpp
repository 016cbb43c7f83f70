#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "MatrixSamples.h"
#include "linalg/Permut.h"

namespace knotfit::test {
namespace {

std::vector<int> ForwardOf(const Permut& permutation) {
  std::vector<int> forward(permutation.GetSize());
  for (int i = 0; i < permutation.GetSize(); ++i) forward[i] = permutation.Forward(i);
  return forward;
}

/// Fails the test unless the two arrays are inverse to each other.
void ExpectConsistent(const Permut& permutation) {
  for (int i = 0; i < permutation.GetSize(); ++i) {
    ASSERT_EQ(permutation.Inverse(permutation.Forward(i)), i) << Written(permutation);
  }
}

/// A random permutation, made by exchanges.
Permut Shuffled(Dice& dice, int size) {
  Permut permutation(size);
  for (int k = 0; k < 2 * size; ++k) {
    permutation.ExchangeImages(dice.Roll(0, size - 1), dice.Roll(0, size - 1));
  }
  return permutation;
}

TEST(Permut, WritesBothArraysAndReadsThemBack) {
  EXPECT_EQ(Written(Permut(3)), "<3>\n(0,1,2) <--> (0,1,2)\n");
  EXPECT_EQ(Written(Permut(0)), "<0>\n() <--> ()\n");

  Dice dice;
  for (int size = 0; size < 7; ++size) {
    const Permut written = Shuffled(dice, size);
    Permut read(5);
    ASSERT_TRUE(ReadInto(read, Written(written))) << Written(written);
    EXPECT_EQ(ForwardOf(read), ForwardOf(written));
    ExpectConsistent(read);
  }

  Permut swap;
  ASSERT_TRUE(ReadInto(swap, "<2> (1,0) <--> (1,0)"));
  EXPECT_EQ(ForwardOf(swap), (std::vector<int>{1, 0}));
}

TEST(Permut, AReadThatIsNoPermutationChangesNothing) {
  for (const char* text : {
           "<-1>\n() <--> ()",            // negative size
           "<0>\n(0) <--> (0)",           // entries for size 0
           "<2>\n(0,1) <--> (1,0)",       // not inverse to each other
           "<2>\n(1,1) <--> (1,1)",       // not a permutation
           "<2>\n(0,2) <--> (0,2)",       // out of range
           "<2>\n(-1,0) <--> (1,-1)",     // negative index
           "<3>\n(0,1) <--> (0,1)",       // too few entries
           "<2>\n(0,1) <--> (0,1",        // truncated
           "<2>\n(0,1)\n<--> (0,1)",      // line break inside the lists
           "<2000000000>\n(0,1) <--> (",  // a size that the text does not hold
       }) {
    Permut permutation(2);
    permutation.ExchangeImages(0, 1);
    EXPECT_FALSE(ReadInto(permutation, text)) << text;
    EXPECT_EQ(ForwardOf(permutation), (std::vector<int>{1, 0})) << text;
    ExpectConsistent(permutation);
  }
}

TEST(Permut, ExchangesKeepBothArraysInStep) {
  Dice dice;
  const int size = 6;
  Permut permutation(size);
  std::vector<int> forward(size);  // a plain model: the images, and the preimages
  std::vector<int> inverse(size);
  std::iota(forward.begin(), forward.end(), 0);
  std::iota(inverse.begin(), inverse.end(), 0);
  for (int step = 0; step < 200; ++step) {
    const int i = dice.Roll(0, size - 1);
    const int j = dice.Roll(0, size - 1);
    if (dice.Roll(0, 1)) {
      permutation.ExchangeImages(i, j);
      std::swap(forward[i], forward[j]);
      for (int k = 0; k < size; ++k) inverse[forward[k]] = k;
    } else {
      permutation.ExchangePreimages(i, j);
      std::swap(inverse[i], inverse[j]);
      for (int k = 0; k < size; ++k) forward[inverse[k]] = k;
    }
    ASSERT_EQ(ForwardOf(permutation), forward);
    ExpectConsistent(permutation);
  }
}

TEST(Permut, ReferencesShareTheIndicesAndCopiesDoNot) {
  Permut original(3);
  original.ExchangeImages(0, 1);
  original.ExchangeImages(1, 2);  // forward (1, 2, 0), inverse (2, 0, 1)
  Permut copy(original, COPY);
  Permut inverse(original, REFERENCE);
  inverse.Invert();
  EXPECT_EQ(ForwardOf(inverse), (std::vector<int>{2, 0, 1}));

  original.ExchangeImages(0, 2);
  EXPECT_EQ(ForwardOf(copy), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(ForwardOf(inverse), (std::vector<int>{0, 2, 1}));
  // A reference to an inverted view still sees the indices as their owner does.
  EXPECT_EQ(ForwardOf(Permut(inverse, REFERENCE)), ForwardOf(original));

  // Assigning one view of the indices to the other inverts them for both.
  original = inverse;
  EXPECT_EQ(ForwardOf(original), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(ForwardOf(inverse), (std::vector<int>{0, 2, 1}));
  ExpectConsistent(original);

  copy = Permut(5);
  EXPECT_EQ(copy.GetSize(), 5);
  EXPECT_EQ(Permut(Permut(0), REFERENCE).GetSize(), 0);
  EXPECT_EQ(PermutMemory(2).Clone()->GetClassName(), std::string("PermutMemory"));
}

TEST(Permut, AClonedBlockHasNoHolder) {
  PermutMemory memory(4);
  memory.Acquire();
  memory.Acquire();
  const auto clone = memory.Clone();
  EXPECT_EQ(static_cast<const PermutMemory&>(*clone).GetCount(), 0);
}

TEST(Permut, AppliedToAVectorPicksTheImages) {
  Dice dice;
  for (int trial = 0; trial < 200; ++trial) {
    const int size = dice.Roll(0, 6);
    const Permut permutation = Shuffled(dice, size);
    const VectorND vector = dice.AnyVector(size);
    const VectorND result = permutation * vector;
    const DenseVector entries = EntriesOf(vector);
    DenseVector expected(size);
    for (int i = 0; i < size; ++i) expected[i] = entries[permutation.Forward(i)];
    EXPECT_EQ(EntriesOf(result), expected);
    EXPECT_EQ(result.GetRange(), (IndexRange{0, size}));
  }
}

TEST(PermutDeathTest, RefusesToReshapeSharedIndicesAndMismatchedVectors) {
  Permut shared(3);
  const Permut sharing(shared, REFERENCE);
  EXPECT_DEATH(shared = Permut(4), "operator=: trying to change the geometry of a reference");
  EXPECT_DEATH(Permut(3) * VectorND(4, ONE), "operator\\*: incompatible format");
}

}  // namespace
}  // namespace knotfit::test
