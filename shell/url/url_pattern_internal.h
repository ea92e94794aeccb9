// Declarations shared by the URL Pattern files, each of which holds one
// section of the URL Pattern standard:
//
//   url_pattern_tokenizer.cpp    §2.1.2 Tokenizing
//   url_pattern_parts.cpp        §2.1.5 Parsing, §2.3 Converting part lists to pattern strings
//   url_pattern_matcher.cpp      §2.2 Converting part lists to regular expressions
//   url_pattern_component.cpp    §1.5 Internals, §3.1 Encoding callbacks
//   url_pattern_constructor.cpp  §1.6 Constructor string parsing
//   url_pattern_init.cpp         §3.2 URLPatternInit processing
//   url_pattern.cpp              §1.2 The URLPattern class, §1.4 High-level operations
//
// Internal to the address library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"
#include "shell/url/url_pattern.h"

// Everything in the detail namespace below had internal linkage before the
// pattern code was split into files. Hidden visibility keeps it that way as
// far as a shared module built from this library is concerned: none of it is
// exported, calls from one file to another go straight to the function
// instead of through the PLT, and the compiler stays free to inline a
// class's small members into the file that defines them.
#pragma GCC visibility push(hidden)

namespace tessivo::url::detail {

inline Unexpected<PatternError> pattern_error(std::string reason) {
  return Unexpected(PatternError{std::move(reason), false});
}

// ---------------------------------------------------------------------------
// Code points. The pattern text is UTF-8; positions are byte offsets, which
// give the same substrings as the standard's code point positions.

inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& next) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  char32_t cp = c;
  if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0x80) {
    next = i + 1;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    next = i + 1;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      next = i + 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  next = i + len;
  return cp;
}

// ECMAScript's IdentifierStart and IdentifierPart.
bool is_valid_name_code_point(char32_t cp, bool first);

// ---------------------------------------------------------------------------
// Tokens: URL Pattern standard, §2.1.1 Tokens. The tokenizer (§2.1.2
// Tokenizing) is in url_pattern_tokenizer.cpp.

enum class TokenType : std::uint8_t {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;       // where the token starts in the input
  std::string_view value;  // a view into the input
};

class Tokenizer {
 public:
  Tokenizer(std::string_view input, bool strict) : input_(input), strict_(strict) {}

  Result<std::vector<Token>, PatternError> run();

 private:
  void seek(std::size_t i);
  void advance();

  void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length);
  void add_default(TokenType type);

  // A tokenizing error: fatal under the strict policy, an invalid-char
  // token under the lenient one. Returns false when fatal.
  bool error(std::size_t next_position, std::size_t value_position);

  // A "(...)" group; false only when the error is fatal.
  bool regexp();

  std::string_view input_;
  bool strict_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_ = 0;
  char32_t cp_ = 0;
};

// ---------------------------------------------------------------------------
// Parts and options: URL Pattern standard, §2.1.3 Parts and §2.1.4 Options.
// The parser (§2.1.5 Parsing) and the way back to a pattern string (§2.3
// Converting part lists to pattern strings) are in url_pattern_parts.cpp.

enum class PartType : std::uint8_t { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier : std::uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  char delimiter = 0;  // 0: none
  char prefix = 0;     // 0: none
  bool ignore_case = false;
};

inline constexpr Options kDefaultOptions{};
inline constexpr Options kHostnameOptions{'.', 0, false};
inline constexpr Options kPathnameOptions{'/', '/', false};

// An encoding callback: canonicalises a piece of fixed text, or fails.
using Encoder = std::optional<std::string> (*)(std::string_view);

class PatternParser {
 public:
  PatternParser(const Options& options, Encoder encoder);

  Result<std::vector<Part>, PatternError> parse(std::string_view input);

 private:
  const Token* try_consume(TokenType type);
  const Token* try_consume_modifier();
  const Token* try_consume_regexp_or_wildcard(const Token* name_token);
  std::string consume_text();
  bool encode(std::string_view text, std::string& out);
  bool flush_pending();
  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token);

  Options options_;
  Encoder encoder_;
  std::string segment_wildcard_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  PatternError error_;
};

// The standard's "escape a pattern string": a backslash before every
// character that has a meaning in a pattern string.
std::string escape_pattern_string(std::string_view in);

// The standard's "generate a pattern string": a part list written out as the
// normalised pattern text that the URLPattern attributes report.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// ---------------------------------------------------------------------------
// The matching machine: what the URL Pattern standard's §2.2 Converting part
// lists to regular expressions would build, as a small program instead. Its
// code is in url_pattern_matcher.cpp; the few parts that every match runs
// are inline here.

struct Inst {
  enum Op : std::uint8_t { kLit, kNotDelim, kAny, kSplit, kJmp, kSave, kMatch };
  Op op;
  char delim = 0;          // kNotDelim: the delimiter (0: none)
  std::uint32_t x = 0;     // kLit: offset in the literal pool; kSplit/kJmp: preferred target; kSave: slot
  std::uint32_t y = 0;     // kLit: length; kSplit: other target
};

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca | 0x20);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb | 0x20);
    if (ca != cb) return false;
  }
  return true;
}

// See url_pattern_testing.h.
extern std::atomic<std::size_t> g_lockstep_threshold;

class Program {
 public:
  // Builds the program for a part list without custom regexp parts.
  Program(const std::vector<Part>& parts, const Options& options);

