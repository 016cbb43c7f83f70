#include "core/NumberIO.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace knotfit {
namespace {

static_assert(sizeof(int) == 4 && sizeof(double) == 8 && std::endian::native == std::endian::little,
              "The binary form is the memory image of its numbers.");

template <class Number>
void ReverseBytesOfEach(std::span<Number> values) {
  for (Number& value : values) {
    auto* bytes = reinterpret_cast<char*>(&value);
    std::reverse(bytes, bytes + sizeof(Number));
  }
}

template <class Number>
std::ostream& WriteNumbers(std::ostream& out, std::span<const Number> values) {
  if (values.empty()) return out;
  if (!IsBinary(out)) {
    for (const Number value : values) out << value << ' ';
    return out;
  }
  std::vector<Number> swapped;
  if (StreamFormat::Has(out, StreamFormat::SWAP)) {
    swapped.assign(values.begin(), values.end());
    ReverseBytesOfEach<Number>(swapped);
    values = swapped;
  }
  return out.write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size_bytes()));
}

template <class Number>
std::istream& ReadNumbers(std::istream& in, std::span<Number> values) {
  if (values.empty()) return in;
  if (!IsBinary(in)) {
    for (Number& value : values) in >> value;
    return in;
  }
  in.read(reinterpret_cast<char*>(values.data()),
          static_cast<std::streamsize>(values.size_bytes()));
  if (StreamFormat::Has(in, StreamFormat::SWAP)) ReverseBytesOfEach(values);
  return in;
}

}  // namespace

std::ostream& WriteInt(std::ostream& out, int value) { return WriteInts(out, {&value, 1}); }
std::ostream& WriteInt(std::ostream& out, unsigned value) { return WriteInts(out, {&value, 1}); }
std::ostream& WriteDouble(std::ostream& out, double value) { return WriteArray(out, {&value, 1}); }

std::ostream& WriteInts(std::ostream& out, std::span<const int> values) {
  return WriteNumbers(out, values);
}
std::ostream& WriteInts(std::ostream& out, std::span<const unsigned> values) {
  return WriteNumbers(out, values);
}
std::ostream& WriteArray(std::ostream& out, std::span<const double> values) {
  return WriteNumbers(out, values);
}
std::ostream& WriteRange(std::ostream& out, const double* first, const double* last) {
  return WriteArray(out, {first, last});
}

std::istream& ReadInt(std::istream& in, int& value) { return ReadInts(in, {&value, 1}); }
std::istream& ReadInt(std::istream& in, unsigned& value) { return ReadInts(in, {&value, 1}); }
std::istream& ReadDouble(std::istream& in, double& value) { return ReadDoubles(in, {&value, 1}); }

std::istream& ReadInts(std::istream& in, std::span<int> values) { return ReadNumbers(in, values); }
std::istream& ReadInts(std::istream& in, std::span<unsigned> values) {
  return ReadNumbers(in, values);
}
std::istream& ReadDoubles(std::istream& in, std::span<double> values) {
  return ReadNumbers(in, values);
}

bool Require(std::istream& in, bool condition) {
  if (!condition) in.setstate(std::ios_base::failbit);
  return !in.fail();
}

int ReadCount(std::istream& in) {
  int count = 0;
  ReadInt(in, count);
  return Require(in, count >= 0) ? count : 0;
}

}  // namespace knotfit
