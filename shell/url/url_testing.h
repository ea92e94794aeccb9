// For tests only: the URL parser without its fast path for plain addresses,
// so that tests and the fuzz target can check that the fast path writes
// exactly what the state machine writes. Internal to the address library
// and its tests.
#pragma once

#include <string_view>

#include "shell/result.h"
#include "shell/url/url.h"

namespace tessivo::url::detail {

Result<Url, ParseError> parse_without_fast_path(std::string_view input, const Url* base = nullptr);
// Whether the fast path parses the input itself rather than hand it over.
bool fast_path_takes(std::string_view input);

}  // namespace tessivo::url::detail
