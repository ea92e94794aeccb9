// The URL parser on arbitrary bytes. Besides not crashing, a parsed
// address must serialise to text that parses again to the very same
// address: the program compares serialisations (origins, access checks),
// so an href that changes when read back would make equal addresses differ.
// And the fast path for plain addresses must agree with the state machine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "shell/url/url.h"
#include "shell/url/url_testing.h"

namespace {

using tessivo::fuzz::require;
using tessivo::url::Url;

// Every accessor reads offsets into the serialisation. Touching every byte
// of every component lets AddressSanitizer see an offset that points
// outside it, and the size check catches one that is merely too large.
void read_components(const Url& address) {
  std::size_t total = 0;
  unsigned sum = 0;
  auto touch = [&](std::string_view part) {
    total += part.size();
    for (char c : part) sum += static_cast<unsigned char>(c);
  };
  touch(address.scheme());
  touch(address.username());
  touch(address.password());
  touch(address.path());
  if (auto host = address.host()) touch(*host);
  if (auto query = address.query()) touch(*query);
  if (auto fragment = address.fragment()) touch(*fragment);
  require(total <= address.href().size(), "components fit within the serialisation");
  touch(address.origin());
  (void)address.port();
  (void)address.is_special();
  (void)address.has_opaque_path();
  // Kept, so that the reads are not optimised away.
  [[maybe_unused]] static volatile unsigned sink;
  sink = sum;
}

void check_round_trip(const Url& address) {
  read_components(address);
  auto again = Url::parse(address.href());
  require(again.has_value(), "a serialised address parses again");
  require(again->href() == address.href(), "a serialised address parses to the same href");
  require(again->origin() == address.origin(), "a serialised address keeps its origin");
  // A serialisation is absolute, so a base has no say in how it reads.
  static const Url unrelated_base = *Url::parse("file:///C:/unrelated/base?q#f");
  auto with_base = Url::parse(address.href(), &unrelated_base);
  require(with_base.has_value() && with_base->href() == address.href(), "a serialisation ignores the base");
}

// The fast path for plain addresses must write exactly what the state
// machine writes, component by component, or fail where it fails.
void check_fast_path(std::string_view input, const Url* base) {
  const auto fast = Url::parse(input, base);
  const auto full = tessivo::url::detail::parse_without_fast_path(input, base);
  require(fast.has_value() == full.has_value(), "the fast path and the state machine agree on failure");
  if (!fast) return;
  require(fast->href() == full->href(), "the fast path and the state machine agree on the href");
  require(fast->scheme() == full->scheme() && fast->username() == full->username() &&
              fast->password() == full->password() && fast->host() == full->host() && fast->port() == full->port() &&
              fast->path() == full->path() && fast->query() == full->query() &&
              fast->fragment() == full->fragment() && fast->is_special() == full->is_special() &&
              fast->has_opaque_path() == full->has_opaque_path(),
          "the fast path and the state machine agree on every component");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = tessivo::fuzz::as_text(data, size);

  if (auto address = Url::parse(input)) check_round_trip(*address);
  check_fast_path(input, nullptr);

  // Relative references against a special base and against a non-special
  // one, whose path and host rules differ.
  static const Url special_base = *Url::parse("http://user:pass@example.org:81/foo/bar?q#f");
  static const Url other_base = *Url::parse("sc://host/a/b/c");
  for (const Url* base : {&special_base, &other_base}) {
    if (auto address = Url::parse(input, base)) check_round_trip(*address);
    check_fast_path(input, base);
  }

  // The host parser on its own, as the pattern matcher calls it.
  (void)tessivo::url::parse_host(input, false);
  (void)tessivo::url::parse_host(input, true);
  return 0;
}
