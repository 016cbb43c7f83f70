#include "core/BaseObjectRef.h"

namespace knotfit {

void BaseObjectRef::Release() {
  if (--count_ <= 0) delete this;
}

}  // namespace knotfit
