#include "basis/PolyBaseFunctions.h"

#include "core/ListIO.h"

namespace knotfit {
namespace {

// The degree sizes the buffer, so a stream must back a larger one than this with as many knots.
constexpr int kMaxDegreeWithoutKnots = 64;

}  // namespace

void PolyBaseFunctions::SetDegree(int degree) {
  degree_ = degree;
  DropBuffer();
}

void PolyBaseFunctions::Clear() {
  BaseFunctions::Clear();
  SetDegree(0);
}

std::ostream& PolyBaseFunctions::Output(std::ostream& out) const {
  return BaseFunctions::Output(IsDecorated(out) ? out << degree_ << ", " : WriteInt(out, degree_));
}

std::istream& PolyBaseFunctions::Input(std::istream& in) {
  const int degree = ReadCount(in);
  KnotVector knots;
  if (ReadDecoration(in, ",") && in >> knots &&
      Require(in, degree <= std::max(knots.size(), kMaxDegreeWithoutKnots))) {
    SetKnotVector(std::move(knots));
    SetDegree(degree);
  }
  return in;
}

}  // namespace knotfit
