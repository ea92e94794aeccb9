// Glob patterns for window and web-view labels: '*' any run of characters,
// '?' one character, everything else itself.
#pragma once

#include <string>
#include <string_view>

namespace tessivo::url {

class Glob {
 public:
  explicit Glob(std::string pattern);
  bool matches(std::string_view label) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

}  // namespace tessivo::url
