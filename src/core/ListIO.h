#pragma once

#include <string_view>

#include "core/InputToken.h"
#include "core/NumberIO.h"

// The shape that most stream forms share: "<count> (item, item, ...)" in decorated text, the bare
// count and items otherwise.

namespace knotfit {

/// Writes `text` in decorated form only.
inline std::ostream& WriteDecoration(std::ostream& out, std::string_view text) {
  return IsDecorated(out) ? out << text : out;
}

/// Matches `text` in decorated form only.
inline std::istream& ReadDecoration(std::istream& in, std::string_view text) {
  return IsDecorated(in) ? MatchToken(in, text) : in;
}

/// Writes "<count> (", or the bare count.
inline std::ostream& WriteListHead(std::ostream& out, int count) {
  return IsDecorated(out) ? out << '<' << count << "> (" : WriteInt(out, count);
}

/// Reads what WriteListHead writes and returns the count, as ReadCount does.
inline int ReadListHead(std::istream& in) {
  ReadDecoration(in, "<");
  const int count = ReadCount(in);
  ReadDecoration(in, ">");
  return ReadDecoration(in, "(") ? count : 0;
}

/// Calls `writeItem(i)` for each item. In decorated form `separator` stands between the items and
/// `closer` after the last, so an empty list gets neither.
template <class WriteItem>
std::ostream& WriteList(std::ostream& out, int count, std::string_view separator,
                        std::string_view closer, WriteItem writeItem) {
  for (int i = 0; i < count; ++i) {
    writeItem(i);
    WriteDecoration(out, i + 1 < count ? separator : closer);
  }
  return out;
}

/// Calls `readItem(i)` for each item, until the stream fails. In decorated form it matches ","
/// between the items and ")" after the last.
template <class ReadItem>
std::istream& ReadList(std::istream& in, int count, ReadItem readItem) {
  for (int i = 0; i < count && in; ++i) {
    readItem(i);
    ReadDecoration(in, i + 1 < count ? "," : ")");
  }
  return in;
}

}  // namespace knotfit
