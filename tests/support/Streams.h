#pragma once

#include <array>
#include <sstream>
#include <string>

#include "core/StreamFormat.h"

namespace knotfit::test {

inline constexpr int kDecorated = 0;
inline constexpr int kSwapped = StreamFormat::BINARY | StreamFormat::SWAP;
inline constexpr std::array<int, 4> kAllFormats = {kDecorated, StreamFormat::COMPACT,
                                                   StreamFormat::BINARY, kSwapped};

/// A stream of the given format that holds `content`.
inline std::stringstream StreamOf(int format, const std::string& content = "") {
  std::stringstream stream(content);
  stream.iword(StreamFormat::Index()) = format;
  return stream;
}

/// What `object` writes, with enough digits for its doubles to read back exactly.
template <class Object>
std::string Written(const Object& object, int format = kDecorated) {
  std::stringstream stream = StreamOf(format);
  stream.precision(17);
  stream << object;
  return stream.str();
}

/// Reads `content` into `object` and tells whether that succeeded.
template <class Object>
bool ReadInto(Object& object, const std::string& content, int format = kDecorated) {
  std::stringstream stream = StreamOf(format, content);
  return static_cast<bool>(stream >> object);
}

}  // namespace knotfit::test
