// URL Pattern standard, §2.1.5 Parsing (a pattern string into a part list),
// and the way back, §2.3 Converting part lists to pattern strings.
//
// The two directions share a file because the normalised pattern strings
// that the URLPattern attributes report are written from the part list and
// are meant to parse back to it, so the writer's grouping and escaping
// follow what the parser accepts. The standard's two escapers (§2.2's for
// regular expressions and §2.3's for pattern strings) are here too, as these
// are their main users.
#include "shell/url/url_pattern_internal.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::url {

namespace {

// `in` with a backslash before each of `special`.
std::string backslash_before(std::string_view in, std::string_view special) {
  // Working byte by byte leaves multi-byte characters intact as long as `special` holds only
  // ASCII, as both callers' sets do.
  std::string out;
  for (char c : in) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string escape_regexp_string(std::string_view in) { return backslash_before(in, ".+*?^${}()[]|/\\"); }

namespace detail {

namespace {

// Tells automatic group names from written ones: a name token can't start with an ASCII digit,
// while add_part numbers unnamed groups "0", "1" and so on.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// With delimiter '/' this gives "[^\/]+?"; with no delimiter (0) it gives "[^]+?", which in
// ECMAScript matches one or more of any character.
std::string segment_wildcard_regexp(const Options& options) {
  std::string out = "[^";
  if (options.delimiter) out += escape_regexp_string(std::string(1, options.delimiter));
  out += "]+?";
  return out;
}

constexpr std::string_view kFullWildcardRegexp = ".*";

}  // namespace

std::string escape_pattern_string(std::string_view in) { return backslash_before(in, "+*?:{}()\\"); }

// The segment wildcard's text is built once because add_part compares each group's expression with
// it.
PatternParser::PatternParser(const Options& options, Encoder encoder)
    : options_(options), encoder_(encoder), segment_wildcard_(segment_wildcard_regexp(options)) {}

// Consumes the tokens left to right, gathering plain text in pending_ until a group or the end
// forces it out as one part. index_ and parts_ are not reset here, so a parser object serves for a
// single parse.
Result<std::vector<Part>, PatternError> PatternParser::parse(std::string_view input) {
  auto tokens = Tokenizer(input, true).run();
  if (!tokens) return Unexpected(tokens.error());
  tokens_ = std::move(*tokens);
  while (index_ < tokens_.size()) {
    // The order of these three attempts matters: a character directly before a group may be that
    // group's prefix, so it is taken first and sorted out once it is known whether a group
    // follows.
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? std::string(char_token->value) : std::string();
      // Only the component's own prefix character binds to a group outside braces. With prefix
      // '/', "/:id" is one part with prefix "/", while "a:id" is the text "a" followed by a part
      // without prefix.
      if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options_.prefix)) {
        pending_ += prefix;
        prefix.clear();
      }
      if (!flush_pending()) return Unexpected(error_);
      const Token* modifier = try_consume_modifier();
      if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return Unexpected(error_);
      continue;
    }
    // The character token was already consumed above, so it has to be kept here or it would vanish
    // from the pattern.
    const Token* fixed = char_token;
    if (!fixed) fixed = try_consume(TokenType::kEscapedChar);
    if (fixed) {
      pending_ += fixed->value;
      continue;
    }
    // Inside braces any text may be prefix or suffix, but there is room for one group only:
    // "{a:b:c}" and a nested "{" both fail at the check for the closing brace.
    if (try_consume(TokenType::kOpen)) {
      const std::string prefix = consume_text();
      name_token = try_consume(TokenType::kName);
      regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      const std::string suffix = consume_text();
      if (!try_consume(TokenType::kClose)) return pattern_error("unclosed '{' group");
      const Token* modifier = try_consume_modifier();
      if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) return Unexpected(error_);
      continue;
    }
    // Only the end token is legal here. A modifier with nothing to apply to, as in "a+", or a
    // stray "}" is an error. Flushing first turns the pattern's trailing text into its last part.
    if (!flush_pending()) return Unexpected(error_);
    if (!try_consume(TokenType::kEnd)) return pattern_error("unexpected '" + std::string(tokens_[index_].value) + "' in pattern");
  }
  return std::move(parts_);
}

// On a mismatch nothing is consumed, so callers can try one type after another. The pointer goes
// into tokens_, which must not change while it is in use.
const Token* PatternParser::try_consume(TokenType type) {
  if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
  return &tokens_[index_++];
}

// "*" has a token type of its own because it can also be a wildcard, so both types are tried.
const Token* PatternParser::try_consume_modifier() {
  if (const Token* t = try_consume(TokenType::kOtherModifier)) return t;
  return try_consume(TokenType::kAsterisk);
}

// After a name, an asterisk is left alone for try_consume_modifier: ":id*" is a repeated group,
// whereas a "*" with no name before it is a wildcard. In "**" the first is the wildcard and the
// second its modifier.
const Token* PatternParser::try_consume_regexp_or_wildcard(const Token* name_token) {
  const Token* t = try_consume(TokenType::kRegexp);
  if (!name_token && !t) t = try_consume(TokenType::kAsterisk);
  return t;
}

std::string PatternParser::consume_text() {
  std::string out;
  for (;;) {
    const Token* t = try_consume(TokenType::kChar);
    if (!t) t = try_consume(TokenType::kEscapedChar);
    if (!t) break;
    out += t->value;
  }
  return out;
}

