#include "basis/BSplineBase.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/Notify.h"

namespace knotfit {
namespace {

// A mean that meets one of the knots up to rounding becomes that knot, so that searches find it.
double MeanOfKnots(const KnotVector& knots, int first, int count) {
  const int last = first + count - 1;
  if (count == 0 || knots[first] == knots[last]) return knots[first];

  double mean = 0.0;
  for (int i = first; i <= last; ++i) mean += knots[i];
  mean /= count;

  const double rounding = DBL_EPSILON * std::max(std::abs(knots[first]), std::abs(knots[last]));
  for (int i = first; i <= last; ++i) {
    if (std::abs(knots[i] - mean) < rounding) mean = knots[i];
  }
  return mean;
}

template <class Element>
void ResizeOrDie(std::vector<Element>& storage, std::uint64_t size, const char* complaint) {
  if (size > storage.max_size()) Fatal("Buffer", complaint);
  try {
    storage.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    Fatal("Buffer", complaint);
  }
}

}  // namespace

BSplineBase& BSplineBase::operator=(const BSplineBase& other) {
  if (this != &other) {
    PolyBaseFunctions::operator=(other);
    DropBuffer();
  }
  return *this;
}

void BSplineBase::swap(BSplineBase& other) {
  if (this == &other) return;
  std::swap(*this, other);
  std::swap(window_, other.window_);
}

std::unique_ptr<BaseObject> BSplineBase::Clone() const {
  return std::make_unique<BSplineBase>(*this);
}

bool BSplineBase::CanEvaluate() const {
  // The knots are sorted with NaNs last, so a finite period vouches for all of them.
  return GetDegree() >= 0 && GetNrBaseFunctions() > GetDegree() &&
         std::isfinite(GetKnotVector().Period()) && GetMin() < GetMax();
}

int BSplineBase::GuessSpanStrictlyHolding(double t) const {
  const int low = MinIndex();
  const int high = MaxIndex();
  if (!(low < high)) return 0;
  const int guess = GuessSpan(GetKnotVector().Values(), low, high, t);
  if (!HoldsStrictly(guess, t)) return 0;
  lastSpan_ = guess;
  return guess;
}

KnotRun BSplineBase::Locate(double t) const {
  if (const int upper = SpanStrictlyHolding(t)) return {upper, upper};
  const KnotRun run = GetKnotVector().Locate(t);
  if (run.Multiplicity() == 0 && HoldsStrictly(run.upper, t)) lastSpan_ = run.upper;
  return run;
}

KnotVector BSplineBase::GetKnotAverages() const {
  const int count = std::max(GetNrBaseFunctions() + (GetClosed() ? 1 : 0), 0);
  const int start = GetClosed() ? 0 : 1;
  std::vector<double> averages(count);
  for (int j = 0; j < count; ++j)
    averages[j] = MeanOfKnots(GetKnotVector(), start + j, GetDegree());
  return KnotVector(std::move(averages), GetClosed());
}

bool BSplineBase::Adopt(const BasisWindow& window) {
  // The window no longer describes the buffer.
  InvalidateBuffer();
  const int previousFirst = window_.first;
  window_ = window;
  if (window.nrValues == 0) window_.first = previousFirst;
  return window.nrValues > 0;
}

void BSplineBase::AllocateBuffer() {
  const std::uint64_t order = static_cast<std::uint64_t>(GetDegree()) + 1;
  ResizeOrDie(rows_, order, "no memory (1)");
  ResizeOrDie(block_, order * order, "no memory (2)");
  for (std::size_t r = 0; r < rows_.size(); ++r) rows_[r] = &block_[r * rows_.size()];
  SetBufferAllocated();
}

template <class Evaluate>
void BSplineBase::FillBuffer(double t, int nrDerivatives, Evaluate evaluate) {
  if (IsBufferValid() && t == bufferedParameter_ && nrDerivatives <= window_.nrDerivatives) return;
  if (!HasBuffer()) AllocateBuffer();
  evaluate();
  bufferedParameter_ = t;
  ValidateBuffer();
}

const double* BSplineBase::Buffer(double t) {
  FillBuffer(t, 0, [&] { Eval(t, rows_[0]); });
  return rows_[0];
}

const double* const* BSplineBase::Buffer(double t, int nrDerivatives) {
  FillBuffer(t, std::min(nrDerivatives, GetDegree()),
             [&] { Eval(t, nrDerivatives, rows_.data()); });
  return rows_.data();
}

}  // namespace knotfit
