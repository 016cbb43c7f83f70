// The stream form of matrices: a header that is always text, such as "B <5x5|1,1>", and then for
// each row its stored range and the values of all its columns.

#include <iomanip>
#include <limits>
#include <string>

#include "core/ListIO.h"
#include "linalg/MatrixAsymmetric.h"

namespace knotfit {
namespace {

// With the default flags, enough for every double to read back as itself, in either text form.
constexpr int kDigits = 18;

void WriteHeader(std::ostream& out, const BandShape& shape) {
  const MatrixKindTraits& traits = TraitsOf(shape.kind);
  // One insertion, so that a field width set by the caller pads the whole opening.
  out << std::string(traits.letters).append(" <") << shape.rows;
  if (!shape.IsCyclic()) out << 'x' << shape.cols;
  if (traits.limitsLower) out << '|' << shape.lower;
  if (traits.limitsUpper) out << (traits.limitsLower ? ',' : '|') << shape.upper;
  out << '>' << std::endl;
}

bool IsPossible(const BandShape& shape) {
  constexpr int kMax = std::numeric_limits<int>::max();
  if (shape.IsCyclic() && (shape.lower < 0 || shape.upper < 0 ||
                           std::int64_t{shape.lower} + shape.upper >= shape.rows)) {
    return false;
  }
  // Rows work out the positions one length away from their columns.
  return shape.StoredSize() == 0 || (shape.StoredSize() <= kMax && shape.cols <= kMax / 2);
}

std::optional<BandShape> ReadHeader(std::istream& in, MatrixKind kind) {
  const MatrixKindTraits& traits = TraitsOf(kind);
  int rows = 0;
  int lower = 0;
  int upper = 0;
  MatchToken(in >> std::ws, traits.letters);
  MatchToken(in, "<") >> rows;
  int cols = rows;
  if (kind != MatrixKind::kCyclic) MatchToken(in, "x") >> cols;
  if (traits.limitsLower) MatchToken(in, "|") >> lower;
  if (traits.limitsUpper) MatchToken(in, traits.limitsLower ? "," : "|") >> upper;
  MatchToken(in, ">");
  // Exactly one character: a binary row may begin with bytes that look like white space.
  if (IsBinary(in)) Require(in, in.get() == '\n');
  if (!Require(in, rows >= 0 && cols >= 0)) return std::nullopt;

  const BandShape shape = BandShape(kind, rows, cols, lower, upper).Clamped();
  if (!Require(in, IsPossible(shape))) return std::nullopt;
  return shape;
}

void WriteRow(std::ostream& out, const Row& row) {
  if (!IsDecorated(out)) {
    WriteInt(out, row.GetStart());
    WriteInt(out, row.GetEnd());
    for (int col = 0; col < row.GetLength(); ++col) WriteDouble(out, row[col]);
    return;
  }
  out << std::setw(3) << "<" << row.GetStart() << '|' << row.GetEnd() << "> ( ";
  WriteList(out, row.GetLength(), ", ", " )", [&](int col) { out << row[col]; }) << std::endl;
}

/// The rows as they are read. They take memory only as they arrive, whatever the header promised.
struct Body {
  std::vector<IndexRange> ranges;
  std::vector<double> elements;  // of the held columns, row after row
};

IndexRange ReadStoredRange(std::istream& in) {
  IndexRange range;
  if (IsDecorated(in)) in >> std::ws;
  ReadInt(ReadDecoration(in, "<"), range.start);
  ReadInt(ReadDecoration(in, "|"), range.end);
  ReadDecoration(in, "> (");
  return range;
}

void ReadRow(std::istream& in, IndexRange physical, int cols, Body& body) {
  IndexRange range = ReadStoredRange(in);
  ReadList(in, cols, [&](int col) {
    double value = 0.0;
    ReadDouble(in, value);
    const Segments held(physical, cols, {col, col + 1});
    if (held.Count() == 0) {
      if (value != 0.0) Notify("Input", kError, "none-zero value outside physical area -> ignored");
      return;
    }
    body.elements.push_back(value);
    const int position = col + held[0].shift;
    if (value != 0.0 && !range.Contains(position)) {
      Notify("Input", kWarning, "none-zero value outside logical area -> area extented");
      range = {std::min(range.start, position), std::max(range.end, position + 1)};
    }
  });
  body.ranges.push_back(range);
}

void FillRows(MatrixAsymmetric& matrix, const Body& body) {
  const double* element = body.elements.data();
  for (int i = 0; i < static_cast<int>(body.ranges.size()); ++i) {
    Row& row = matrix[i];
    for (const Segment& held : row.HeldSegments({0, matrix.GetCols()}).Ascending()) {
      for (double& target : row.Span(held.Positions())) target = *element++;
    }
    row.SetRange(body.ranges[i].start, body.ranges[i].end);
  }
}

}  // namespace

std::ostream& MatrixAsymmetric::Output(std::ostream& out) const {
  // The caller's width pads the header alone; it is in force again after the last row.
  const std::streamsize width = out.width();
  WriteHeader(out, shape_);
  if (HasStorage()) {
    const std::streamsize precision = out.precision(kDigits);
    for (const Row& row : rows_) WriteRow(out, row);
    out.precision(precision);
  }
  out.width(width);
  return out;
}

std::istream& MatrixAsymmetric::Input(std::istream& in) {
  const std::optional<BandShape> shape = ReadHeader(in, shape_.kind);
  if (!shape) return in;
  if (memory_.IsShared() && *shape != shape_) RefuseReshaping("Input");

  Body body;
  const int rows = shape->StoredSize() > 0 ? shape->rows : 0;
  for (int i = 0; i < rows && in; ++i) ReadRow(in, shape->PhysicalRange(i), shape->cols, body);
  if (!in) return in;

  MatrixAsymmetric read(*shape, ZERO);
  FillRows(read, body);
  if (memory_.IsShared()) {
    *this = read;
  } else {
    Swap(read);
  }
  return in;
}

}  // namespace knotfit
