// URL Pattern standard, §1.6 Constructor string parsing.
//
// A constructor string such as "https://*.example.com/:id" is split into
// the init dictionary's components here, and each component is then compiled
// as if it had come from a dictionary: the two ways of writing a pattern
// share everything after this point. The split is done on tokens rather
// than characters so that pattern syntax (a ":name" group in a hostname,
// say) is never mistaken for a separator.
#include "shell/url/url_pattern_internal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace tessivo::url::detail {

// Splits a constructor string with a state machine that walks the token list. token_index_ is the
// cursor and component_start_ marks where the current component began; change_state stores the
// text between them and moves on, while rewind sends the cursor back so that tokens already
// scanned are read again in another state. Both zero token_increment_, so the step that ends a
// pass does not skip the token just selected. The cursor, depths and state are not reset here and
// result_ is moved out at the end, so an object serves one parse.
Result<UrlPatternInit, PatternError> ConstructorStringParser::parse() {
  auto tokens = Tokenizer(input_, false).run();
  if (!tokens) return Unexpected(tokens.error());
  tokens_ = std::move(*tokens);
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    // Tested before the group check, so that an unclosed group cannot carry the walk past the end
    // token with its last component unstored.
    if (tokens_[token_index_].type == TokenType::kEnd) {
      // No ':' ended a protocol, so the string is relative and is read again from its first token.
      // "?q=1#x" drops the '?', and the rescan in kSearch still finds the '#', giving search "q=1"
      // and hash "x".
      if (state_ == State::kInit) {
        rewind();
        if (is_hash_prefix())
          change_state(State::kHash, 1);
        else if (is_search_prefix())
          change_state(State::kSearch, 1);
        else
          change_state(State::kPathname, 0);
        token_index_ += token_increment_;
        continue;
      }
      // The lookahead met no '@', '/', '?' or '#', so the rest is a host with perhaps a port,
      // which the rescan in kHostname separates.
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::kDone, 0);
      break;
    }
    if (tokens_[token_index_].type == TokenType::kOpen) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      // A closing token goes on to the switch, where its type keeps it from passing as a
      // separator; everything else inside a group is skipped.
      if (tokens_[token_index_].type == TokenType::kClose) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::kInit:
        if (is_non_special_char(token_index_, ':')) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_non_special_char(token_index_, ':')) {
          // Must run before change_state moves component_start_, since it compiles the text from
          // there to the ':'. False means that the protocol failed to compile, not that it matches
          // no special scheme.
          if (!compute_protocol_matches_special_scheme()) return Unexpected(error_);
          State next = State::kPathname;
          std::size_t skip = 1;
          if (is_non_special_char(token_index_ + 1, '/') && is_non_special_char(token_index_ + 2, '/')) {
            next = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        // This state only looks ahead: whichever separator comes first tells whether the text
        // already passed starts with a username or is the hostname, and the rewind reads it again
        // as that.
        if (is_non_special_char(token_index_, '@'))
          rewind_and_set_state(State::kUsername);
        else if (is_non_special_char(token_index_, '/') || is_search_prefix() || is_hash_prefix())
          rewind_and_set_state(State::kHostname);
        break;
      case State::kUsername:
        if (is_non_special_char(token_index_, ':'))
          change_state(State::kPassword, 1);
        else if (is_non_special_char(token_index_, '@'))
          change_state(State::kHostname, 1);
        break;
      case State::kPassword:
        if (is_non_special_char(token_index_, '@')) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // Colons inside brackets belong to an IPv6 address. In "[::1]:80" the depth is 1 at the
        // first two colons and 0 again at the third, which starts the port.
        if (is_non_special_char(token_index_, '['))
          ++ipv6_bracket_depth_;
        else if (is_non_special_char(token_index_, ']'))
          --ipv6_bracket_depth_;
        else if (is_non_special_char(token_index_, ':') && ipv6_bracket_depth_ == 0)
          change_state(State::kPort, 1);
        else if (is_non_special_char(token_index_, '/'))
          change_state(State::kPathname, 0);
        else if (is_search_prefix())
          change_state(State::kSearch, 1);
        else if (is_hash_prefix())
          change_state(State::kHash, 1);
        break;
      case State::kPort:
        if (is_non_special_char(token_index_, '/'))
          change_state(State::kPathname, 0);
        else if (is_search_prefix())
          change_state(State::kSearch, 1);
        else if (is_hash_prefix())
          change_state(State::kHash, 1);
        break;
      case State::kPathname:
        if (is_search_prefix())
          change_state(State::kSearch, 1);
        else if (is_hash_prefix())
          change_state(State::kHash, 1);
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    token_index_ += token_increment_;
  }
  // A hostname written without a port fixes the port as empty instead of leaving it unset.
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

// Null for kInit, kAuthority and kDone, which have no text of their own to store.
std::optional<std::string>* ConstructorStringParser::slot(State s) {
  switch (s) {
    case State::kProtocol: return &result_.protocol;
    case State::kUsername: return &result_.username;
    case State::kPassword: return &result_.password;
    case State::kHostname: return &result_.hostname;
    case State::kPort: return &result_.port;
    case State::kPathname: return &result_.pathname;
    case State::kSearch: return &result_.search;
    case State::kHash: return &result_.hash;
    default: return nullptr;
  }
}

void ConstructorStringParser::change_state(State next, std::size_t skip) {
  // The old state's text has to be taken first, while component_start_ and token_index_ still
  // enclose it.
  if (auto* s = slot(state_)) *s = make_component_string();
  if (state_ != State::kInit && next != State::kDone) {
    const bool before_host = state_ == State::kProtocol || state_ == State::kAuthority ||
                             state_ == State::kUsername || state_ == State::kPassword;
    const bool before_path = before_host || state_ == State::kHostname || state_ == State::kPort;
    if (before_host && (next == State::kPort || next == State::kPathname || next == State::kSearch || next == State::kHash) &&
        !result_.hostname)
      result_.hostname = "";
    if (before_path && (next == State::kSearch || next == State::kHash) && !result_.pathname)
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    if ((before_path || state_ == State::kPathname) && next == State::kHash && !result_.search) result_.search = "";
  }
  state_ = next;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

void ConstructorStringParser::rewind() {
  token_index_ = component_start_;
  token_increment_ = 0;
}

void ConstructorStringParser::rewind_and_set_state(State s) {
  rewind();
  state_ = s;
}

// Lookahead such as token_index_ + 2 may run off the list; it then sees the last token again.
const Token& ConstructorStringParser::safe_token(std::size_t index) const {
  if (index < tokens_.size()) return tokens_[index];
  return tokens_.back();
}

bool ConstructorStringParser::is_non_special_char(std::size_t index, char value) const {
  const Token& t = safe_token(index);
  if (t.value.size() != 1 || t.value[0] != value) return false;
  return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar || t.type == TokenType::kInvalidChar;
}

bool ConstructorStringParser::is_search_prefix() const {
  if (is_non_special_char(token_index_, '?')) return true;
  // A '?' can also arrive as a modifier token. After a name, regexp, closing brace or asterisk it
  // really is one, as in "/:id?"; after anything else it has nothing to modify and starts the
  // search, so "/a?b" splits after "/a".
  if (tokens_[token_index_].value != "?") return false;
  if (token_index_ == 0) return true;
  const Token& previous = safe_token(token_index_ - 1);
  return previous.type != TokenType::kName && previous.type != TokenType::kRegexp &&
         previous.type != TokenType::kClose && previous.type != TokenType::kAsterisk;
}

bool ConstructorStringParser::is_hash_prefix() const { return is_non_special_char(token_index_, '#'); }

std::string ConstructorStringParser::make_component_string() const {
  const std::size_t start = safe_token(component_start_).index;
  // The end is exclusive, as the token at the cursor is the separator or the end token. The text
  // is cut from the raw input, so escapes and braces survive for the later compile.
  const std::size_t end = tokens_[token_index_].index;
  return std::string(input_.substr(start, end - start));
}

bool ConstructorStringParser::compute_protocol_matches_special_scheme() {
  auto protocol = compile_component(make_component_string(), encode_protocol, kDefaultOptions);
  if (!protocol) {
    error_ = protocol.error();
    return false;
  }
  protocol_matches_special_scheme_ = protocol_matches_special_scheme(*protocol);
  return true;
}

}  // namespace tessivo::url::detail
