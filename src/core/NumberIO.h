#pragma once

#include <istream>
#include <ostream>
#include <span>

#include "core/StreamFormat.h"

// Numbers in the form that the stream's StreamFormat selects: raw bytes, or text in the stream's
// own formatting followed by one blank. A failure shows only in the stream's state.

namespace knotfit {

std::ostream& WriteInt(std::ostream& out, int value);
std::ostream& WriteInt(std::ostream& out, unsigned value);
std::ostream& WriteDouble(std::ostream& out, double value);
std::ostream& WriteInts(std::ostream& out, std::span<const int> values);
std::ostream& WriteInts(std::ostream& out, std::span<const unsigned> values);
std::ostream& WriteArray(std::ostream& out, std::span<const double> values);
std::ostream& WriteRange(std::ostream& out, const double* first, const double* last);

std::istream& ReadInt(std::istream& in, int& value);
std::istream& ReadInt(std::istream& in, unsigned& value);
std::istream& ReadDouble(std::istream& in, double& value);
std::istream& ReadInts(std::istream& in, std::span<int> values);
std::istream& ReadInts(std::istream& in, std::span<unsigned> values);
std::istream& ReadDoubles(std::istream& in, std::span<double> values);

/// Sets failbit unless `condition` holds. Returns whether the stream is still sound.
bool Require(std::istream& in, bool condition);

/// Reads a count or a degree. A negative one fails the stream; after a failure the result is 0.
/// Do not size anything by it: grow as the elements arrive.
int ReadCount(std::istream& in);

}  // namespace knotfit
