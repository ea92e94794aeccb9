// Label globs. The pattern is split at its '*'s: the first piece must match
// at the start, the last at the end, and each piece between is taken at its
// leftmost place after the one before. Leftmost is always safe, since a
// '*' on either side absorbs whatever is skipped, so nothing is ever retried
// and the time is bounded by label length times pattern length.
#include "shell/url/glob.h"

#include <cstddef>

namespace tessivo::url {

namespace {

constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// Bytes in the UTF-8 sequence that starts with `lead`; a stray byte counts
// as one character of its own.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Matches the star-free `piece` at label[pos..]; returns where it ends.
std::size_t match_forward(std::string_view piece, std::string_view label, std::size_t pos) {
  for (const char p : piece) {
    if (pos >= label.size()) return kNoMatch;
    if (p == '?') {
      pos += sequence_length(static_cast<unsigned char>(label[pos]));
      if (pos > label.size()) return kNoMatch;
    } else if (label[pos++] != p) {
      return kNoMatch;
    }
  }
  return pos;
}

// Matches the star-free `piece` so that it ends exactly at label's end and
// starts no earlier than `floor`; returns where it starts.
std::size_t match_backward(std::string_view piece, std::string_view label, std::size_t floor) {
  std::size_t pos = label.size();
  for (std::size_t i = piece.size(); i-- > 0;) {
    if (pos <= floor) return kNoMatch;
    if (piece[i] == '?') {
      // Step back over continuation bytes to the start of the character.
      --pos;
      while (pos > floor && (static_cast<unsigned char>(label[pos]) & 0xC0) == 0x80) --pos;
    } else if (label[--pos] != piece[i]) {
      return kNoMatch;
    }
  }
  return pos;
}

}  // namespace

Glob::Glob(std::string pattern) : pattern_(std::move(pattern)) {}

bool Glob::matches(std::string_view label) const {
  const std::string_view pattern = pattern_;
  const auto first_star = pattern.find('*');
  if (first_star == std::string_view::npos) return match_forward(pattern, label, 0) == label.size();

  std::size_t pos = match_forward(pattern.substr(0, first_star), label, 0);
  if (pos == kNoMatch) return false;
  const auto last_star = pattern.rfind('*');
  const std::size_t limit = match_backward(pattern.substr(last_star + 1), label, pos);
  if (limit == kNoMatch) return false;
  const std::string_view middle = label.substr(0, limit);

  // The pieces between the first and last '*', each at its leftmost place.
  std::size_t start = first_star + 1;
  while (start < last_star) {
    const auto end = pattern.find('*', start);
    const auto piece = pattern.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    std::size_t found = kNoMatch;
    for (std::size_t at = pos; at < middle.size(); at += sequence_length(static_cast<unsigned char>(middle[at]))) {
      found = match_forward(piece, middle, at);
      if (found != kNoMatch) break;
    }
    if (found == kNoMatch) return false;
    pos = found;
  }
  return true;
}

}  // namespace tessivo::url
