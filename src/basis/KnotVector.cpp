#include "basis/KnotVector.h"

#include <climits>
#include <cmath>

#include "core/ListIO.h"
#include "core/Types.h"

namespace knotfit {
namespace {

// The first index in [low, high) at which `holds`, or `high`. Once true, `holds` must stay true.
template <class Predicate>
int FirstIndexWhere(int low, int high, Predicate holds) {
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

}  // namespace

KnotVector::KnotVector(std::vector<double> knots, bool closed)
    : knots_(std::move(knots)), closed_(closed) {
  Sort();
}

void KnotVector::Sort() {
  const auto before = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
  if (!std::is_sorted(knots_.begin(), knots_.end(), before)) {
    std::sort(knots_.begin(), knots_.end(), before);
  }
}

double KnotVector::Continued(int index) const {
  if (size() < 2) return front();
  const int wrap = FloorDiv(index, size() - 1);
  const double knot = knots_[FloorMod(index, size() - 1)];

  // front() + Period() can miss back() by a bit. So each seam has one value, which all the knots on
  // it take and which no other knot passes.
  const auto seam = [this](double w) { return w == 1.0 ? back() : front() + w * Period(); };
  const double start = seam(wrap);
  const double end = seam(wrap + 1.0);
  if (knot == front()) return start;
  if (knot == back()) return end;
  return std::min(std::max(knot + wrap * Period(), start), end);
}

KnotRun KnotVector::LocateBeyondSeam(double t) const {
  // Periods searched on either side of the estimated one, which rounding may have missed.
  constexpr int kMargin = 2;
  const int perPeriod = size() - 1;
  const double wrap = std::floor((t - front()) / Period());
  // Half the range of int keeps distances representable. The negation also catches a period of 0.
  if (perPeriod < 1 || !((std::abs(wrap) + kMargin + 1) * perPeriod < INT_MAX / 2)) {
    return LocateStored(t);
  }
  const int low = (static_cast<int>(wrap) - kMargin) * perPeriod;
  const int high = (static_cast<int>(wrap) + kMargin + 1) * perPeriod;
  const int upper = FirstIndexWhere(low, high, [&](int i) { return (*this)[i] > t; });
  int lower = upper;
  while (lower > low && (*this)[lower - 1] == t) --lower;
  return {lower, upper};
}

KnotVector::CyclicIterator KnotVector::UpperBound(double t) const {
  return {*this, Locate(t).upper};
}

KnotVector::CyclicIterator KnotVector::LowerBound(double t) const {
  return {*this, Locate(t).lower};
}

auto KnotVector::EqualRange(double t) const -> std::pair<CyclicIterator, CyclicIterator> {
  const KnotRun run = Locate(t);
  return {begin() + run.lower, begin() + run.upper};
}

int KnotVector::UpperBound(double t, double shift) const {
  return FirstIndexWhere(0, size(), [&](int i) { return knots_[i] + shift > t; });
}

int KnotVector::LowerBound(double t, double shift) const {
  return FirstIndexWhere(0, size(), [&](int i) { return knots_[i] + shift >= t; });
}

std::pair<int, int> KnotVector::EqualRange(double t, double shift) const {
  const int lower = LowerBound(t, shift);
  const int upper = UpperBound(t, shift);
  const bool reachesSeam = closed_ && lower > 0 && lower < size() && upper >= size() - 1;
  if (!reachesSeam) return {lower, upper};
  return {lower, upper == size() ? UpperBound(front(), 0.0) : 0};
}

int KnotVector::InsertKnot(int count, double t) {
  const int index = t >= back() ? size() : UpperBound(t, 0.0);
  knots_.insert(knots_.begin() + index, std::max(count, 0), t);
  return index;
}

std::pair<KnotVector::CyclicIterator, bool> KnotVector::InsertKnot(double t) {
  return {CyclicIterator(*this, InsertKnot(1, t)), true};
}

void KnotVector::SetDomain(double a, double b) {
  const double start = front();
  const double length = Period();
  if (length == 0.0) return;
  for (double& knot : knots_) {
    const double share = (knot - start) / length;
    knot = b * share + a * (1.0 - share);
  }
  Sort();
}

KnotVector& KnotVector::operator-=(double offset) {
  for (double& knot : knots_) knot -= offset;
  return *this;
}

KnotVector& KnotVector::operator/=(double divisor) {
  for (double& knot : knots_) knot /= divisor;
  Sort();
  return *this;
}

KnotVector& KnotVector::Difference(const KnotVector& other) {
  std::vector<double> rest;
  std::set_difference(knots_.begin(), knots_.end(), other.knots_.begin(), other.knots_.end(),
                      std::back_inserter(rest));
  return *this = KnotVector(std::move(rest));
}

std::ostream& operator<<(std::ostream& out, const KnotVector& knots) {
  const int header[] = {knots.size(), knots.GetClosed() ? 1 : 0};
  if (IsDecorated(out)) {
    out << '<' << header[0] << "> " << header[1] << "\n(";
  } else {
    WriteInts(out, header);
  }
  WriteList(out, knots.size(), ",\n", "", [&](int i) { WriteDouble(out, knots[i]); });
  WriteDecoration(out, ")");
  return IsBinary(out) ? out : out << std::endl;
}

std::istream& operator>>(std::istream& in, KnotVector& knots) {
  const auto open = [&in](std::string_view bracket) {
    if (IsDecorated(in)) MatchToken(in >> std::ws, bracket);
  };
  open("<");
  const int count = ReadCount(in);
  ReadDecoration(in, ">");
  int flag = 0;
  const bool closed = ReadInt(in, flag) && flag != 0;
  open("(");

  std::vector<double> values;
  ReadList(in, count, [&](int) {
    double knot = 0.0;
    if (ReadDouble(in, knot) && Require(in, !std::isnan(knot))) values.push_back(knot);
  });
  knots = KnotVector(std::move(values), closed);

  if (count == 0) ReadDecoration(in, ")");
  return IsBinary(in) ? in : MatchToken(in, "\n");
}

}  // namespace knotfit
