#include "shell/gtk/gtk_platform.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/glib/timeout.h"
#include "shell/gtk/accessibility.h"
#include "shell/gtk/actions.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/menu_model.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/gtk/window.h"
#include "shell/instance/channel.h"
#include "shell/instance/graphics.h"
#include "shell/instance/launch_message.h"
#include "shell/own_scheme.h"
#include "shell/translation.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

class GlibTimer final : public PlatformTimer {
 public:
  GlibTimer(std::chrono::milliseconds delay, std::function<void()> due) {
    timeout_.start(static_cast<guint>(delay.count()), std::move(due));
  }

 private:
  glib::Timeout timeout_;
};

}  // namespace

void bench_mark([[maybe_unused]] const char* what) {
#ifdef TESSIVO_BENCH_PROBES
  if (const char* path = g_getenv("TESSIVO_BENCH_TIMELINE"))
    if (FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%.3f %s\n", g_get_real_time() / 1000.0, what);
      std::fclose(file);
    }
#endif
}

Result<void> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return fail(path + ": " + g_strerror(errno));
  GStatBuf info;
  if (g_stat(path.c_str(), &info) != 0) return fail(path + ": " + g_strerror(errno));
  if ((info.st_mode & 077) != 0 && g_chmod(path.c_str(), info.st_mode & 0700) != 0)
    return fail(path + ": " + g_strerror(errno));
  return {};
}

std::string content_rule_folder(const char* runtime_dir, const std::string& cache_dir, const std::string& identifier,
                                uid_t uid) {
  // The environment names the runtime folder; it is trusted only as far as
  // the socket's folder is, or another user could read the rules or point
  // them elsewhere.
  const bool runtime = runtime_dir && runtime_dir[0] == '/' && instance::check_private_directory(runtime_dir, uid);
  return (std::filesystem::path(runtime ? runtime_dir : cache_dir) / identifier / "content-rules").string();
}

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

GtkPlatform::~GtkPlatform() {
  if (network_) g_signal_handlers_disconnect_by_data(network_, this);
}

Result<void> GtkPlatform::start(const AppConfig& config, const std::vector<Menu>& menu_bar, PlatformEvents events) {
  bench_mark("application loaded, configuration built");
  config_ = &config;
  events_ = std::move(events);
  menu_bar_ = menu_bar;

  // The identifier names the desktop entry; the window system learns it as
  // the window's class (X11) or application id (Wayland), which is how the
  // desktop groups the window with its launcher and finds its icon.
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.product_name.c_str());

  // The toolkit must not read options from the command line: the program
  // takes none, so it gets a command line of its own with only its name.
  int argc = 1;
  char name[] = "tessivo";
  char* args[] = {name, nullptr};
  char** argv = args;
  Owned<GError> error;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, glib::out(error))) return fail(glib::message(error));
  // Set after initialisation, which would reset it to a capitalised name.
  gdk_set_program_class(config.identity.identifier.c_str());
  name_application(config.identity.product_name);
  appearance_ = follow_desktop_style();
  bench_mark("toolkit up (display connected)");

  const auto& icon = config.window_icon;
  if (icon.width > 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4) {
    Owned<GBytes> bytes(g_bytes_new_static(icon.pixels.data(), icon.pixels.size()));
    Owned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                      static_cast<int>(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
  }

  menu_ = build_menu_model(menu_bar_);
  install_app_actions();
  bench_mark("icon, menu model and actions made");
  auto started = start_engine(config);
  bench_mark("engine context made");
  return started;
}

Result<void> GtkPlatform::start_engine(const AppConfig& config) {
  // The web view's own store (cookies, local storage, cache) lives in the
  // program's XDG folders, so that the service's login survives a restart.
  const std::string& id = config.identity.identifier;
  Owned<char> data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  Owned<char> cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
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
  gpu_ = instance::has_render_node();
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  bench_mark("engine context object made");

  Owned<char> cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // Web content runs in the engine's sandbox: a page that takes over its
  // process still cannot read the user's files or reach their session.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);

  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);

  // tessivo://localhost/… serves the built-in pages. Registered as secure so
  // that it counts as a secure context like the service's https pages.
  const std::string scheme(kOwnScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_own_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_.get()),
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
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert.get(), host.c_str());
    }
  }
  return {};
}

