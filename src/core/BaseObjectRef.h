#pragma once

#include <utility>

#include "core/BaseObject.h"

namespace knotfit {

/// A block of storage that several objects hold at once, each through a Ref.
class BaseObjectRef : public BaseObject {
 public:
  /// The number of holders.
  int GetCount() const { return count_; }

  void Acquire() { ++count_; }

  /// Gives up one hold. Deletes the block when no holder remains.
  void Release();

 protected:
  BaseObjectRef() = default;
  /// A copy starts without holders.
  BaseObjectRef(const BaseObjectRef& other) : BaseObject(other) {}
  BaseObjectRef& operator=(const BaseObjectRef&) = delete;

 private:
  int count_ = 0;
};

/// One hold on a block derived from BaseObjectRef, or on nothing.
template <class Block>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other) : Ref(other.block_) {}
  Ref(Ref&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Ref() {
    if (block_) block_->Release();
  }

  /// The only hold on a new block.
  template <class... Args>
  static Ref Make(Args&&... args) {
    return Ref(new Block(std::forward<Args>(args)...));
  }

  bool IsShared() const { return block_ && block_->GetCount() > 1; }

  Block& operator*() const { return *block_; }
  Block* operator->() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }
  bool operator==(const Ref&) const = default;

 private:
  explicit Ref(Block* block) : block_(block) {
    if (block_) block_->Acquire();
  }

  Block* block_ = nullptr;
};

}  // namespace knotfit
