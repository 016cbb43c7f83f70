#include "core/StreamFormat.h"

namespace knotfit {

int StreamFormat::Index() {
  static const int index = std::ios_base::xalloc();
  return index;
}

}  // namespace knotfit