void GtkPlatform::on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = serve_own_page(*self->config_, path ? path : "");
  if (!page) {
    Owned<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = page->body.size();
  auto* body = new std::string(std::move(page->body));
  Owned<GBytes> bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                 +[](gpointer p) { delete static_cast<std::string*>(p); }, body));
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

void GtkPlatform::install_app_actions() {
  app_actions_.reset(g_simple_action_group_new());
  static const ActionEntry<GtkPlatform> entries[] = {
      {"about", [](GtkPlatform& p) { p.show_about(); }},
      {"hide", [](GtkPlatform& p) { p.hide_all(); }},
      {"quit", [](GtkPlatform& p) { p.quit(0); }},
  };
  add_actions(G_ACTION_MAP(app_actions_.get()), entries, this);

  // A check item: its state is whether the entry is there now; the shell
  // says what it runs.
  Owned<GSimpleAction> login(
      g_simple_action_new_stateful("start-at-login", nullptr, g_variant_new_boolean(login_start()->enabled())));
  g_signal_connect(login.get(), "change-state", G_CALLBACK(+[](GSimpleAction* action, GVariant* value, gpointer data) {
                     auto* self = static_cast<GtkPlatform*>(data);
                     const bool on = g_variant_get_boolean(value);
                     if (self->events_.start_at_login && self->events_.start_at_login(on))
                       g_simple_action_set_state(action, value);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_actions_.get()), G_ACTION(login.get()));
}

LoginStart* GtkPlatform::login_start() {
  if (!autostart_)
    autostart_ = std::make_unique<AutostartEntry>(desktop_entry(), config_->package.display_name, identifier());
  return autostart_.get();
}

void GtkPlatform::show_about() {
  if (about_) {
    gtk_window_present(GTK_WINDOW(about_));
    return;
  }
  const auto& package = config_->package;
  about_ = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(about_);
  gtk_about_dialog_set_program_name(about, package.display_name.c_str());
  gtk_about_dialog_set_version(about, package.version.to_string().c_str());
  Owned<GList> icons(gtk_window_get_default_icon_list());
  if (icons) gtk_about_dialog_set_logo(about, GDK_PIXBUF(icons->data));
  g_signal_connect(about_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(about_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkPlatform*>(data)->about_ = nullptr;
                   }),
                   this);
  gtk_widget_show(about_);
}

void GtkPlatform::hide_all() {
  for (auto& weak : windows_)
    if (auto w = weak.lock()) w->minimize();
}

std::optional<Owned<GAppInfo>> GtkPlatform::application_besides_this_one(const std::string& uri) const {
  Owned<gchar> scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return std::nullopt;
  const std::string own = desktop_entry();
  Owned<GAppInfo> chosen(g_app_info_get_default_for_uri_scheme(scheme.get()));
  if (!chosen || own != g_app_info_get_id(chosen.get())) return std::nullopt;
  chosen.reset();
  const std::string type = std::string("x-scheme-handler/") + scheme.get();
  for (auto& app : glib::take_list<GAppInfo>(g_app_info_get_all_for_type(type.c_str())))
    if (!chosen && own != g_app_info_get_id(app.get())) chosen = std::move(app);
  // None but this one: the address goes nowhere rather than round in a loop.
  if (!chosen) g_warning("no application but this one opens %s addresses", scheme.get());
  return chosen;
}

void GtkPlatform::open_uri(const std::string& uri) {
  // The launch context lets the application that opens come to the front.
  Owned<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(gdk_display_get_default()));
  // Should the application that opens it be this program again, under
  // whatever name (another desktop entry, a wrapper script), that launch
  // knows it came from here and hands nothing on.
  g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(launch.get()), instance::kHandedOffVariable, "1");
  // A user may have made this program the default for web addresses: the
  // address would come straight back and leave again, for ever. The next
  // application that takes the scheme opens it instead.
  if (auto other = application_besides_this_one(uri)) {
    if (!*other) return;
    GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
    g_app_info_launch_uris_async(
        other->get(), &uris, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
          g_app_info_launch_uris_finish(G_APP_INFO(source), result, nullptr);
        },
        nullptr);
    return;
  }
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        // Not reported: with no application for the scheme, nothing happens.
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

