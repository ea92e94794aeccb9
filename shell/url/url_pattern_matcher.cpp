// URL Pattern standard, §2.2 Converting part lists to regular expressions,
// done here as a small compiled program instead of a regular expression.
//
// The standard turns each component's part list into an ECMAScript regular
// expression. Without custom regular-expression groups, every such
// expression is built from literal text, "[^d]+?" (a named group), ".*"
// (a wildcard), capturing and non-capturing groups and the ?, * and +
// quantifiers, so a small instruction set covers them, run by one of two
// engines that keep the expression's leftmost-first priority (and so its
// captured groups):
//   - backtracking with a visited set of (instruction, position) pairs: a
//     state that failed once fails again, since nothing refers back to an
//     earlier capture, so the time is linear in instructions x input;
//   - for inputs where that set would pass a couple of megabytes, a Pike
//     machine that runs all threads in lock step: the same time bound, and
//     memory independent of the input.
// Components of the common shapes (exact text, or text followed by "*")
// are matched without either.
//
// Supporting custom groups such as ":id(\\d+)" would need a real
// ECMAScript regular-expression engine with the "v" flag (character class
// set syntax, Unicode properties, lookaround, backreferences): std::regex has
// none of these and no linear-time bound, so such patterns are refused
// with PatternError::unsupported rather than matched differently from a
// browser.
#include "shell/url/url_pattern_internal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/url/url_pattern_testing.h"

namespace tessivo::url::detail {

namespace {

// One character of the subject, as the "u"/"v" flags see it: a whole code
// point. Returns its length in bytes.
std::size_t char_length(std::string_view s, std::size_t pos) {
  std::size_t next;
  decode_at(s, pos, next);
  return next - pos;
}

}  // namespace

// See url_pattern_testing.h.
std::atomic<std::size_t> g_lockstep_threshold{std::size_t{1} << 24};

void set_lockstep_threshold_for_testing(std::size_t bits) { g_lockstep_threshold.store(bits); }

Program::Program(const std::vector<Part>& parts, const Options& options) : ignore_case_(options.ignore_case) {
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      emit_quantified(part.modifier, [&] { lit(part.value); });
      continue;
    }
    const std::uint32_t slot = captures_++ * 2;
    // ECMAScript rejects an iteration of a quantified group that matches
    // the empty string once the quantifier's minimum is met, so a bare
    // ".*" under ?, * or + (after its first, required, iteration) has to
    // take at least one character: "(.*)?" is "(.+)?" in effect.
    auto inner_with = [&](bool non_empty) {
      if (part.type == PartType::kSegmentWildcard) {
        // [^d]+? : one character, then more only when needed.
        const std::uint32_t top = pc();
        emit({Inst::kNotDelim, options.delimiter});
        const std::uint32_t split = emit({Inst::kSplit});
        code_[split].x = pc();
        code_[split].y = top;
      } else {
        // .* (or .+): as many characters as possible.
        if (non_empty) emit({Inst::kAny});
        const std::uint32_t split = emit({Inst::kSplit});
        emit({Inst::kAny});
        emit({Inst::kJmp, 0, split});
        code_[split].x = split + 1;
        code_[split].y = pc();
      }
    };
    auto inner = [&] { inner_with(false); };
    auto save = [&](std::uint32_t s) { emit({Inst::kSave, 0, s}); };
    const bool plain = part.prefix.empty() && part.suffix.empty();
    if (plain && part.modifier == Modifier::kNone) {
      // (inner)
      save(slot);
      inner();
      save(slot + 1);
    } else if (plain && part.modifier == Modifier::kOptional) {
      // (inner)?
      emit_quantified(part.modifier, [&] {
        save(slot);
        inner_with(true);
        save(slot + 1);
      });
    } else if (plain) {
      // ((?:inner)*) or ((?:inner)+)
      save(slot);
      if (part.modifier == Modifier::kOneOrMore) inner();
      emit_quantified(Modifier::kZeroOrMore, [&] { inner_with(true); });
      save(slot + 1);
    } else if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
      // (?:prefix(inner)suffix) with the modifier
      emit_quantified(part.modifier, [&] {
        lit(part.prefix);
        save(slot);
        inner();
        save(slot + 1);
        lit(part.suffix);
      });
    } else {
      // (?:prefix((?:inner)(?:suffix prefix(?:inner))*)suffix), optional for '*'
      const Modifier outer = part.modifier == Modifier::kZeroOrMore ? Modifier::kOptional : Modifier::kNone;
      emit_quantified(outer, [&] {
        lit(part.prefix);
        save(slot);
        inner();
        emit_quantified(Modifier::kZeroOrMore, [&] {
          lit(part.suffix);
          lit(part.prefix);
          inner();
        });
        save(slot + 1);
        lit(part.suffix);
      });
    }
  }
  emit({Inst::kMatch});
}

