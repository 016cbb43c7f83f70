#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace knotfit {

/// Tells a record far off the curve that lies on a bend of its group's points from one that
/// strays from them, by the points alone.
///
/// Where points sample a bend coarsely against their tolerance, as at the centre of a spiral, a
/// curve that cuts the bend misses a record there by many tolerances while it passes the records
/// beside it: by the deviations the record strays, and it would take the allowance for outliers,
/// which then lets the curve cut the bend for good and swing wide beyond it. By the points it does
/// not stray: the polygon through them turns at it the way it turns at its neighbours, and by
/// about as much. A point moved off its neighbours' shape by more than that shape bends between
/// them makes the polygon turn the other way at its neighbours, and at an end, where the record
/// has no turn of its own, far more at the next record than at the one after.
///
/// Where points sample a bend finely, a curve that passes a record's neighbours may instead run
/// out past the record, in a knot span wider than the records there can hold: it misses the
/// record by several tolerances, and the allowance would let it stay that far off the shape.
/// Against the curve there (Overshoots), the record does not stray either.
class BSCF_BendOfPoints {
 public:
  /// Only a record at least this many tolerances off is judged by the points: nearer, noise may
  /// put a record beyond tolerance however the points turn, and the allowance is for it, while
  /// the curve, which keeps within this many tolerances of the segments between its points, has
  /// not cut a bend there. And only where the record lies at least as many tolerances off the
  /// segment between its neighbours (at an end, off the line through the next two; Bows): there
  /// the points sample the bend coarsely, and a curve that misses the record cuts it. Nearer, the
  /// record lies on its neighbours' segment, and a curve that passes them and misses it has its
  /// parameter wrong, as beside a cusp while the parameters settle, which the allowance may bridge.
  static constexpr double kFarOff = 3.0;
  /// Two turns of the polygon agree where they go the same way and the larger is at most this
  /// many times the smaller. A bend sampled evenly turns by about as much at each point; a spiral's
  /// first points, one to two radii of curvature apart, turn by 77, 45 and 33 degrees.
  static constexpr double kTurnRatio = 3.0;

  /// Whether record `index` of `records` (points with a `Parameter` and a `Distance` from the
  /// curve), `deviation` tolerances off the curve, lies on a bend of its points that the curve
  /// cuts: `order(i)` gives the records before and after record i in the order of their
  /// parameters, an index beyond the group being none.
  template <class Records, class Order>
  static bool Holds(const Records& records, Order& order, size_t index, double deviation) {
    // Written so that a NaN deviation is no bend.
    if (!(deviation >= kFarOff)) return false;
    const double tolerance = records[index].Distance / deviation;
    const size_t count = records.size();
    const auto valid = [&](size_t i) { return i < count && !std::isnan(records[i].Parameter); };
    // Up to three records each way, nearest first.
    std::array<std::array<size_t, 3>, 2> sides{};
    std::array<size_t, 2> found{};
    for (size_t way = 0; way < 2; ++way) {
      size_t at = index;
      for (; found[way] < 3; ++found[way]) {
        const size_t next = order(at)[way];
        if (!valid(next) || next == index) break;
        sides[way][found[way]] = next;
        at = next;
      }
    }
    // The chain of records through the record, in order, with the record at `self`.
    std::vector<size_t> chain;
    const size_t before = found[0] > 0 && found[1] > 0 ? std::min<size_t>(found[0], 2) : found[0];
    const size_t after = found[0] > 0 && found[1] > 0 ? std::min<size_t>(found[1], 2) : found[1];
    for (size_t k = before; k > 0; --k) chain.push_back(sides[0][k - 1]);
    const size_t self = chain.size();
    chain.push_back(index);
    for (size_t k = 0; k < after; ++k) chain.push_back(sides[1][k]);
    // The turn at chain[j]: the difference of the unit steps after and before it.
    const auto turn = [&](size_t j, std::vector<double>& into) {
      into.clear();
      const auto& a = records[chain[j - 1]];
      const auto& b = records[chain[j]];
      const auto& c = records[chain[j + 1]];
      double in = 0.0;
      double out = 0.0;
      for (auto p = a.begin(), q = b.begin(), r = c.begin(); p != a.end(); ++p, ++q, ++r) {
        in += (*q - *p) * (*q - *p);
        out += (*r - *q) * (*r - *q);
      }
      in = std::sqrt(in);
      out = std::sqrt(out);
      if (!(in > 0.0 && out > 0.0)) return false;
      for (auto p = a.begin(), q = b.begin(), r = c.begin(); p != a.end(); ++p, ++q, ++r) {
        into.push_back((*r - *q) / out - (*q - *p) / in);
      }
      return true;
    };
    const auto agree = [](const std::vector<double>& x, const std::vector<double>& y) {
      const Products products = ProductsOf(x, y);
      const double ratio = kTurnRatio * kTurnRatio;
      return products.xy > 0.0 && products.xx <= ratio * products.yy &&
             products.yy <= ratio * products.xx;
    };
    std::vector<double> here;
    std::vector<double> there;
    if (self > 0 && self + 1 < chain.size()) {
      // Inside the chain: its turn against those of each neighbour that has one.
      if (!turn(self, here)) return false;
      if (!Bows(records[index], records[chain[self - 1]], records[chain[self + 1]], true,
                tolerance)) {
        return false;
      }
      bool judged = false;
      for (const size_t j : {self - 1, self + 1}) {
        if (j == 0 || j + 1 >= chain.size()) continue;
        if (!turn(j, there) || !agree(here, there)) return false;
        judged = true;
      }
      return judged;
    }
    // At an end: the turns at the next two records.
    if (chain.size() < 4) return false;
    const size_t next = self == 0 ? 1 : chain.size() - 2;
    const size_t beyond = self == 0 ? 2 : chain.size() - 3;
    return turn(next, here) && turn(beyond, there) && agree(here, there) &&
           Bows(records[index], records[chain[next]], records[chain[beyond]], false, tolerance);
  }

