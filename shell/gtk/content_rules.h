// Where the frame hand-off keeps the content rules it compiles: each one
// blocks one address for documents, so the rules hold whole addresses
// (tokens in their queries included) and are kept out of the user's
// folders that last.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/glib/owned.h"
#include "shell/gtk/webkit_owned.h"

namespace tessivo::shell::gtk {

// <runtime>/<identifier>/content-rules when `runtime_dir` passes the
// single-instance channel's check (a folder, not a link, owned by `uid`,
// mode 0700), else <cache_folder>/content-rules, `cache_folder` being the
// application's own.
std::string content_rule_folder(const char* runtime_dir, const std::string& cache_folder,
                                const std::string& identifier, uid_t uid);

class ContentRules {
 public:
  ContentRules(std::string identifier, std::string cache_folder)
      : identifier_(std::move(identifier)), cache_folder_(std::move(cache_folder)) {}
  // Made at the first rule: what an earlier run left goes then, and the
  // folder goes when the program ends.
  WebKitUserContentFilterStore* store();

 private:
  std::string identifier_;
  std::string cache_folder_;
  glib::Owned<WebKitUserContentFilterStore> store_;
};

}  // namespace tessivo::shell::gtk