bool Program::run_backtracking(std::string_view text, std::vector<int>* slots) const {
  const std::size_t n = text.size();
  const std::size_t width = n + 1;
  thread_local std::vector<std::uint64_t> visited;
  visited.assign((code_.size() * width + 63) / 64, 0);
  struct Job {
    std::uint32_t pc;
    std::int32_t pos;  // -1 - slot for a capture restore
    std::int32_t value;
  };
  thread_local std::vector<Job> stack;
  stack.clear();
  if (slots) slots->assign(captures_ * 2, -1);
  stack.push_back({0, 0, 0});
  while (!stack.empty()) {
    Job job = stack.back();
    stack.pop_back();
    if (job.pos < 0) {
      (*slots)[static_cast<std::size_t>(-1 - job.pos)] = job.value;
      continue;
    }
    std::uint32_t pc = job.pc;
    std::size_t pos = static_cast<std::size_t>(job.pos);
    for (;;) {
      const std::size_t bit = pc * width + pos;
      if (visited[bit / 64] & (std::uint64_t{1} << (bit % 64))) break;
      visited[bit / 64] |= std::uint64_t{1} << (bit % 64);
      const Inst& in = code_[pc];
      bool ok = true;
      switch (in.op) {
        case Inst::kLit: {
          const std::string_view l(literals_.data() + in.x, in.y);
          const std::string_view t = text.substr(pos, std::min<std::size_t>(in.y, n - pos));
          ok = ignore_case_ ? equal_ignoring_ascii_case(t, l) : t == l;
          if (ok) {
            pos += in.y;
            ++pc;
          }
          break;
        }
        case Inst::kNotDelim:
          ok = pos < n && (in.delim == 0 || text[pos] != in.delim);
          if (ok) {
            pos += char_length(text, pos);
            ++pc;
          }
          break;
        case Inst::kAny:
          // '.' stops at line terminators; canonical components hold
          // none (non-ASCII is percent-encoded), so '\n' and '\r' cover it.
          ok = pos < n && text[pos] != '\n' && text[pos] != '\r';
          if (ok) {
            pos += char_length(text, pos);
            ++pc;
          }
          break;
        case Inst::kSplit:
          stack.push_back({in.y, static_cast<std::int32_t>(pos), 0});
          pc = in.x;
          break;
        case Inst::kJmp:
          pc = in.x;
          break;
        case Inst::kSave:
          if (slots) {
            stack.push_back({0, -1 - static_cast<std::int32_t>(in.x), (*slots)[in.x]});
            (*slots)[in.x] = static_cast<int>(pos);
          }
          ++pc;
          break;
        case Inst::kMatch:
          if (pos == n) return true;
          ok = false;
          break;
      }
      if (!ok) break;
    }
  }
  return false;
}

