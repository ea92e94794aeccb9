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
  auto data = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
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
