// Reading a JSON object's fields, each with its path for messages
// ("key \"title\": expected a string, found a number"): one reader for
// every decoder of what pages send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/options.h"

namespace tessivo::notifications::json_fields {

// Thrown inside the decoder only; the public functions return it as a value.
struct DecodeError {
  std::string message;
};

[[noreturn]] inline void type_error(const std::string& where, const char* expected, const Json& found) {
  throw DecodeError{where + "expected " + expected + ", found " + kind_of(found)};
}

inline std::string at_key(const std::string& where, std::string_view key) {
  return where + "key \"" + std::string(key) + "\": ";
}

// One object's fields, read with their path for messages.
class Fields {
 public:
  Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) type_error(where_, "an object", object);
  }

  const Json* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  std::string where(std::string_view key) const { return at_key(where_, key); }

  // `expected` names what is taken, in the message of a value that is not.
  std::optional<std::string> text_or_null(std::string_view key, const char* expected = "a string or null") const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) type_error(where(key), expected, *v);
    return v->get<std::string>();
  }

  std::string text(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw DecodeError{where(key) + "missing"};
    if (!v->is_string()) type_error(where(key), "a string", *v);
    return v->get<std::string>();
  }

  bool boolean(std::string_view key, bool fallback = false) const {
    const Json* v = find(key);
    if (!v) return fallback;
    if (!v->is_boolean()) type_error(where(key), "a boolean", *v);
    return v->get<bool>();
  }

  std::int64_t integer(std::string_view key, std::int64_t low, std::int64_t high, const char* expected) const {
    const Json* v = find(key);
    if (!v) throw DecodeError{where(key) + "missing"};
    return integer_value(*v, where(key), low, high, expected);
  }

  static std::int64_t integer_value(const Json& v, const std::string& where, std::int64_t low, std::int64_t high,
                                    const char* expected) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(high)) throw DecodeError{where + expected + " is out of range"};
      return static_cast<std::int64_t>(u);
    }
    if (!v.is_number_integer()) type_error(where, expected, v);
    auto i = v.get<std::int64_t>();
    if (i < low || i > high) throw DecodeError{where + expected + " is out of range"};
    return i;
  }

  template <class F>
  auto list(std::string_view key, F item) const -> std::vector<decltype(item(Json(), std::string()))> {
    std::vector<decltype(item(Json(), std::string()))> out;
    const Json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) type_error(where(key), "a list", *v);
    for (std::size_t i = 0; i < v->size(); ++i)
      out.push_back(item((*v)[i], where(key) + "item " + std::to_string(i) + ": "));
    return out;
  }

 private:
  const Json& object_;
  std::string where_;
};

}  // namespace tessivo::notifications::json_fields
