#include "basis/BaseFunctions.h"

#include <istream>

namespace knotfit {

void BaseFunctions::SetKnotVector(KnotVector knots) {
  knots_ = std::move(knots);
  InvalidateBuffer();
}

void BaseFunctions::InsertKnot(int count, double t) {
  knots_.InsertKnot(count, t);
  InvalidateBuffer();
}

void BaseFunctions::SetDomain(double a, double b) {
  knots_.SetDomain(a, b);
  InvalidateBuffer();
}

void BaseFunctions::SetClosed(bool closed) {
  if (closed == GetClosed()) return;
  knots_.SetClosed(closed);
  InvalidateBuffer();
}

void BaseFunctions::SetSide(Side side) {
  side_ = side;
  InvalidateBuffer();
}

std::istream& BaseFunctions::Input(std::istream& in) {
  KnotVector knots;
  if (in >> knots) SetKnotVector(std::move(knots));
  return in;
}

}  // namespace knotfit
