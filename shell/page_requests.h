// What a page may ask of the desktop beyond the window: files to download
// and devices or facts to use (microphone, camera, location). Pure: the
// backend reports each request and carries out the answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessivo::shell {

// ---------------------------------------------------------------------------
// Downloads

// A name a downloaded file may be saved under: the suggested one without
// any folder part, control characters or leading dots, never empty.
std::string safe_file_name(std::string_view suggested);

// `name`, or "name (1).ext", "name (2).ext"… the first that `taken` says is
// free: "rapport.pdf" -> "rapport (1).pdf" (the number goes before the last
// extension, as file managers put it).
std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// The hidden name a download is written under until it is complete.
std::string partial_file_name(std::string_view name);

// "file://" and the absolute `path`, every byte but letters, digits, "/",
// "-", ".", "_" and "~" percent-encoded.
std::string file_uri(std::string_view path);

// ---------------------------------------------------------------------------
// Permissions

enum class PermissionKind { Microphone, Camera, MicrophoneAndCamera, Location, Other };

enum class PermissionAnswer { Ask, Allow, Deny };

// The answers given so far in this run, by origin and kind; nothing is kept
// past the run.
class PermissionMemory {
 public:
  // `service_origins`: the only origins that may be asked at all.
  explicit PermissionMemory(std::vector<std::string> service_origins) : service_origins_(std::move(service_origins)) {}

  // A request from the page whose top-level document has `origin`; `top_frame`
  // false when an embedded frame asked.
  PermissionAnswer decide(PermissionKind kind, std::string_view origin, bool top_frame) const;
  void remember(PermissionKind kind, std::string_view origin, bool allowed);

 private:
  std::vector<std::string> service_origins_;
  std::map<std::pair<std::string, PermissionKind>, bool, std::less<>> answers_;
};

// The question the bar asks, in the user's language: "<host> wants to use
// your microphone".
std::string permission_question(PermissionKind kind, std::string_view host);

}  // namespace tessivo::shell
