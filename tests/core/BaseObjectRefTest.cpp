#include <gtest/gtest.h>

#include "core/BaseObjectRef.h"

namespace knotfit {
namespace {

struct Block : BaseObjectRef {
  explicit Block(std::shared_ptr<int> value) : payload(std::move(value)) {}
  const char* GetClassName() const override { return "Block"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<Block>(*this); }
  std::shared_ptr<int> payload;
};

TEST(BaseObjectRef, BlockLivesAsLongAsAnyHolder) {
  auto first = Ref<Block>::Make(std::make_shared<int>());
  const std::weak_ptr<int> payload = first->payload;
  Ref<Block> second = first;
  EXPECT_TRUE(first.IsShared());
  EXPECT_EQ(Block(*first).GetCount(), 0);

  first = {};
  EXPECT_FALSE(payload.expired());
  EXPECT_FALSE(second.IsShared());
  second = {};
  EXPECT_TRUE(payload.expired());
}

}  // namespace
}  // namespace knotfit
