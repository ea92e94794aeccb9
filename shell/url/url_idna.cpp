// URL Standard, §3.3 IDNA: domain to ASCII, through ICU's UTS #46 processor.
//
// Only domains that are not plain ASCII come this far: the host parser
// lower-cases every ASCII domain itself (see ascii_domain in url_host.cpp),
// which keeps ICU off the path of nearly every address the program parses.
#include "shell/url/url_internal.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::url::detail {

namespace {

// ICU's UTS #46 processor with the options the URL standard names for
// domain to ASCII. ICU has no switch for CheckHyphens or VerifyDnsLength:
// it always reports those problems, and we ignore them below (both are
// false in the standard); UseSTD3ASCIIRules false is ICU's default, and
// Transitional_Processing false is the two NONTRANSITIONAL flags.
class Idna {
 public:
  Idna() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Idna() {
    if (idna_) uidna_close(idna_);
  }
  Idna(const Idna&) = delete;
  Idna& operator=(const Idna&) = delete;

  // ToASCII; false on failure. `out` is replaced.
  bool to_ascii(std::string_view domain, std::string& out) const {
    if (!idna_) return false;
    if (domain.size() <= kChunk) return run(domain, out);
    return to_ascii_in_chunks(domain, out);
  }

 private:
  // ICU rewrites its whole output buffer for every label it converts, which
  // makes one call quadratic in the number of labels (a megabyte of short
  // IDN labels takes seconds). Long domains are therefore converted a few
  // kilobytes of whole labels at a time. Labels are independent under
  // UTS #46 except for one rule: in a domain with any right-to-left label,
  // every label must satisfy the Bidi rule. Two extra calls per chunk
  // recover that: the chunk with a label "1" appended fails only if the
  // chunk has a right-to-left label (a leading digit breaks the Bidi rule
  // only in such a domain), and the chunk with a Hebrew label appended
  // fails only if one of its labels breaks the Bidi rule.
  static constexpr std::size_t kChunk = 2048;

  bool to_ascii_in_chunks(std::string_view domain, std::string& out) const {
    std::vector<std::string_view> chunks;
    std::size_t start = 0;
    while (start < domain.size()) {
      // Whole labels while the chunk stays within kChunk, and always at
      // least one; the dots between chunks are left out and put back when
      // joining. An empty label never starts a chunk, so a trailing dot
      // stays with the last one.
      std::size_t end = domain.find('.', start);
      if (end == std::string_view::npos) end = domain.size();
      while (end < domain.size()) {
        std::size_t next = domain.find('.', end + 1);
        if (next == std::string_view::npos) next = domain.size();
        if (next - start > kChunk && next > end + 1) break;
        end = next;
      }
      chunks.push_back(domain.substr(start, end - start));
      start = end + 1;
    }
    out.clear();
    std::string piece, probe;
    bool bidi_domain = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (!run(chunks[i], piece)) return false;
      if (i) out.push_back('.');
      out.append(piece);
      probe.assign(chunks[i]).append(".1");
      if (!bidi_domain && !run(probe, piece)) bidi_domain = true;
    }
    if (bidi_domain) {
      for (const auto chunk : chunks) {
        probe.assign(chunk).append(".\xD7\x90");  // U+05D0 HEBREW LETTER ALEF
        if (!run(probe, piece)) return false;
      }
    }
    return true;
  }

  bool run(std::string_view domain, std::string& out) const {
    if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return false;
    out.resize(domain.size() * 4 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t len = uidna_nameToASCII_UTF8(idna_, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                 static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(len));
        continue;
      }
      if (U_FAILURE(status)) return false;
      constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
      if (info.errors & ~kIgnored) return false;
      out.resize(static_cast<std::size_t>(len));
      return true;
    }
    return false;
  }

  UIDNA* idna_ = nullptr;
};

const Idna& idna() {
  static const Idna instance;
  return instance;
}

// The mappings of the current IDNA table that ICU's older one lacks (see
// tools/idna_table.py): applied to the domain before ICU maps the rest.
// Mapping is per code point and its results are valid code points, which
// ICU leaves as they are, so the two steps make the current mapping.
struct NewerMapping {
  char32_t code_point;
  std::string_view replacement;
};
constexpr NewerMapping kNewerMappings[] = {
#include "shell/url/url_idna_table.inc"
};
static_assert(std::is_sorted(std::begin(kNewerMappings), std::end(kNewerMappings),
                             [](const NewerMapping& a, const NewerMapping& b) { return a.code_point < b.code_point; }));

const NewerMapping* newer_mapping(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kNewerMappings), std::end(kNewerMappings), c,
                                    [](const NewerMapping& m, char32_t v) { return m.code_point < v; });
  return it != std::end(kNewerMappings) && it->code_point == c ? it : nullptr;
}

// The domain with the newer mappings applied, or false when it holds none
// of their code points (the usual case), leaving `out` untouched. Ill-formed
// UTF-8 is copied as it is, for ICU to refuse; it is never read as a code
// point, so it cannot turn into a mapping's valid replacement.
bool apply_newer_mappings(std::string_view domain, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(domain.data());
  const std::size_t n = domain.size();
  std::size_t copied = 0;  // domain[0..copied) is in `out` already
  bool changed = false;
  for (std::size_t i = 0; i < n;) {
    std::size_t bad = 0;
    const std::size_t len = s[i] < 0x80 ? 1 : utf8_sequence(s + i, n - i, bad);
    if (len < 2) {
      i += len ? len : bad;
      continue;
    }
    char32_t c = s[i] & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (const NewerMapping* m = newer_mapping(c)) {
      if (!changed) out.clear();
      changed = true;
      out.append(domain.substr(copied, i - copied));
      out.append(m->replacement);
      copied = i + len;
    }
    i += len;
  }
  if (changed) out.append(domain.substr(copied));
  return changed;
}

}  // namespace

// Domain to ASCII with beStrict false.
bool domain_to_ascii(std::string_view domain, std::string& out) {
  thread_local std::string mapped;
  if (apply_newer_mappings(domain, mapped)) domain = mapped;
  if (!idna().to_ascii(domain, out)) return false;
  return !out.empty();
}

}  // namespace tessivo::url::detail
