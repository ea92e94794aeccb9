#include "shell/gtk/content_rules.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shell/files/private_folder.h"
#include "shell/instance/channel.h"

namespace tessivo::shell::gtk {

std::string content_rule_folder(const char* runtime_dir, const std::string& cache_folder,
                                const std::string& identifier, uid_t uid) {
  // The environment names the runtime folder; it is trusted only as far as
  // the socket's folder is, or another user could read the rules or point
  // them elsewhere.
  const bool runtime = runtime_dir && runtime_dir[0] == '/' && instance::check_private_directory(runtime_dir, uid);
  const auto folder = runtime ? std::filesystem::path(runtime_dir) / identifier : std::filesystem::path(cache_folder);
  return (folder / "content-rules").string();
}

WebKitUserContentFilterStore* ContentRules::store() {
  if (store_) return store_.get();
  const std::string& id = identifier_;
  const std::string& cache = cache_folder_;
  const std::filesystem::path cache_rules = content_rule_folder(nullptr, cache, id, getuid());  // no runtime folder
  // The rules hold whole addresses, tokens in their queries included: they
  // are kept in the session's runtime folder (memory, the user's alone,
  // gone at logout) when there is one, and removed when the program ends.
  // Earlier versions kept one file per address in the cache, for ever.
  static std::filesystem::path rules_dir;  // for the exit handler
  rules_dir = content_rule_folder(g_getenv("XDG_RUNTIME_DIR"), cache, id, getuid());
  std::error_code ignored;
  if (rules_dir != cache_rules) std::filesystem::remove_all(cache_rules, ignored);
  // What a run that crashed left behind goes too.
  std::filesystem::remove_all(rules_dir, ignored);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(rules_dir, ignored);
  });
  (void)make_private_folder(rules_dir.parent_path());
  store_.reset(webkit_user_content_filter_store_new(rules_dir.c_str()));
  return store_.get();
}

}  // namespace tessivo::shell::gtk
