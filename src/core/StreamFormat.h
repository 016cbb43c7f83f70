#pragma once

#include <ios>

namespace knotfit {

/// The flag word by which a stream selects decorated text (0), compact text or binary form.
/// The library only reads it; the owner of a stream sets `stream.iword(StreamFormat::Index())`.
struct StreamFormat {
  enum Flag : int {
    BINARY = 1,   ///< Numbers are raw little-endian bytes.
    SWAP = 2,     ///< With BINARY: big-endian.
    COMPACT = 4,  ///< Text of bare numbers, each followed by a blank.
  };

  static int Index();

  static bool Has(std::ios_base& stream, int flags) { return (stream.iword(Index()) & flags) != 0; }
};

inline bool IsBinary(std::ios_base& stream) {
  return StreamFormat::Has(stream, StreamFormat::BINARY);
}

/// Whether stream forms carry their brackets, separators and line breaks.
inline bool IsDecorated(std::ios_base& stream) {
  return !StreamFormat::Has(stream, StreamFormat::BINARY | StreamFormat::COMPACT);
}

}  // namespace knotfit