// Returns false with error_ set when the encoder refuses the text; callers then return error_.
// Empty text never reaches the encoder.
bool PatternParser::encode(std::string_view text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  auto r = encoder_(text);
  if (!r) {
    // Appended piece by piece: GCC 12 at -O3 takes "…" + std::string for an
    // overlapping copy (-Wrestrict) that cannot happen.
    std::string message = "\"";
    message.append(text).append("\" is not valid in this component");
    error_ = PatternError{std::move(message), false};
    return false;
  }
  out = std::move(*r);
  return true;
}

// Encodes the gathered text as a whole, so "a{b}c" yields the single part "abc". It has to run
// before a later part is appended, or the parts would be out of order.
bool PatternParser::flush_pending() {
  if (pending_.empty()) return true;
  Part part{PartType::kFixedText, {}, Modifier::kNone, {}, {}, {}};
  if (!encode(pending_, part.value)) return false;
  pending_.clear();
  parts_.push_back(std::move(part));
  return true;
}

bool PatternParser::add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                             const std::string& suffix, const Token* modifier_token) {
  Modifier modifier = Modifier::kNone;
  if (modifier_token) {
    if (modifier_token->value == "?") modifier = Modifier::kOptional;
    else if (modifier_token->value == "*") modifier = Modifier::kZeroOrMore;
    else if (modifier_token->value == "+") modifier = Modifier::kOneOrMore;
  }
  if (!name_token && !regexp_or_wildcard && modifier == Modifier::kNone) {
    // A "{foo}" group: plain text, joined to the text around it.
    pending_ += prefix;
    // The suffix is empty in this case: with no group between them, the first consume_text took
    // all the text.
    return true;
  }
  if (!flush_pending()) return false;
  // The pending text is already flushed, so an empty "{}?" adds no part of its own but still
  // separates the text on either side.
  if (!name_token && !regexp_or_wildcard) {
    // A "{foo}?" group: text with a modifier stands alone.
    if (prefix.empty()) return true;
    Part part{PartType::kFixedText, {}, modifier, {}, {}, {}};
    if (!encode(prefix, part.value)) return false;
    parts_.push_back(std::move(part));
    return true;
  }
  // A written expression equal to a built-in one gets the built-in type: "(.*)" becomes a full
  // wildcard just like "*". The type then says it all, so the value is cleared.
  std::string regexp_value;
  if (!regexp_or_wildcard) regexp_value = segment_wildcard_;
  else if (regexp_or_wildcard->type == TokenType::kAsterisk) regexp_value = kFullWildcardRegexp;
  else regexp_value = regexp_or_wildcard->value;
  PartType type = PartType::kRegexp;
  if (regexp_value == segment_wildcard_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token) {
    name = name_token->value;
  } else {
    name = std::to_string(next_numeric_name_++);
  }
  // Fixed-text parts have an empty name and groups never do, so only groups can clash.
  for (const Part& p : parts_)
    if (p.name == name) {
      error_ = PatternError{"duplicate group name \"" + name + "\"", false};
      return false;
    }
  Part part{type, std::move(regexp_value), modifier, std::move(name), {}, {}};
  if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
  parts_.push_back(std::move(part));
  return true;
}

namespace {

const char* modifier_string(Modifier m) {
  switch (m) {
    case Modifier::kZeroOrMore: return "*";
    case Modifier::kOptional: return "?";
    case Modifier::kOneOrMore: return "+";
    case Modifier::kNone: break;
  }
  return "";
}

// Asks whether `s` would prolong a name written just before it, hence the rule for later
// characters, which also lets digits through.
bool name_code_point_at_start(std::string_view s) {
  if (s.empty()) return false;
  std::size_t next;
  return is_valid_name_code_point(decode_at(s, 0, next), false);
}

}  // namespace

// Writes each part in its shortest form and adds braces or a backslash where the parser would
// otherwise read the neighbouring text differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      continue;
    }
    // Reading name[0] relies on every part that is not fixed text having a non-empty name, as
    // add_part ensures.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    const bool prefix_is_delimiter = part.prefix.size() == 1 && part.prefix[0] == options.prefix;
    // A suffix, or a prefix other than the component's prefix character, can only be expressed
    // inside braces.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_delimiter);
    // A bare name swallows what follows it. ":id" before the text "2" would read back as the name
    // "id2", so it becomes "{:id}2"; an unnamed group after it would be taken as the name's own
    // expression or modifier.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard && part.modifier == Modifier::kNone &&
        next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText)
        needs_grouping = name_code_point_at_start(next->value);
      else
        needs_grouping = is_ascii_digit(next->name[0]);
    }
    // Text ending in the prefix character would lend it to this group: the parts "/" and ":id"
    // must be written "/{:id}", since "/:id" parses as one part with prefix "/".
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::kFixedText &&
        !previous->value.empty() && options.prefix && previous->value.back() == options.prefix)
      needs_grouping = true;
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no shorthand, so its expression is spelled out; add_part
      // recognises it and restores the type.
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // "*" is usable only where it can't pass for a modifier. After a name, or straight after a
      // group with no modifier, it would be one, so "(.*)" is written instead.
      if (!custom_name && (!previous || previous->type == PartType::kFixedText || previous->modifier != Modifier::kNone ||
                           needs_grouping || !part.prefix.empty()))
        result += "*";
      else
        result += "(" + std::string(kFullWildcardRegexp) + ")";
    }
    // The backslash ends the name: name "id" with suffix "s" is written "{:id\s}", as "{:ids}"
    // would name the group "ids".
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        name_code_point_at_start(part.suffix))
      result += "\\";
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace detail

}  // namespace tessivo::url
