#include "linalg/VectorND.h"

#include <ostream>

#include "core/InputToken.h"

namespace knotfit {

std::ostream& VectorND::Output(std::ostream& out) const {
  return VectorNDBase::Output(out) << std::endl;
}

std::ostream& VectorNDT::Output(std::ostream& out) const {
  return VectorNDBase::Output(out) << 'T' << std::endl;
}

std::istream& VectorNDT::Input(std::istream& in) {
  VectorNDBase read;
  if (MatchToken(read.Input(in), "T")) Adopt(read);
  return in;
}

}  // namespace knotfit