// Text fields are checked as the user types, in the user's languages (those
// the engine has dictionaries for; French, the program's own, in the C
// locale). The dictionaries take some 200 ms to load and 15 MiB or more of
// memory, so they are loaded at the user's first key press.
void GtkPlatform::start_spell_checking() {
  if (spelling_ || !context_) return;
  spelling_ = true;
  std::vector<std::string> languages;
  for (const auto& language : user_languages(g_getenv("LANGUAGE"), g_getenv("LC_ALL"), g_getenv("LC_MESSAGES"),
                                             g_getenv("LANG")))
    if (language.find('_') != std::string::npos) languages.push_back(language);
  if (languages.empty()) languages = {"fr_FR"};
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context_.get(), TRUE);
  webkit_web_context_set_spell_checking_languages(context_.get(), names.data());
}

void GtkPlatform::show_in_folder(const std::string& path) {
  // The desktop's file manager, with the file selected (the freedesktop
  // FileManager1 interface); without one, the folder in whatever opens
  // folders.
  struct Job {
    GtkPlatform* platform;
    std::string uri;
    std::string folder_uri;
  };
  auto* job = new Job{this, glib::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr)), {}};
  const std::string folder = glib::take_string(g_path_get_dirname(path.c_str()));
  job->folder_uri = glib::take_string(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        Owned<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
        if (!bus) {
          job->platform->open_uri(job->folder_uri);
          delete job;
          return;
        }
        const char* items[] = {job->uri.c_str(), nullptr};
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Job> job(static_cast<Job*>(data));
              Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
              if (!reply) job->platform->open_uri(job->folder_uri);
            },
            job);
      },
      job);
}

void GtkPlatform::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& weak : self->windows_)
    if (auto window = weak.lock(); window && window->owns(view)) return window->start_download(download);
  // Not one of the windows' pages: nothing is saved.
  webkit_download_cancel(download);
}

WebKitUserContentFilterStore* GtkPlatform::rule_store() {
  if (rule_store_) return rule_store_.get();
  const std::string& id = config_->identity.identifier;
  const std::string cache = g_get_user_cache_dir();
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
  rule_store_.reset(webkit_user_content_filter_store_new(rules_dir.c_str()));
  return rule_store_.get();
}

Result<std::shared_ptr<PlatformWindow>> GtkPlatform::open_window(const WindowOptions& options, WindowEvents events) {
  auto window = std::make_shared<GtkWindowImpl>(*this, std::move(events));
  if (auto ok = window->create(options, context_.get()); !ok) return Unexpected(ok.error());
  std::erase_if(windows_, [](const auto& w) { return w.expired(); });
  windows_.push_back(window);
  return std::shared_ptr<PlatformWindow>(window);
}

std::unique_ptr<PlatformTimer> GtkPlatform::start_timer(std::chrono::milliseconds delay, std::function<void()> due) {
  return std::make_unique<GlibTimer>(delay, std::move(due));
}

void GtkPlatform::watch_network(std::function<void(bool available)> changed) {
  network_changed_ = std::move(changed);
  if (network_) return;
  network_ = g_network_monitor_get_default();
  g_signal_connect(network_, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GtkPlatform::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (self->network_changed_) self->network_changed_(available);
}

namespace {
constexpr guint kLeftoversDelaySeconds = 5;
}  // namespace

int GtkPlatform::run(std::function<void()> ready) {
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  auto* job = new std::function<void()>(std::move(ready));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // What a download cut short by the program's end left goes, once the
  // start is well over.
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kLeftoversDelaySeconds,
      +[](gpointer) -> gboolean {
        clear_download_leftovers();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  install_loop_probe();
  g_main_loop_run(loop_.get());
  return status_;
}

std::string GtkPlatform::state_folder() {
  const std::string folder =
      glib::take_string(g_build_filename(g_get_user_state_dir(), config_->identity.identifier.c_str(), nullptr));
  (void)make_private_folder(folder);
  return folder;
}

TrayIcon* GtkPlatform::tray() {
  if (!tray_) tray_ = std::make_unique<Tray>();
  return tray_.get();
}

Dock* GtkPlatform::dock() {
  if (!dock_) dock_ = std::make_unique<DockBadge>(desktop_entry());
  return dock_.get();
}

void GtkPlatform::quit(int status) {
  status_ = status;
  if (loop_) g_main_loop_quit(loop_.get());
}

}  // namespace tessivo::shell::gtk
