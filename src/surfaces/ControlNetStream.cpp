#include "surfaces/ControlNetStream.h"

#include <algorithm>
#include <climits>

#include "core/ListIO.h"
#include "geometry/AffinSpace.h"
#include "geometry/Point.h"

namespace knotfit {
namespace {

// Rows and nets are both "(item,\nitem)", also when they have no items.
template <class WriteItem>
std::ostream& WriteLines(std::ostream& out, int count, WriteItem writeItem) {
  WriteDecoration(out, "(");
  return WriteDecoration(WriteList(out, count, ",\n", "", writeItem), ")");
}

template <class ReadItem>
std::istream& ReadLines(std::istream& in, int count, ReadItem readItem) {
  ReadDecoration(in, "(");
  if (count == 0) return ReadDecoration(in, ")");
  return ReadList(in, count, [&](int i) {
    if (i > 0 && IsDecorated(in)) in >> std::ws;
    readItem();
  });
}

// Appends as the elements arrive, so that a damaged count allocates nothing.
template <class T>
std::istream& ReadRow(std::istream& in, int length, ElementArray<T>& elements) {
  return ReadLines(in, length, [&] { in >> elements.emplace_back(); });
}

}  // namespace

template <class T>
std::ostream& operator<<(std::ostream& out, const FixContainerProxy<T>& row) {
  return WriteLines(out, row.size(), [&](int j) { Write(out, row[j]); });
}

template <class T>
std::istream& operator>>(std::istream& in, FixContainerProxy<T> row) {
  ElementArray<T> elements;
  if (ReadRow(in, row.size(), elements)) row = elements;
  return in;
}

template <class T>
std::ostream& operator<<(std::ostream& out, const ControlNet<T>& net) {
  if (IsDecorated(out)) {
    out << '<' << net.dim(kU) << ',' << net.dim(kV) << ">\n";
  } else {
    WriteInts(out, std::array{net.dim(kU), net.dim(kV)});
  }
  WriteLines(out, net.dim(kU), [&](int i) { out << net.Row(i); });
  return IsBinary(out) ? out : out << std::endl;
}

template <class T>
std::istream& operator>>(std::istream& in, ControlNet<T>& net) {
  return ReadControlNet(in, net, std::nullopt);
}

template <class T>
std::istream& ReadControlNet(std::istream& in, ControlNet<T>& net,
                             std::optional<std::array<int, 2>> shape) {
  const bool decorated = IsDecorated(in);
  if (decorated) MatchToken(in >> std::ws, "<");
  const int rows = ReadCount(in);
  const int length = ReadCount(ReadDecoration(in, ","));
  if (decorated) MatchToken(in, ">") >> std::ws;
  if (!Require(in, length == 0 || rows <= INT_MAX / length)) return in;
  if (shape && !Require(in, *shape == std::array{rows, length})) return in;

  ElementArray<T> elements;
  // Bare rows without elements take no input, however many they are.
  if (decorated || length > 0) ReadLines(in, rows, [&] { ReadRow(in, length, elements); });
  if (!IsBinary(in)) MatchToken(in, "\n");
  if (!in) return in;
  net = ControlNet<T>(rows, length);
  std::copy(elements.begin(), elements.end(), net.Elements().begin());
  return in;
}

#define KNOTFIT_NET_STREAMS(T)                                                         \
  template std::ostream& operator<<(std::ostream&, const ControlNet<T>&);              \
  template std::istream& operator>>(std::istream&, ControlNet<T>&);                    \
  template std::istream& ReadControlNet(std::istream&, ControlNet<T>&,                 \
                                        std::optional<std::array<int, 2>>);            \
  template std::ostream& operator<<(std::ostream&, const FixContainerProxy<T>&);       \
  template std::ostream& operator<<(std::ostream&, const FixContainerProxy<const T>&); \
  template std::istream& operator>>(std::istream&, FixContainerProxy<T>);
KNOTFIT_NET_STREAMS(Point<3>)
KNOTFIT_NET_STREAMS(AffinSpace<3>)

}  // namespace knotfit
