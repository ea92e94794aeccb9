// Loading the web-platform-tests data for the URL and URL Pattern
// standards, shared by the conformance tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace tessivo::url::testing {

// The data spells some inputs with a lone UTF-16 surrogate ("a\ud900z"),
// which a browser turns into U+FFFD when it hands the string to the URL or
// URL Pattern interface (their arguments are USVStrings). The JSON reader
// refuses lone surrogates, so they are rewritten the same way first.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto code_unit = [&](std::size_t i) -> int {  // the \uXXXX escape at i, or -1
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9'                       ? c - '0'
                    : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                             : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const int unit = code_unit(i);
    if (unit < 0xD800 || unit > 0xDFFF) {  // any other escape, "\\" included, is kept whole
      out.append(text, i, unit < 0 ? 2 : 6);
      i += unit < 0 ? 2 : 6;
      continue;
    }
    const int next = code_unit(i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else {
      out.append("\\uFFFD");
      i += 6;
    }
  }
  return out;
}

// The folder is passed in by the build; a missing file is a failed test,
// never a skipped one, so that a broken checkout cannot pass quietly.
inline std::optional<nlohmann::json> load_conformance(const std::string& name) {
  const std::string path = std::string(TESSIVO_URL_CONFORMANCE_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "conformance data missing: " << path
                  << " (tests/data/wpt/url in the repository)";
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto data = nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_array()) {
    ADD_FAILURE() << "conformance data unreadable: " << path;
    return std::nullopt;
  }
  return data;
}

// The one-line figure each conformance test prints, so that a test run shows
// how much of each file passes.
inline void report(const std::string& file, int passed, int total, int skipped, const std::string& note = {}) {
  std::cout << file << ": " << passed << "/" << total << " passed, " << skipped << " skipped";
  if (!note.empty()) std::cout << " (" << note << ")";
  std::cout << std::endl;
}

}  // namespace tessivo::url::testing
