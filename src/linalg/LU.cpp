// The LU object: its copies and its stream form.

#include "linalg/LU.h"

#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

namespace knotfit {
namespace {

/// The kinds that each factor may have, in the order of the factors.
constexpr const char* kKindLetters[LU::kFactorCount] = {"F", "F", "L", "U", "LB", "UB"};

/// A new, empty matrix of the kind whose stream form starts with `letter`.
std::unique_ptr<MatrixAsymmetric> MatrixOfKind(char letter) {
  switch (letter) {
    case 'F': return std::make_unique<MatrixF>();
    case 'B': return std::make_unique<MatrixB>();
    case 'L': return std::make_unique<MatrixL>();
    case 'U': return std::make_unique<MatrixU>();
    default: return nullptr;
  }
}

}  // namespace

LU::LU(const LU& other)
    : BaseObject(other),
      rowPermut_(other.rowPermut_, COPY),
      colPermut_(other.colPermut_, COPY),
      pivoting_(other.pivoting_),
      zeroPivots_(other.zeroPivots_),
      judgedByOwnSize_(other.judgedByOwnSize_),
      largestEntry_(other.largestEntry_) {
  // A clone has the kind and the bandwidths of its source, also when it holds nothing.
  for (int f = 0; f < kFactorCount; ++f) {
    if (!other.factors_[f]) continue;
    std::unique_ptr<BaseObject> clone = other.factors_[f]->Clone();
    factors_[f].reset(static_cast<MatrixAsymmetric*>(clone.release()));
  }
}

std::ostream& LU::Output(std::ostream& out) const {
  for (const std::unique_ptr<MatrixAsymmetric>& factor : factors_) {
    out << (factor ? 1 : 0) << std::endl;
    if (factor) factor->Output(out) << std::endl;
  }
  rowPermut_.Output(out) << std::endl;
  colPermut_.Output(out) << std::endl;
  out << static_cast<int>(pivoting_) << std::endl;
  out << zeroPivots_.size() << std::endl;
  for (const int step : zeroPivots_) out << step << ' ';
  return out << std::endl;
}

std::istream& LU::Input(std::istream& in) {
  LU read;
  for (int f = 0; f < kFactorCount && in; ++f) {
    int held = 0;
    if (!(in >> held)) break;
    if (held == 0) continue;
    std::unique_ptr<MatrixAsymmetric> factor;
    if (held == 1 && (in >> std::ws)) {
      const char letter = static_cast<char>(in.peek());
      if (std::string_view(kKindLetters[f]).find(letter) != std::string_view::npos) {
        factor = MatrixOfKind(letter);
      }
    }
    if (!factor) {
      in.setstate(std::ios::failbit);
      break;
    }
    factor->Input(in);
    read.factors_[f] = std::move(factor);
  }
  // The permutations begin where the lines before them end.
  read.rowPermut_.Input(in >> std::ws);
  read.colPermut_.Input(in >> std::ws);

  int pivoting = NONE;
  int count = 0;
  in >> pivoting >> count;
  if (in && (pivoting < NONE || pivoting > TOTAL || count < 0)) in.setstate(std::ios::failbit);
  read.pivoting_ = static_cast<Pivoting>(pivoting);
  // The count comes from outside: room grows with what is actually read.
  for (int k = 0; k < count && in; ++k) {
    int step = 0;
    if (in >> step) read.zeroPivots_.push_back(step);
  }

  if (in) {
    // The size of the matrix is not part of the stream: it is taken as of order 1.
    read.judgedByOwnSize_ = judgedByOwnSize_;
    *this = std::move(read);
  } else {
    Clear();
  }
  return in;
}

}  // namespace knotfit
