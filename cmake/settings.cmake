# A service origin is an https address with a host and nothing else: no user,
# port, path, query or fragment. A trailing "/" is the empty path and allowed.
function(tessivo_check_origin var)
  set(value "${${var}}")
  if(NOT value MATCHES "^https://[A-Za-z0-9.-]+/?$" OR value MATCHES "^https://[.-]" OR value MATCHES "\\.\\.")
    message(FATAL_ERROR
      "${var} must be an https address with a host and nothing else "
      "(for example https://app.example.com), not \"${value}\"")
  endif()
endfunction()

# "https://host[/]" -> "host", lower case as URL parsing gives it.
function(tessivo_origin_host out origin)
  string(REGEX REPLACE "^https://([^/]+)/?$" "\\1" host "${origin}")
  string(TOLOWER "${host}" host)
  set(${out} "${host}" PARENT_SCOPE)
endfunction()
