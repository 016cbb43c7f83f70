#pragma once

namespace knotfit {

class BSSF_Data;

/// A term of the objective of a surface fit.
class BSSF_Functional {
 public:
  enum TermKind { kSmoothnessTerm = 0, kDataTerm = 2 };

  virtual ~BSSF_Functional() = default;

  /// Adds the whole term to the data's system, which must be allocated.
  virtual bool SetupSystem(BSSF_Data& data) = 0;

  /// Computes what Assemble() needs.
  virtual void Prepare(BSSF_Data&) {}

  /// Adds the term to the system from what Prepare() computed.
  virtual bool Assemble(BSSF_Data& data) { return SetupSystem(data); }

  /// Measures the fitted surface. `correct` asks for the samples' nearest parameters as well.
  virtual double Evaluate(BSSF_Data& data, bool correct) = 0;

  TermKind Kind;
  double Scale = 1.0;  ///< A factor of the data's SystemScale.
  double Weight;       ///< Of a smoothness term; negative while its search has not converged.
  double Value = 0.0;  ///< The result of the last Evaluate().

 protected:
  BSSF_Functional(TermKind kind, double weight) : Kind(kind), Weight(weight) {}
};

}  // namespace knotfit
