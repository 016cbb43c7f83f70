#pragma once

#include "linalg/MatrixAsymmetric.h"

namespace knotfit {

/// A matrix that can stand as a triangular factor.
class MatrixSolveable : public MatrixAsymmetric {
 public:
  using MatrixAsymmetric::operator=;

 protected:
  using MatrixAsymmetric::MatrixAsymmetric;
};

}  // namespace knotfit
