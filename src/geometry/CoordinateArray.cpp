#include "geometry/CoordinateArray.h"

namespace knotfit {

void CoordinateArray<0>::assign(const double* first, const double* last) {
  const int count = static_cast<int>(last - first);
  if (count != size_) {
    Rebuild(count, {first, last}, 0.0);
  } else if (first != data()) {
    std::copy(first, last, data());
  }
}

void CoordinateArray<0>::Free(double* heap) { delete[] heap; }

void CoordinateArray<0>::Grow(int count, double value) {
  Rebuild(count, {data(), data() + size_}, value);
}

void CoordinateArray<0>::Rebuild(int count, std::span<const double> values, double padding) {
  CoordinateArray fresh;
  if (count > kInlineSize) fresh.storage_.heap = new double[count];
  fresh.size_ = count;
  std::fill(std::copy(values.begin(), values.end(), fresh.data()), fresh.data() + count, padding);
  *this = std::move(fresh);
}

}  // namespace knotfit
