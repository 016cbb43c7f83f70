// The stream forms of points, homogeneous points and flats.

#include <vector>

#include "core/ListIO.h"
#include "geometry/AffinSpace.h"

namespace knotfit {
namespace {

std::ostream& WriteValues(std::ostream& out, std::span<const double> values,
                          std::string_view separator, std::string_view closer) {
  if (!IsDecorated(out)) return WriteArray(out, values);
  WriteList(out, static_cast<int>(values.size()), separator, closer,
            [&](int i) { out << values[i]; });
  return out.flush();
}

/// Appends to `values` as they arrive, because `count` is not to be trusted.
std::istream& ReadValues(std::istream& in, int count, std::vector<double>& values) {
  return ReadList(in, count, [&](int) { ReadDouble(in, values.emplace_back()); });
}

/// Unlike the other forms, that of a point may begin on a new line.
int ReadPointHead(std::istream& in) {
  if (IsDecorated(in)) in >> std::ws;
  return ReadListHead(in);
}

std::ostream& EndElement(std::ostream& out) { return IsBinary(out) ? out : out << ' '; }

template <int N>
std::ostream& WriteFlat(std::ostream& out, const AffinSpace<N>& flat) {
  if (IsDecorated(out)) {
    out << '<' << flat.Grade() << ',' << N << "> ( ";
  } else {
    WriteInt(out, flat.Grade());
  }
  return WriteValues(out, flat.Coefficients(), " , ", " )");
}

std::ostream& WriteFlat(std::ostream& out, const AffinSpace<0>& flat) {
  WriteListHead(out, flat.Grade());
  WriteList(out, flat.Grade(), " , ", " )", [&](int i) { Write(out, flat.Points()[i]); });
  return IsDecorated(out) ? out.flush() : out;
}

template <int N>
void ReadFlat(std::istream& in, AffinSpace<N>& flat) {
  const int grade = ReadCount(ReadDecoration(in, "<"));
  const int dimension = IsDecorated(in) ? ReadCount(MatchToken(in, ",")) : N;
  ReadDecoration(in, ">");
  if (!Require(in, dimension == N && grade <= N + 1)) return;
  std::vector<double> coefficients;
  ReadValues(ReadDecoration(in, "("), PlueckerCodes<N>::Binomials[N + 1][grade], coefficients);
  if (in) flat = AffinSpace<N>(grade, coefficients);
}

void ReadFlat(std::istream& in, AffinSpace<0>& flat) {
  std::vector<PointH<0>> points;
  ReadList(in, ReadListHead(in), [&](int) { in >> points.emplace_back(); });
  if (in) flat = AffinSpace<0>(std::move(points));
}

}  // namespace

template <int N>
std::ostream& Write(std::ostream& out, const Point<N>& point) {
  if (N == 0 || IsDecorated(out)) WriteListHead(out, point.Dim());
  return WriteValues(out, point, ", ", ") ");
}

template <int N>
std::ostream& operator<<(std::ostream& out, const Point<N>& point) {
  return EndElement(Write(out, point));
}

template <int N>
std::istream& operator>>(std::istream& in, Point<N>& point) {
  const int dimension = N == 0 || IsDecorated(in) ? ReadPointHead(in) : N;
  if (!Require(in, N == 0 || dimension == N)) return in;
  std::vector<double> values;
  if (ReadValues(in, dimension, values)) point = Point<N>(values);
  return in;
}

std::ostream& Write(std::ostream& out, const PointH<0>& point) {
  WriteListHead(out, point.Dim());
  if (!IsDecorated(out) || point.Dim() == 0) return WriteValues(out, point, ", ", ")");
  return WriteValues(out << point[0] << " | ", {point.begin() + 1, point.end()}, ", ", ")");
}

std::istream& operator>>(std::istream& in, PointH<0>& point) {
  const int dimension = ReadPointHead(in);
  std::vector<double> values(1);
  ReadDecoration(ReadDouble(in, values[0]), dimension > 0 ? "|" : ")");
  if (ReadValues(in, dimension, values)) point = PointH<0>(values);
  return in;
}

template <int N>
std::ostream& Write(std::ostream& out, const AffinSpace<N>& flat) {
  return WriteFlat(out, flat);
}

template <int N>
std::ostream& operator<<(std::ostream& out, const AffinSpace<N>& flat) {
  return EndElement(Write(out, flat));
}

template <int N>
std::istream& operator>>(std::istream& in, AffinSpace<N>& flat) {
  ReadFlat(in, flat);
  return in;
}

#define KNOTFIT_INSTANTIATE(Type)                                \
  template std::ostream& Write(std::ostream&, const Type&);      \
  template std::ostream& operator<<(std::ostream&, const Type&); \
  template std::istream& operator>>(std::istream&, Type&)

KNOTFIT_INSTANTIATE(Point<0>);
KNOTFIT_INSTANTIATE(Point<2>);
KNOTFIT_INSTANTIATE(Point<3>);
KNOTFIT_INSTANTIATE(Point<6>);
KNOTFIT_INSTANTIATE(AffinSpace<0>);
KNOTFIT_INSTANTIATE(AffinSpace<2>);
KNOTFIT_INSTANTIATE(AffinSpace<3>);
KNOTFIT_INSTANTIATE(AffinSpace<6>);

}  // namespace knotfit
