#include "surfaces/SurfaceEvaluator.h"

#include <algorithm>
#include <climits>
#include <new>
#include <type_traits>

#include "core/Notify.h"
#include "core/Types.h"
#include "geometry/AffinSpace.h"

namespace knotfit {
namespace {

template <class Item>
void Provide(std::vector<Item>& buffer, std::size_t size, const char* failure) {
  if (buffer.size() >= size) return;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    Fatal("Eval", failure);
  }
}

void Difference(Point<3>& point, double factor, const Point<3>& previous) {
  point -= previous;
  point *= factor;
}

}  // namespace

template <class T>
void SurfaceEvaluator<T>::EvalPoint(const Bases& bases, const ControlNet<T>& net, ParameterPair uv,
                                    Surface::Sides sides) {
  Begin(bases, uv, sides, 0);
  Locate(bases, {sides[kU] != Side::kRight, sides[kV] != Side::kRight});
  if (!schemes_[kU].HasValue() || !schemes_[kV].HasValue()) {
    value_.Reset();
    return;
  }
  // At a knot fewer elements take part. Flats do not combine linearly, so the order of the
  // directions shows in their result.
  const Counts slots = {std::max(continuity_[kU], 0) + 1, std::max(continuity_[kV], 0) + 1};
  if constexpr (std::is_same_v<T, Point<3>>) {
    Sum(net, slots);
  } else {
    Compute(net, continuity_[kU] > continuity_[kV] ? kU : kV, slots);
  }
}

template <class T>
void SurfaceEvaluator<T>::EvalDerivatives(const Bases& bases, const ControlNet<T>& net,
                                          ParameterPair uv, Surface::Sides sides, unsigned order) {
  Begin(bases, uv, sides, order);
  std::fill_n(derivatives_.begin(), SurfaceDerivatives::Count(rowCount_), Vector<3>());
  if (!Locate(bases, {sides[kU] == Side::kLeft, sides[kV] == Side::kLeft})) {
    value_.Reset();
    return;
  }
  const bool fewerInU = std::min(degrees_[kU], rowCount_) < std::min(degrees_[kV], rowCount_);
  Compute(net, fewerInU ? kV : kU, {degrees_[kU] + 1, degrees_[kV] + 1});
}

template <class T>
void SurfaceEvaluator<T>::Begin(const Bases& bases, ParameterPair uv, Surface::Sides sides,
                                unsigned order) {
  const Counts degrees = {bases[kU].GetDegree(), bases[kV].GetDegree()};
  if (degrees != degrees_ || offsets_[kU].empty()) {
    degrees_ = degrees;
    Provide(offsets_[kU], degrees_[kU] + 1, "no memory for val_buffer u-index");
    Provide(offsets_[kV], degrees_[kV] + 1, "no memory for val_buffer v-index");
    Provide(factors_[kU], degrees_[kU] + 1, "no memory for val_buffer u-index");
    Provide(factors_[kV], degrees_[kV] + 1, "no memory for val_buffer v-index");
    const int most = std::max(degrees_[kU], degrees_[kV]);
    Provide(weights_, most * (most + 1) / 2, "no memory for val_buffer");
    Provide(grid_, offsets_[kU].size() * offsets_[kV].size(), "no memory for val_buffer");
    // Sized by the degrees alone, so that no order asked for later allocates.
    Provide(derivatives_, SurfaceDerivatives::Count(RowsFor(UINT_MAX)), "no memory for der_buffer");
  }
  uv_ = uv;
  sides_ = sides;
  rowCount_ = RowsFor(order);
}

// Returns whether there is a polynomial piece in both directions.
template <class T>
bool SurfaceEvaluator<T>::Locate(const Bases& bases, std::array<bool, 2> fromLeft) {
  const bool hasPieceU = schemes_[kU].Prepare(bases[kU], uv_[kU], fromLeft[kU]);
  const bool hasPieceV = schemes_[kV].Prepare(bases[kV], uv_[kV], fromLeft[kV]);
  for (const Direction direction : kDirections) {
    // A direction that is inside its domain while the other is outside is not looked at.
    if (!schemes_[direction].HasValue() || schemes_[Across(direction)].HasValue()) {
      continuity_[direction] = schemes_[direction].Continuity();
    }
  }
  return hasPieceU && hasPieceV;
}