  /// Only a record at least this many tolerances off the segment between its neighbours is judged
  /// by Overshoots(): nearer, as beside a cusp, the record lies on their segment, and which side of
  /// it the curve passes tells nothing.
  static constexpr double kBowsOff = 1.0;
  /// And only where it bows off by at most this share of its neighbours' distance apart, as the
  /// middle of three points on a circle does where they lie within half its radius of each other:
  /// there they sample the shape finely, and the record lies about as far off their segment as the
  /// shape does. Where they sample it coarsely, as at the centre of a spiral, the shape may bulge
  /// out farther than the record between them.
  static constexpr double kFineBow = 1.0 / 16.0;

  /// Whether the curve, which passes `foot` by record `index` of `records`, `deviation` tolerances
  /// off, runs out past the record from the segment between its neighbours in `order` (as for
  /// Holds()), both within tolerance: the record bows off that segment, and the curve lies on the
  /// same side of it and farther off. Between two points that it passes, the curve then bulges off
  /// the shape, which the record shows, by more than the record lies off the curve; a stray record
  /// lies far beyond the curve, which keeps near its neighbours' shape.
  template <class Records, class Order, class Q>
  static bool Overshoots(const Records& records, Order& order, size_t index, double deviation,
                         const Q& foot) {
    if (!(deviation >= kFarOff)) return false;
    const double tolerance = records[index].Distance / deviation;
    const size_t count = records.size();
    const auto near = [&](size_t i) {
      return i < count && i != index && !std::isnan(records[i].Parameter) &&
             !(std::abs(records[i].Deviation) > 1.0);
    };
    const auto around = order(index);
    if (!near(around[0]) || !near(around[1])) return false;
    const auto& a = records[around[0]];
    const auto& b = records[around[1]];
    const auto& record = records[index];
    const double length = LengthOf(a, b);
    if (!(length > 0.0)) return false;
    // Both off the segment's line, in units of its length.
    const auto offLine = [&](auto x, std::vector<double>& into) {
      into.clear();
      const double along = AlongOf(x, a, b, length);
      for (auto y = x, p = a.begin(), q = b.begin(); p != a.end(); ++y, ++p, ++q) {
        into.push_back((*y - *p) / length - along * ((*q - *p) / length));
      }
      return along;
    };
    std::vector<double> off;
    std::vector<double> curveOff;
    const double along = offLine(record.begin(), off);
    if (!(0.0 <= along && along <= 1.0)) return false;
    offLine(foot.begin(), curveOff);
    const Products products = ProductsOf(off, curveOff);
    const double bow = std::sqrt(products.xx);
    return bow * length >= kBowsOff * tolerance && bow <= kFineBow && products.xy > 0.0 &&
           products.yy > products.xx;
  }

 private:
  /// The dot products of two vectors of the same size: with each other and each with itself.
  struct Products {
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
  };
  static Products ProductsOf(const std::vector<double>& x, const std::vector<double>& y) {
    Products products;
    for (size_t c = 0; c < x.size(); ++c) {
      products.xy += x[c] * y[c];
      products.xx += x[c] * x[c];
      products.yy += y[c] * y[c];
    }
    return products;
  }

  /// The length of the segment between `a` and `b`.
  template <class Record>
  static double LengthOf(const Record& a, const Record& b) {
    double length = 0.0;
    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++p, ++q) length += (*q - *p) * (*q - *p);
    return std::sqrt(length);
  }
  /// How far along the segment from `a` to `b`, `length` long, the point whose coordinates begin
  /// at `x` has its foot, in shares of the segment: in units of its length, so that neither tiny
  /// nor huge coordinates leave the range of their squares.
  template <class It, class Record>
  static double AlongOf(It x, const Record& a, const Record& b, double length) {
    double along = 0.0;
    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++x, ++p, ++q) {
      along += ((*x - *p) / length) * ((*q - *p) / length);
    }
    return along;
  }

  /// Whether `record` lies kFarOff `tolerance`s or more off the segment between `a` and `b`, or
  /// off their line where not `segment`.
  template <class Record>
  static bool Bows(const Record& record, const Record& a, const Record& b, bool segment,
                   double tolerance) {
    const double length = LengthOf(a, b);
    if (!(length > 0.0)) return false;
    double along = AlongOf(record.begin(), a, b, length);
    if (segment) along = std::clamp(along, 0.0, 1.0);
    double off = 0.0;
    for (auto x = record.begin(), p = a.begin(), q = b.begin(); x != record.end(); ++x, ++p, ++q) {
      const double d = (*x - (*p + along * (*q - *p))) / length;
      off += d * d;
    }
    return std::sqrt(off) * length >= kFarOff * tolerance;
  }
};

}  // namespace knotfit
