#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/BaseObject.h"
#include "linalg/MatrixB.h"
#include "linalg/MatrixBF.h"
#include "linalg/MatrixF.h"
#include "linalg/MatrixL.h"
#include "linalg/MatrixU.h"
#include "linalg/Permut.h"
#include "linalg/VectorND.h"

namespace knotfit {

struct BorderedBand;

/// The factors of one linear system, for any number of right-hand sides.
///
/// Each Factorize replaces the factors, leaves its arguments unchanged, and returns whether every
/// pivot was usable. A step with a zero or NaN pivot is listed and left out; Solve still runs then,
/// with 1.0 for the unknowns that are not determined.
class LU : public BaseObject {
 public:
  /// Where the largest entry is sought as the pivot.
  enum Pivoting : int {
    NONE = 0,
    COL = 1,    ///< In its column; exchanges rows.
    ROW = 2,    ///< In its row; exchanges columns.
    TOTAL = 3,  ///< In all that remains; exchanges both.
  };

  /// The blocks of L = [[L11, 0], [L21, L22]] and U = [[U11, U12], [0, U22]]. One of L and U has a
  /// unit diagonal, which is not stored. Full and band matrices have no more than L11 and U11.
  enum Factor { L21, U12, L22, U22, L11, U11, kFactorCount };

  LU() = default;
  LU(const LU& other);
  LU& operator=(const LU& other) { return *this = LU(other); }
  LU(LU&&) = default;
  LU& operator=(LU&&) = default;

  /// Treats any matrix as a full one. The last pivot counts as zero up to 1e-10, the others only
  /// when they are exactly 0.0.
  bool Factorize(const MatrixAsymmetric& matrix, Pivoting pivoting);

  /// The same within the band. ROW is taken as COL; TOTAL is fatal.
  bool Factorize(const MatrixB& matrix, Pivoting pivoting);

  /// A cyclic band, without pivoting. Every pivot counts as zero up to 1e-10.
  bool Factorize(const MatrixBF& matrix);

  /// The same for a band followed by full rows (`lower`, left of the diagonal) and full columns
  /// (`upper`, down to the diagonal).
  bool Factorize(const MatrixB& band, const MatrixL& lower, const MatrixU& upper);

  /// The x with A x = b. Fatal without factors.
  VectorND Solve(const VectorND& b) const;

  /// Drops the factors, and nothing else.
  void Clear() { factors_ = {}; }

  /// Whether later factorisations and solves judge the system by its own size rather than by
  /// absolute numbers. A pivot then counts as zero up to 1e-10 times the largest magnitude of an
  /// entry (1e-10 where that is infinite), and the unknowns are solved for in a unit near their
  /// size, a power of two, so that the solvers' guard against unknowns of 1e10 is one against 1e10
  /// such units. A system so judged finds the same zero pivots at any scale of its entries by a
  /// power of two, whether they are small, as the normal equations of points in a large unit are,
  /// or large, as a small unit makes them. Default: false.
  void SetJudgedByOwnSize(bool on) { judgedByOwnSize_ = on; }

  /// Null for a block that the last factorisation does not have.
  const MatrixAsymmetric* GetFactor(Factor factor) const { return factors_[factor].get(); }
  const Permut& GetRowPermut() const { return rowPermut_; }
  const Permut& GetColPermut() const { return colPermut_; }
  Pivoting GetPivoting() const { return pivoting_; }
  /// The steps that were left out, in rising order.
  const std::vector<int>& GetZeroPivots() const { return zeroPivots_; }

  const char* GetClassName() const override { return "LU"; }
  std::unique_ptr<BaseObject> Clone() const override { return std::make_unique<LU>(*this); }
  std::ostream& Output(std::ostream& out) const override;
  /// After a failed read there are no factors.
  std::istream& Input(std::istream& in) override;

 private:
  struct BorderedSystem;

  void Reset(int rows, int cols, Pivoting pivoting);
  /// Keeps the largest magnitude of an entry of `matrix`, and returns the magnitude up to which a
  /// pivot of it counts as zero.
  double ZeroThreshold(const BorderedBand& matrix);
  VectorND SolveInPlainUnits(const VectorND& b) const;
  void FactorizeDense(MatrixAsymmetric& work, int lowerBandwidth, int upperBandwidth);
  void FactorizeTriangle(const MatrixAsymmetric& matrix);
  void FactorizeBordered(const BorderedSystem& system);

  template <class Matrix, class... Args>
  void SetFactor(Factor factor, const Args&... args) {
    factors_[factor] = std::make_unique<Matrix>(args...);
  }

  /// Whether the factor is there and holds entries.
  bool IsPresent(Factor factor) const;
  /// A factor that Solve needs; fatal if it is missing.
  const MatrixSolveable& GetTriangle(Factor factor) const;
  VectorND SolvePair(Factor lower, Factor upper, const VectorND& b) const;
  VectorND SolveBordered(const VectorND& b) const;
  /// In place, with the unit diagonal where the factor does not hold one.
  void SolveLowerIn(Factor factor, VectorND& part) const;
  void SolveUpperIn(Factor factor, VectorND& part) const;

  std::array<std::unique_ptr<MatrixAsymmetric>, kFactorCount> factors_;
  Permut rowPermut_;
  Permut colPermut_;
  Pivoting pivoting_ = NONE;
  std::vector<int> zeroPivots_;
  bool judgedByOwnSize_ = false;
  double largestEntry_ = 1.0;  // of the last factorised matrix, when judged by its own size
};

}  // namespace knotfit