// A Pike machine: every live thread advances one byte at a time, in
// priority order, so the first thread to reach the end is the one
// backtracking would have found. A literal of n bytes is n states, one per
// byte. Time is instructions x input length; memory is instructions x
// captures. Bytes rather than code points are fine here: every string
// matched is ASCII (components are canonical), and so is every literal.
bool Program::run_lockstep(std::string_view text, std::vector<int>* slots) const {
  const std::size_t n = text.size();
  const std::size_t width = slots ? captures_ * 2 : 0;
  struct Threads {
    std::vector<std::uint32_t> pc, offset;  // where each thread is, in priority order
    std::vector<int> caps;                  // `width` slots per thread
    void clear() {
      pc.clear();
      offset.clear();
      caps.clear();
    }
  };
  thread_local Threads current, next;
  thread_local std::vector<std::uint32_t> seen;  // generation per instruction, for the closure
  thread_local std::vector<int> scratch;
  struct Frame {
    std::uint32_t pc;
    std::int32_t restore_slot;  // >= 0: put restore_value back into that slot
    int restore_value;
  };
  thread_local std::vector<Frame> stack;
  seen.assign(code_.size(), 0);
  std::uint32_t generation = 0;

  // Adds the thread at `start` and everything it reaches without reading
  // a byte, higher priority first; `caps` are its captures so far.
  auto add = [&](Threads& list, std::uint32_t start, std::uint32_t offset, const int* caps, std::size_t pos) {
    if (offset > 0) {  // inside a literal: nothing to follow
      list.pc.push_back(start);
      list.offset.push_back(offset);
      list.caps.insert(list.caps.end(), caps, caps + width);
      return;
    }
    scratch.assign(caps, caps + width);
    stack.clear();
    stack.push_back({start, -1, 0});
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      if (f.restore_slot >= 0) {
        scratch[static_cast<std::size_t>(f.restore_slot)] = f.restore_value;
        continue;
      }
      std::uint32_t pc = f.pc;
      for (;;) {
        if (seen[pc] == generation) break;
        seen[pc] = generation;
        const Inst& in = code_[pc];
        if (in.op == Inst::kJmp) {
          pc = in.x;
        } else if (in.op == Inst::kSplit) {
          stack.push_back({in.y, -1, 0});
          pc = in.x;
        } else if (in.op == Inst::kSave) {
          if (width) {
            stack.push_back({0, static_cast<std::int32_t>(in.x), scratch[in.x]});
            scratch[in.x] = static_cast<int>(pos);
          }
          ++pc;
        } else {
          list.pc.push_back(pc);
          list.offset.push_back(0);
          list.caps.insert(list.caps.end(), scratch.begin(), scratch.end());
          break;
        }
      }
    }
  };

  current.clear();
  std::vector<int> initial(width, -1);
  ++generation;
  add(current, 0, 0, initial.data(), 0);
  for (std::size_t pos = 0;; ++pos) {
    if (current.pc.empty()) return false;
    next.clear();
    ++generation;
    for (std::size_t t = 0; t < current.pc.size(); ++t) {
      const Inst& in = code_[current.pc[t]];
      const int* caps = current.caps.data() + t * width;
      if (in.op == Inst::kMatch) {
        if (pos == n) {
          if (slots) slots->assign(caps, caps + width);
          return true;
        }
        continue;
      }
      if (pos == n) continue;
      const char c = text[pos];
      switch (in.op) {
        case Inst::kLit: {
          const std::uint32_t k = current.offset[t];
          char l = literals_[in.x + k];
          char d = c;
          if (ignore_case_) {
            if (l >= 'A' && l <= 'Z') l = static_cast<char>(l | 0x20);
            if (d >= 'A' && d <= 'Z') d = static_cast<char>(d | 0x20);
          }
          if (l != d) break;
          if (k + 1 < in.y)
            add(next, current.pc[t], k + 1, caps, pos + 1);
          else
            add(next, current.pc[t] + 1, 0, caps, pos + 1);
          break;
        }
        case Inst::kNotDelim:
          if (in.delim == 0 || c != in.delim) add(next, current.pc[t] + 1, 0, caps, pos + 1);
          break;
        case Inst::kAny:
          if (c != '\n' && c != '\r') add(next, current.pc[t] + 1, 0, caps, pos + 1);
          break;
        default:
          break;
      }
    }
    if (pos == n) return false;
    std::swap(current, next);
  }
}

std::uint32_t Program::pc() const { return static_cast<std::uint32_t>(code_.size()); }

std::uint32_t Program::emit(Inst i) {
  code_.push_back(i);
  return pc() - 1;
}

void Program::lit(std::string_view text) {
  if (text.empty()) return;
  Inst i{Inst::kLit};
  i.x = static_cast<std::uint32_t>(literals_.size());
  i.y = static_cast<std::uint32_t>(text.size());
  literals_.append(text);
  emit(i);
}

template <class Body>
void Program::emit_quantified(Modifier m, Body body) {
  switch (m) {
    case Modifier::kNone:
      body();
      break;
    case Modifier::kOptional: {
      const std::uint32_t split = emit({Inst::kSplit});
      code_[split].x = pc();
      body();
      code_[split].y = pc();
      break;
    }
    case Modifier::kZeroOrMore: {
      const std::uint32_t split = emit({Inst::kSplit});
      code_[split].x = pc();
      body();
      emit({Inst::kJmp, 0, split});
      code_[split].y = pc();
      break;
    }
    case Modifier::kOneOrMore: {
      const std::uint32_t top = pc();
      body();
      const std::uint32_t split = emit({Inst::kSplit});
      code_[split].x = top;
      code_[split].y = pc();
      break;
    }
  }
}

}  // namespace tessivo::url::detail
