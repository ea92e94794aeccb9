#include "shell/gtk/engine.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/bench_probes.h"
#include "shell/files/private_folder.h"
#include "shell/glib/callback.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/instance/graphics.h"
#include "shell/core/own_scheme.h"

namespace tessivo::shell::gtk {

using glib::Owned;

namespace {

void serve_own_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const AppConfig*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = serve_own_page(config, path ? path : "");
  if (!page) {
    Owned<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = page->body.size();
  gpointer held = glib::hold(std::move(page->body));
  const auto& body = glib::held<std::string>(held);
  Owned<GBytes> bytes(g_bytes_new_with_free_func(body.data(), body.size(), &glib::release<std::string>, held));
  Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page->status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page->content_type.c_str());
  if (!page->headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

Result<Engine> make_engine(const AppConfig& config) {
  Engine engine;
  // The web view's own store (cookies, local storage, cache) lives in the
  // program's XDG folders, so that the service's login survives a restart.
  const auto& identity = config.identity;
  if (identity.data_folder.empty() || identity.cache_folder.empty()) return fail("no folder for the engine's data");
  Owned<char> data_dir(g_strdup(identity.data_folder.c_str()));
  Owned<char> cache_dir(g_strdup(identity.cache_folder.c_str()));
  // The session (cookies above all) is the user's alone: both folders are
  // private, and made so when an older version left them readable. A folder
  // that cannot be made is the engine's to report, as before.
  for (const char* dir : {data_dir.get(), cache_dir.get()}) (void)make_private_folder(dir);
  Owned<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  // Without a GPU, the engine's GPU path would run on an OpenGL emulation:
  // its own CPU path paints the first page sooner and keeps some 90 MiB
  // less in the web process.
  // (Without one, the launcher kept EGL's drivers out of this process.)
  engine.gpu = instance::has_render_node();
  engine.context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  bench_mark("engine context object made");

  Owned<char> cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // Web content runs in the engine's sandbox: a page that takes over its
  // process still cannot read the user's files or reach their session.
  webkit_web_context_set_sandbox_enabled(engine.context.get(), TRUE);

  // tessivo://localhost/… serves the built-in pages. Registered as secure so
  // that it counts as a secure context like the service's https pages.
  const std::string scheme(kOwnScheme);
  webkit_web_context_register_uri_scheme(engine.context.get(), scheme.c_str(), serve_own_scheme,
                                         const_cast<AppConfig*>(&config), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(engine.context.get()),
                                                        scheme.c_str());

  if (const auto& pem = config.deployment.test_tls_certificate_pem) {
    // Test builds trust one leaf certificate, for exactly the names it carries.
    Owned<GError> error;
    Owned<GTlsCertificate> cert(g_tls_certificate_new_from_pem(pem->c_str(), -1, glib::out(error)));
    if (!cert) return fail("test certificate: " + glib::message(error));
    Owned<GPtrArray> names(g_tls_certificate_get_dns_names(cert.get()));
    for (guint i = 0; names && i < names->len; ++i) {
      gsize size = 0;
      auto* bytes = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(names->pdata[i]), &size));
      const std::string host(bytes, size);
      webkit_web_context_allow_tls_certificate_for_host(engine.context.get(), cert.get(), host.c_str());
    }
  }
  return engine;
}

namespace {

struct Task {
  pid_t parent = 0;
  std::string name;  // the kernel's short name of its program
  bool ended = false;  // a zombie: it writes nothing any more
};

// Every process on the system as /proc has it now.
std::map<pid_t, Task> tasks() {
  std::map<pid_t, Task> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    Task task;
    task.name = line.substr(open + 1, close - open - 1);
    task.ended = line[close + 2] == 'Z';
    task.parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
    found.emplace(static_cast<pid_t>(pid), std::move(task));
  }
  ::closedir(proc);
  return found;
}

// The engine's processes below this one that still run: its own programs
// (WebKitWebProcess, WebKitNetworkProcess…) and the sandbox's bwrap and
// D-Bus proxy that it starts them in. An application this program handed
// an address to is below it too, and is left alone.
std::vector<pid_t> engine_processes() {
  const auto all = tasks();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, task] : all) children.emplace(task.parent, pid);
  std::vector<pid_t> found;
  std::vector<pid_t> todo{::getpid()};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (auto [it, last] = children.equal_range(parent); it != last; ++it) {
      const Task& task = all.at(it->second);
      const bool engine = task.name.starts_with("WebKit") || task.name == "bwrap" || task.name == "xdg-dbus-proxy";
      if (!engine) continue;
      if (!task.ended) found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return found;
}

bool wait_for_none(std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!engine_processes().empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

void end_engine_processes(std::chrono::milliseconds patience) {
  for (pid_t pid : engine_processes()) ::kill(pid, SIGTERM);
  if (wait_for_none(patience)) return;
  for (pid_t pid : engine_processes()) ::kill(pid, SIGKILL);
  wait_for_none(patience);
}

}  // namespace tessivo::shell::gtk
