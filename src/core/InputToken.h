#pragma once

#include <istream>
#include <string_view>

namespace knotfit {

/// A literal that a text reader expects next.
struct InputToken {
  std::string_view text;
  bool newlineIsSpace = false;
  int consumed = 0;  ///< Characters that MatchToken took from the stream.
};

/// Skips white space, then consumes the token's text. White space inside the text matches any run
/// of white space, also an empty one. A mismatch fails the stream and stays unread.
///
/// Beware: a text of nothing but white space always matches, and clears an earlier failbit.
std::istream& MatchToken(std::istream& in, InputToken& token);

/// The same for a token to which a newline is no white space.
std::istream& MatchToken(std::istream& in, std::string_view text);

}  // namespace knotfit
