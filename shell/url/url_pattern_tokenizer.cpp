// URL Pattern standard, §2.1.2 Tokenizing.
//
// Both of the standard's parsers start here. Pattern strings are tokenized
// under the strict policy, so that a malformed one is an error; constructor
// strings under the lenient one, so that a character with no meaning in a
// pattern reaches the constructor string parser as an invalid-char token
// instead of failing the whole string.
#include "shell/url/url_pattern_internal.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::url::detail {

// ECMAScript's IdentifierStart and IdentifierPart.
bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp < 0x80) {
    // Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z', so one range test covers both cases.
    if ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') return true;
    if (cp == '$' || cp == '_') return true;
    return !first && cp >= '0' && cp <= '9';
  }
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  // The zero-width non-joiner and joiner may continue a name but not start one.
  return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

// index_ is the start of the current token and next_ the position after the code point in cp_.
// Each pass must add a token, which moves index_ on, or return an error.
Result<std::vector<Token>, PatternError> Tokenizer::run() {
  const std::size_t n = input_.size();
  while (index_ < n) {
    seek(index_);
    if (cp_ == '*') {
      add_default(TokenType::kAsterisk);
      continue;
    }
    if (cp_ == '+' || cp_ == '?') {
      add_default(TokenType::kOtherModifier);
      continue;
    }
    if (cp_ == '\\') {
      if (next_ == n) {
        if (!error(next_, index_)) return pattern_error("pattern ends with a lone backslash");
        continue;
      }
      // The value leaves out the backslash, so "\*" yields an escaped character "*" that can't be
      // mistaken for a wildcard.
      const std::size_t escaped = next_;
      advance();
      add(TokenType::kEscapedChar, next_, escaped, next_ - escaped);
      continue;
    }
    if (cp_ == '{') {
      add_default(TokenType::kOpen);
      continue;
    }
    if (cp_ == '}') {
      add_default(TokenType::kClose);
      continue;
    }
    if (cp_ == ':') {
      // seek also moves next_ past the code point that ends the name, so the end is tracked in
      // pos. For ":id/" pos stops at 3 while next_ is 4, and the value is the two bytes from 1.
      std::size_t pos = next_;
      const std::size_t start = pos;
      while (pos < n) {
        seek(pos);
        if (!is_valid_name_code_point(cp_, pos == start)) break;
        pos = next_;
      }
      // Under the lenient policy only the ':' becomes an invalid character, and scanning resumes
      // right after it.
      if (pos <= start) {
        if (!error(start, index_)) return pattern_error("':' without a group name");
        continue;
      }
      add(TokenType::kName, pos, start, pos - start);
      continue;
    }
    if (cp_ == '(') {
      if (!regexp()) return pattern_error("malformed regular-expression group");
      continue;
    }
    add_default(TokenType::kChar);
  }
  add(TokenType::kEnd, index_, index_, 0);
  return std::move(tokens_);
}

void Tokenizer::seek(std::size_t i) {
  next_ = i;
  advance();
}

void Tokenizer::advance() { cp_ = decode_at(input_, next_, next_); }

// The token records index_ as its position, so it must be built before index_ moves.
void Tokenizer::add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
  tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
  index_ = next_position;
}

void Tokenizer::add_default(TokenType type) { add(type, next_, index_, next_ - index_); }

// Returns false under the strict policy, leaving the caller to report the error; otherwise it adds
// an invalid-char token and lets the scan go on.
bool Tokenizer::error(std::size_t next_position, std::size_t value_position) {
  if (strict_) return false;
  add(TokenType::kInvalidChar, next_position, value_position, next_position - value_position);
  return true;
}

// Finds the ')' that balances the '(' at index_. Non-ASCII characters and a leading '?' are
// refused.
bool Tokenizer::regexp() {
  const std::size_t n = input_.size();
  int depth = 1;
  std::size_t pos = next_;
  const std::size_t start = pos;
  bool failed = false;
  while (pos < n) {
    seek(pos);
    if (cp_ >= 0x80 || (pos == start && cp_ == '?')) {
      failed = true;
      break;
    }
    if (cp_ == '\\') {
      if (pos == n - 1) {
        failed = true;
        break;
      }
      // Skips the escaped character, so the "\)" in "(a\)b)" does not close the group.
      advance();
      if (cp_ >= 0x80) {
        failed = true;
        break;
      }
      pos = next_;
      continue;
    }
    if (cp_ == ')') {
      if (--depth == 0) {
        pos = next_;
        break;
      }
    } else if (cp_ == '(') {
      ++depth;
      if (pos == n - 1) {
        failed = true;
        break;
      }
      // Peeks one character ahead: a nested '(' must be followed by '?', so "(a(?:b))" passes and
      // "(a(b))" fails. next_ is then put back so that the '?' is scanned in its turn.
      const std::size_t temporary = next_;
      advance();
      if (cp_ != '?') {
        failed = true;
        break;
      }
      next_ = temporary;
    }
    pos = next_;
  }
  // pos is past the closing ')', hence the -1: "(\d+)" has start 1 and pos 5, giving the 3 bytes
  // "\d+". An empty "()" gives 0 and is refused.
  if (failed || depth != 0 || pos - start - 1 == 0) return error(start, index_);
  add(TokenType::kRegexp, pos, start, pos - start - 1);
  return true;
}

}  // namespace tessivo::url::detail
