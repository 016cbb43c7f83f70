// Solving with the factors of an LU object. Which blocks are there tells how they fit together:
// the bordered layouts chain the triangles of the leading and trailing blocks through the
// borders, the full and band layouts have one pair of triangles and their permutations.

#include "core/Notify.h"
#include "core/Scale.h"
#include "linalg/LU.h"
#include "linalg/Products.h"

namespace knotfit {
namespace {

/// A vector of the size of `b` that holds all its entries, with the values of b.
VectorND WholeCopy(const VectorND& b) {
  VectorND x(b.GetSize(), ZERO);
  x.Assign(b);
  return x;
}

}  // namespace

bool LU::IsPresent(Factor factor) const {
  return factors_[factor] && factors_[factor]->HasStorage();
}

const MatrixSolveable& LU::GetTriangle(Factor factor) const {
  const auto* triangle = dynamic_cast<const MatrixSolveable*>(factors_[factor].get());
  if (!triangle) Fatal("Solve", "no factorization!");
  return *triangle;
}

VectorND LU::Solve(const VectorND& b) const {
  if (!judgedByOwnSize_) return SolveInPlainUnits(b);
  // The unknowns are about as large as b over the entries of the matrix. Being a power of two,
  // the unit changes no digit of them.
  const int exponent = ExponentOf(b.Norm(1) / largestEntry_);
  if (exponent == 0) return SolveInPlainUnits(b);
  VectorND scaled(b);
  scaled *= PowerOfTwo(-exponent);
  VectorND x = SolveInPlainUnits(scaled);
  x *= PowerOfTwo(exponent);
  return x;
}

VectorND LU::SolveInPlainUnits(const VectorND& b) const {
  if (IsPresent(L21) || IsPresent(U12)) return SolveBordered(b);
  if (IsPresent(L11)) {
    return IsPresent(U11) ? SolvePair(L11, U11, b) : GetTriangle(L11).SolveForward(b);
  }
  if (IsPresent(U11)) return GetTriangle(U11).SolveBackward(b);
  if (IsPresent(L22)) {
    return IsPresent(U22) ? SolvePair(L22, U22, b) : GetTriangle(L22).SolveForward(b);
  }
  if (IsPresent(U22)) return GetTriangle(U22).SolveBackward(b);
  Fatal("Solve", "no factorization!");
  return b;
}

VectorND LU::SolvePair(Factor lower, Factor upper, const VectorND& b) const {
  const MatrixSolveable& l = GetTriangle(lower);
  const MatrixSolveable& u = GetTriangle(upper);
  // Only a bordered system without its border gets here with the pivots in L.
  if (l.GetColBandwidth() == 0) return u.SolveBackwardOne(l.SolveForward(b));

  // A band factor was made with exchanges that did not move the entries of earlier steps; its
  // solver replays them from a copy of the permutation.
  const bool lowerBanded = l.GetRowBandwidth() < l.GetRows() - 1;
  const bool upperBanded = u.GetColBandwidth() < u.GetCols() - 1;
  switch (pivoting_) {
    case COL: {
      const VectorND permuted = rowPermut_ * b;
      const VectorND y = lowerBanded ? l.SolveForwardOne(Permut(rowPermut_, COPY), permuted)
                                     : l.SolveForwardOne(permuted);
      return u.SolveBackward(y);
    }
    case ROW: {
      const VectorND y = l.SolveForwardOne(b);
      const VectorND w =
          upperBanded ? u.SolveBackward(Permut(colPermut_, COPY), y) : u.SolveBackward(y);
      return colPermut_ * w;
    }
    case TOTAL: return colPermut_ * u.SolveBackward(l.SolveForwardOne(rowPermut_ * b));
    // A strategy that is none of these was factorised without exchanges.
    default: return u.SolveBackward(l.SolveForwardOne(b));
  }
}

VectorND LU::SolveBordered(const VectorND& b) const {
  const int n = b.GetSize();
  const int leadingL = IsPresent(L21) ? factors_[L21]->GetCols() : n;
  const int leadingU = IsPresent(U12) ? factors_[U12]->GetRows() : n;

  // All entries are held, so that the solvers may fill any of them.
  VectorND x = WholeCopy(b);
  VectorND y1(x, 0, leadingL, REFERENCE);
  VectorND y2(x, leadingL, n - leadingL, REFERENCE);
  VectorND z1(x, 0, leadingU, REFERENCE);
  VectorND z2(x, leadingU, n - leadingU, REFERENCE);

  // A block that the layout leaves out is the identity on the diagonal and zero off it. L is
  // solved before U starts.
  SolveLowerIn(L11, y1);
  if (IsPresent(L21)) y2 -= *factors_[L21] * y1;
  SolveLowerIn(L22, y2);
  SolveUpperIn(U22, z2);
  if (IsPresent(U12)) z1 -= *factors_[U12] * z2;
  SolveUpperIn(U11, z1);
  return x;
}

void LU::SolveLowerIn(Factor factor, VectorND& part) const {
  if (!factors_[factor]) return;
  const MatrixSolveable& lower = GetTriangle(factor);
  if (lower.GetColBandwidth() == -1) {
    lower.SolveForwardOneIn(part);
  } else {
    lower.SolveForwardIn(part);
  }
}

void LU::SolveUpperIn(Factor factor, VectorND& part) const {
  if (!factors_[factor]) return;
  const MatrixSolveable& upper = GetTriangle(factor);
  if (upper.GetRowBandwidth() == -1) {
    upper.SolveBackwardOneIn(part);
  } else {
    upper.SolveBackwardIn(part);
  }
}

}  // namespace knotfit
