#include "core/InputToken.h"

#include <algorithm>
#include <cctype>

#include "core/NumberIO.h"

namespace knotfit {
namespace {

using Traits = std::istream::traits_type;

bool IsSpace(int character, const InputToken& token) {
  return std::isspace(character) != 0 && (character != '\n' || token.newlineIsSpace);
}

// Returns false when the stream has failed; the match then stands only if `rest` asks for nothing.
bool SkipSpace(std::istream& in, InputToken& token, std::string_view rest) {
  for (; in && IsSpace(in.peek(), token); ++token.consumed) in.get();
  if (in) return true;
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  Require(in, std::all_of(rest.begin(), rest.end(),
                          [&](char c) { return IsSpace(Traits::to_int_type(c), token); }));
  return false;
}

}  // namespace

std::istream& MatchToken(std::istream& in, InputToken& token) {
  if (!SkipSpace(in, token, token.text)) return in;
  for (std::string_view rest = token.text; !rest.empty(); rest.remove_prefix(1)) {
    const int expected = Traits::to_int_type(rest.front());
    if (IsSpace(expected, token)) {
      if (!SkipSpace(in, token, rest)) break;
    } else {
      if (!Require(in, in.peek() == expected)) break;
      in.get();
      ++token.consumed;
    }
  }
  return in;
}

std::istream& MatchToken(std::istream& in, std::string_view text) {
  InputToken token{text};
  return MatchToken(in, token);
}

}  // namespace knotfit
