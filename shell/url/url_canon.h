// Pieces of the URL parser run on their own. The URL Pattern standard
// canonicalises pattern text and init dictionaries by running the basic URL
// parser from one state with a "state override"; these are those runs.
// Internal to the address library: only the URL Pattern files include it,
// and url_canon.cpp implements it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessivo::url::detail {

bool is_special_scheme(std::string_view scheme);
// The scheme's default port, or -1 when it has none.
int default_port_of(std::string_view scheme);

// Setting the username or password: percent-encoding with the userinfo set.
std::string canonical_userinfo(std::string_view value);
// Setting the hostname of an address with a special scheme: the serialised
// host the value starts with, or nullopt when that is not a valid host.
std::optional<std::string> canonical_hostname(std::string_view value);
// Setting the port: the serialised port the value starts with ("" for the
// scheme's default or an empty value), or nullopt when it does not start
// with a digit or exceeds 65535.
std::optional<std::string> canonical_port(std::string_view value, std::string_view scheme);
// From the path start state of an address without a scheme or host: the
// serialised path, dot segments resolved, '?' and '#' encoded.
std::string canonical_path(std::string_view value);
// From the opaque path state.
std::string canonical_opaque_path(std::string_view value);
// From the query and fragment states.
std::string canonical_query(std::string_view value);
std::string canonical_fragment(std::string_view value);

}  // namespace tessivo::url::detail
