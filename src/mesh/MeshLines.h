#pragma once

#include "core/NumberIO.h"

// The stream forms of meshes are lines of integers; in binary form the line ends are left out.

namespace knotfit {

inline void WriteLineEnd(std::ostream& out) {
  if (!IsBinary(out)) out << '\n';
}

/// Fails the stream unless nothing but blanks stands before the next line end.
inline void ReadLineEnd(std::istream& in) {
  if (IsBinary(in)) return;
  while (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\r') in.get();
  Require(in, in.get() == '\n');
}

inline void WriteLine(std::ostream& out, std::span<const int> values) {
  WriteLineEnd(WriteInts(out, values));
}

}  // namespace knotfit