// Runs the `first` direction on whole lines of the grid, then the other within each line.
template <class T>
void SurfaceEvaluator<T>::Compute(const ControlNet<T>& net, Direction first, Counts slots) {
  Gather(net, first, slots);
  const Direction second = Across(first);
  const int width = slots[second];
  const auto lineAt = [grid = grid_.data(), width](int slot) { return grid + slot * width; };
  const auto runWithin = [&](T* line) {
    schemes_[second].Run([line](int i, double weight) { line[i].AffinComb(weight, line[i + 1]); });
  };

  schemes_[first].Run([&](int i, double weight) {
    T* line = lineAt(i);
    for (int j = 0; j < width; ++j) line[j].AffinComb(weight, line[j + width]);
  });
  if constexpr (std::is_same_v<T, Point<3>>) {
    const int firstOrder = std::min(rowCount_, degrees_[first]);
    schemes_[first].Differentiate(firstOrder, [&](int i, double factor) {
      T* line = lineAt(i);
      for (int j = 0; j < width; ++j) Difference(line[j], factor, line[j - width]);
    });
    for (int a = 0; a <= firstOrder; ++a) {
      T* line = lineAt(a);
      const int secondOrder = std::min(rowCount_ - a, degrees_[second]);
      runWithin(line);
      schemes_[second].Differentiate(
          secondOrder, [line](int i, double factor) { Difference(line[i], factor, line[i - 1]); });
      for (int b = a == 0 ? 1 : 0; b <= secondOrder; ++b) {
        const int timesInV = first == kV ? a : b;
        derivatives_[SurfaceDerivatives::Count(a + b - 1) + timesInV] = Vector<3>(line[b]);
      }
    }
  } else {
    runWithin(lineAt(0));
  }
  value_ = grid_.front();
}

// Points combine linearly, so the triangle of combinations in each direction collapses into one
// factor per slot, and the value into a single sum over the slots of both.
template <class T>
void SurfaceEvaluator<T>::Sum(const ControlNet<T>& net,
                              Counts slots) requires std::is_same_v<T, Point<3>> {
  // Written out only for points: clang 14 compiles the body of a constrained member for
  // every explicitly instantiated class.
  if constexpr (!std::is_same_v<T, Point<3>>) {
    return;
  } else {
    FindOffsets(net, slots);
    for (const Direction direction : kDirections) FindFactors(direction, slots[direction]);
    const T* elements = net.Elements().data();
    const double* factorsU = factors_[kU].data();
    const double* factorsV = factors_[kV].data();
    const int* offsetsV = offsets_[kV].data();
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < slots[kU]; ++i) {
      const T* row = elements + offsets_[kU][i];
      for (int j = 0; j < slots[kV]; ++j) {
        const double factor = factorsU[i] * factorsV[j];
        const double* point = row[offsetsV[j]].data();
        for (int c = 0; c < 3; ++c) sum[c] += factor * point[c];
      }
    }
    std::copy_n(sum, 3, value_.data());
  }
}

// Runs the scheme backwards: slot k then holds what the first slot at the end owes to slot k.
// A level that combines slot k with slot k + 1 by the weight w_k passes (1 - w_k) of slot k's
// share on to slot k and w_k of it to slot k + 1.
template <class T>
void SurfaceEvaluator<T>::FindFactors(Direction direction, int count) {
  double* factors = factors_[direction].data();
  double* weights = weights_.data();
  int levelEnd = 0;
  schemes_[direction].Run([weights, &levelEnd](int, double w) { weights[levelEnd++] = w; });
  factors[0] = 1.0;
  for (int width = 1; width < count; ++width) {
    const double* weight = weights + (levelEnd -= width);
    double carried = 0.0;
    for (int k = 0; k < width; ++k) {
      const double share = factors[k];
      factors[k] = (1.0 - weight[k]) * share + carried;
      carried = weight[k] * share;
    }
    factors[width] = carried;
  }
}

template <class T>
void SurfaceEvaluator<T>::FindOffsets(const ControlNet<T>& net, Counts slots) {
  for (const Direction direction : kDirections) {
    const int stride = direction == kU ? net.dim(kV) : 1;
    for (int slot = 0; slot < slots[direction]; ++slot) {
      offsets_[direction][slot] = net.Fold(schemes_[direction].Position(slot), direction) * stride;
    }
  }
}

template <class T>
void SurfaceEvaluator<T>::Gather(const ControlNet<T>& net, Direction first, Counts slots) {
  FindOffsets(net, slots);
  const Direction second = Across(first);
  T* target = grid_.data();
  for (int i = 0; i < slots[first]; ++i) {
    const T* source = net.Elements().data() + offsets_[first][i];
    for (int j = 0; j < slots[second]; ++j) *target++ = source[offsets_[second][j]];
  }
}

template class SurfaceEvaluator<Point<3>>;
template class SurfaceEvaluator<AffinSpace<3>>;

}  // namespace knotfit
