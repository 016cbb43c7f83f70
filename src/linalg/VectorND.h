#pragma once

#include "linalg/VectorNDBase.h"

namespace knotfit {

/// A column vector.
class VectorND : public VectorNDBase {
 public:
  using VectorNDBase::VectorNDBase;
  using VectorNDBase::operator=;

  const char* GetClassName() const override { return "VectorND"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<VectorND>(*this); }
  std::ostream& Output(std::ostream& out) const override;
};

/// A row vector.
class VectorNDT : public VectorNDBase {
 public:
  using VectorNDBase::VectorNDBase;
  using VectorNDBase::operator=;

  const char* GetClassName() const override { return "VectorNDT"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<VectorNDT>(*this); }
  std::ostream& Output(std::ostream& out) const override;
  std::istream& Input(std::istream& in) override;
};

}  // namespace knotfit