  // Runs the whole-string match; fills `slots` (two per capture, -1 for
  // unset) when given. Backtracking with a visited set is the faster of the
  // two engines but needs a bit per (instruction, position); past a couple
  // of megabytes of that, the lock-step engine, whose memory does not grow
  // with the input, takes over. Both give the regular expression's result.
  bool run(std::string_view text, std::vector<int>* slots) const {
    if (code_.size() * (text.size() + 1) <= g_lockstep_threshold.load(std::memory_order_relaxed))
      return run_backtracking(text, slots);
    return run_lockstep(text, slots);
  }

 private:
  bool run_backtracking(std::string_view text, std::vector<int>* slots) const;
  bool run_lockstep(std::string_view text, std::vector<int>* slots) const;

  std::uint32_t pc() const;
  std::uint32_t emit(Inst i);
  void lit(std::string_view text);
  // Emits body with a greedy ?, * or + around it.
  template <class Body>
  void emit_quantified(Modifier m, Body body);

  std::vector<Inst> code_;
  std::string literals_;
  std::uint32_t captures_ = 0;
  bool ignore_case_;
};

// ---------------------------------------------------------------------------
// Components: URL Pattern standard, §1.5 Internals (compiling a component)
// and §3.1 Encoding callbacks. The code is in url_pattern_component.cpp;
// testing a component, which a match does for each of its eight components,
// is inline here.

// A compiled component: its normalised pattern string, the names of its
// groups, and what its input is tested with.
struct Component {
  std::string pattern_string;
  std::vector<std::string> names;
  // The shape that lets matching skip the machine: kExact needs the input
  // to be `literal`; kPrefix needs it to start with `literal`.
  enum class Shape : std::uint8_t { kExact, kPrefix, kGeneral } shape = Shape::kGeneral;
  std::string literal;
  bool ignore_case = false;
  std::optional<Program> program;

  bool test(std::string_view input) const {
    switch (shape) {
      case Shape::kExact:
        return ignore_case ? equal_ignoring_ascii_case(input, literal) : input == literal;
      case Shape::kPrefix:
        // The wildcard is ".*", which stops at line terminators, but no
        // component this is given can hold one: the address parser drops
        // tabs and newlines, and every component's encode set (or the host
        // parser) turns other controls and all non-ASCII into escapes.
        if (input.size() < literal.size()) return false;
        return ignore_case ? equal_ignoring_ascii_case(input.substr(0, literal.size()), literal)
                           : input.substr(0, literal.size()) == literal;
      case Shape::kGeneral:
        break;
    }
    return program->run(input, nullptr);
  }

  std::optional<UrlPatternComponentResult> exec(std::string_view input) const {
    std::vector<int> slots;
    if (!program->run(input, &slots)) return std::nullopt;
    UrlPatternComponentResult r;
    r.input = input;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int b = slots[2 * i], e = slots[2 * i + 1];
      if (b < 0 || e < 0)
        r.groups.emplace_back(names[i], std::nullopt);
      else
        r.groups.emplace_back(names[i], std::string(input.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b))));
    }
    return r;
  }
};

// The standard's "compile a component": `input` parsed with `options`, its
// fixed text canonicalised through `encoder`. Regular-expression groups are
// refused as unsupported.
Result<Component, PatternError> compile_component(std::string_view input, Encoder encoder, const Options& options);

// The encoding callbacks. The username and password share one; the hostname
// has two, one for IPv6 addresses in brackets and one for everything else.
std::optional<std::string> encode_protocol(std::string_view value);
std::optional<std::string> encode_userinfo(std::string_view value);
std::optional<std::string> encode_hostname(std::string_view value);
std::optional<std::string> encode_ipv6_hostname(std::string_view value);
std::optional<std::string> encode_port(std::string_view value);
std::optional<std::string> encode_pathname(std::string_view value);
std::optional<std::string> encode_opaque_pathname(std::string_view value);
std::optional<std::string> encode_search(std::string_view value);
std::optional<std::string> encode_hash(std::string_view value);

// Whether the protocol component matches any of the special schemes, which
// decides how the rest of a pattern is read.
bool protocol_matches_special_scheme(const Component& protocol);

// ---------------------------------------------------------------------------
// Constructor strings: URL Pattern standard, §1.6 Constructor string
// parsing (url_pattern_constructor.cpp).

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  Result<UrlPatternInit, PatternError> parse();

 private:
  enum class State : std::uint8_t {
    kInit, kProtocol, kAuthority, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kDone,
  };

  std::optional<std::string>* slot(State s);
  void change_state(State next, std::size_t skip);
  void rewind();
  void rewind_and_set_state(State s);
  const Token& safe_token(std::size_t index) const;
  bool is_non_special_char(std::size_t index, char value) const;
  bool is_search_prefix() const;
  bool is_hash_prefix() const;
  std::string make_component_string() const;
  bool compute_protocol_matches_special_scheme();

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
  PatternError error_;
};

// ---------------------------------------------------------------------------
// Init dictionaries: URL Pattern standard, §3.2 URLPatternInit processing
// (url_pattern_init.cpp).

// Processes an init dictionary, for a pattern (`pattern` true) or for an
// address to match.
Result<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, bool pattern);

}  // namespace tessivo::url::detail

#pragma GCC visibility pop
