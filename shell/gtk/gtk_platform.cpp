// The GTK 3 + WebKitGTK backend: windows with a web view, the menu bar, the
// engine's context and the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/assets.h"
#include "shell/crash_recovery.h"
#include "shell/own_scheme.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/menu_model.h"
#include "shell/gtk/render_device.h"
#include "shell/platform.h"
#include "shell/retry.h"
#include "shell/url/url_pattern.h"

namespace tessivo::shell::gtk {
namespace {

struct GErrorPtr {
  GError* error = nullptr;
  ~GErrorPtr() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  std::string message() const { return error ? error->message : "unknown error"; }
};

// Parameterless actions that call a function on their owner.
template <class Owner>
struct ActionEntry {
  const char* name;
  void (*run)(Owner&);
};

template <class Owner, std::size_t N>
void add_actions(GActionMap* map, const ActionEntry<Owner> (&entries)[N], Owner* owner) {
  for (const auto& entry : entries) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_object_set_data(G_OBJECT(action), "tessivo-run", reinterpret_cast<gpointer>(entry.run));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                       auto run = reinterpret_cast<void (*)(Owner&)>(g_object_get_data(G_OBJECT(a), "tessivo-run"));
                       run(*static_cast<Owner*>(data));
                     }),
                     owner);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
  }
}

class GtkPlatform;

class GtkWindowImpl final : public PlatformWindow {
 public:
  GtkWindowImpl(GtkPlatform& platform, WindowEvents events) : platform_(platform), events_(std::move(events)) {}
  ~GtkWindowImpl() override;

  Result<void> create(const WindowSpec& spec, WebKitWebContext* context);

  void restore() override {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus(std::string_view activation_token) override {
    if (!window_) return;
    if (!activation_token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), std::string(activation_token).c_str());
    // Window managers refuse focus to a request older than the user's last
    // action; the X server's current time is the freshest there is.
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* surface = gtk_widget_get_window(window_);
    if (surface && GDK_IS_X11_WINDOW(surface)) timestamp = gdk_x11_get_server_time(surface);
#endif
    gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
  }
  void close() override {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }
  void minimize() {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
  }

 private:
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_network_changed(GNetworkMonitor*, gboolean, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  NavigationAction decide(WebKitNavigationAction* action, bool new_window);
  void block_then_use(WebKitPolicyDecision* decision, const char* uri);
  bool take_pending_hand_off(const char* uri);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  void show_offline_page(const char* failing_uri);
  void retry_now();
  void stop_retrying();
  void install_actions();
  void install_accelerators(const std::vector<Menu>& menu_bar);
  void editing_command(const char* command);

  GtkPlatform& platform_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;  // owned by the web view
  bool fullscreen_ = false;
  bool maximized_ = false;

  // Navigations let through behind a content rule, waiting to learn
  // whether they were the main frame's.
  struct PendingHandOff {
    std::string address;
    gint64 expires;
  };
  std::vector<PendingHandOff> pending_hand_offs_;
  static constexpr std::size_t kMaxBlockRules = 32;
  std::vector<std::string> block_rules_;  // ids of the content rules installed, oldest first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // While the offline page stands in for an address that did not answer.
  bool offline_fallback_ = false;
  std::string unreachable_uri_;
  bool retrying_ = false;
  RetryBackoff backoff_;
  guint retry_timer_ = 0;
  GNetworkMonitor* network_ = nullptr;
  CrashRecovery crashes_;
};

class GtkPlatform final : public Platform {
 public:
  ~GtkPlatform() override {
    if (loop_) g_main_loop_unref(loop_);
  }

  Result<void> start(const AppConfig& config, const std::vector<Menu>& menu_bar) override;
  Result<std::shared_ptr<PlatformWindow>> open_window(const WindowSpec& spec, WindowEvents events) override;
  int run(std::function<void()> ready) override;
  void quit(int status) override;

  GMenuModel* menu_model() const { return G_MENU_MODEL(menu_.get()); }
  void open_uri(const std::string& uri) override;

  // A content rule that blocks documents at exactly `address`, compiled
  // off the main thread; `done` gets it, or nullptr when it failed.
  static std::string block_rule_id(const std::string& address);
  void compile_block_rule(const std::string& address, const std::string& id,
                          std::function<void(WebKitUserContentFilter*)> done);
  std::optional<std::string> own_page(std::string_view path) const { return config_->assets.resolve(path); }
  GActionGroup* app_actions() const { return G_ACTION_GROUP(app_actions_.get()); }
  const std::vector<Menu>& menu_bar() const { return menu_bar_; }
  bool paints_on_gpu() const { return gpu_; }

 private:
  Result<void> start_engine(const AppConfig& config);
  void install_app_actions();
  static void on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  void show_about();
  void hide_all();

  const AppConfig* config_ = nullptr;
  std::vector<Menu> menu_bar_;
  GObjectPtr<GMenu> menu_;
  GObjectPtr<GSimpleActionGroup> app_actions_;
  GObjectPtr<WebKitWebContext> context_;
  bool gpu_ = true;
  GtkWidget* about_ = nullptr;
  GObjectPtr<WebKitUserContentFilterStore> rule_store_;
  GMainLoop* loop_ = nullptr;
  int status_ = 0;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
};

// ---------------------------------------------------------------------------
// Platform

Result<void> GtkPlatform::start(const AppConfig& config, const std::vector<Menu>& menu_bar) {
  config_ = &config;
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
  GErrorPtr error;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, error.out())) return fail(error.message());
  // Set after initialisation, which would reset it to a capitalised name.
  gdk_set_program_class(config.identity.identifier.c_str());

  const auto& icon = config.bundle.window_icon;
  if (icon.width > 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new_static(icon.pixels.data(), icon.pixels.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                           static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
  }

  menu_ = build_menu_model(menu_bar_);
  install_app_actions();
  return start_engine(config);
}

Result<void> GtkPlatform::start_engine(const AppConfig& config) {
  // The web view's own store (cookies, local storage, cache) lives in the
  // program's XDG folders, so that the service's login survives a restart.
  const std::string& id = config.identity.identifier;
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
  g_free(cache_dir);
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));

  gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(data_dir);

  // tessivo://localhost/… serves the built-in pages. Registered as secure so
  // that it counts as a secure context like the service's https pages.
  // Web content runs in the engine's sandbox: a page that takes over its
  // process still cannot read the user's files or reach their session.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);

  // Without a GPU, the engine's GPU path would run on an OpenGL emulation:
  // its own CPU path paints the first page sooner and keeps some 90 MiB
  // less in the web process.
  gpu_ = has_render_node();

  const std::string scheme(kOwnScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_own_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_.get()),
                                                        scheme.c_str());

  if (const auto& pem = config.deployment.test_tls_certificate_pem) {
    // Test builds trust one leaf certificate, for exactly the names it carries.
    GErrorPtr error;
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_pem(pem->c_str(), -1, error.out()));
    if (!cert) return fail("test certificate: " + error.message());
    GPtrArray* names = g_tls_certificate_get_dns_names(cert.get());
    for (guint i = 0; names && i < names->len; ++i) {
      gsize size = 0;
      auto* data_ptr = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(names->pdata[i]), &size));
      std::string host(data_ptr, size);
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert.get(), host.c_str());
    }
    if (names) g_ptr_array_unref(names);
  }
  return {};
}

void GtkPlatform::on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = serve_own_page(*self->config_, path ? path : "");
  if (!page) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = page->body.size();
  auto* body = new std::string(std::move(page->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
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
  GList* icons = gtk_window_get_default_icon_list();
  if (icons) gtk_about_dialog_set_logo(about, GDK_PIXBUF(icons->data));
  g_list_free(icons);
  g_signal_connect(about_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(about_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkPlatform*>(data)->about_ = nullptr;
                   }),
                   this);
  gtk_widget_show(about_);
}

void GtkPlatform::open_uri(const std::string& uri) {
  // The launch context lets the application that opens come to the front.
  GObjectPtr<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(gdk_display_get_default()));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        // Not reported: with no application for the scheme, nothing happens.
        GErrorPtr error;
        g_app_info_launch_default_for_uri_finish(result, error.out());
      },
      nullptr);
}

std::string GtkPlatform::block_rule_id(const std::string& address) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, address.c_str(), -1);
  std::string id = std::string("block-") + digest;
  g_free(digest);
  return id;
}

void GtkPlatform::compile_block_rule(const std::string& address, const std::string& id,
                                     std::function<void(WebKitUserContentFilter*)> done) {
  if (!rule_store_) {
    gchar* dir = g_build_filename(g_get_user_cache_dir(), config_->identity.identifier.c_str(), "content-rules", nullptr);
    rule_store_.reset(webkit_user_content_filter_store_new(dir));
    g_free(dir);
  }
  nlohmann::json rules = nlohmann::json::array({{
      // The address and nothing else.
      {"trigger", {{"url-filter", "^" + url::escape_regexp_string(address) + "$"}, {"url-filter-is-case-sensitive", true},
                   {"resource-type", {"document"}}}},
      {"action", {{"type", "block"}}},
  }});
  std::string text = rules.dump();
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  auto* job = new std::function<void(WebKitUserContentFilter*)>(std::move(done));
  webkit_user_content_filter_store_save(
      rule_store_.get(), id.c_str(), bytes, nullptr,
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(WebKitUserContentFilter*)>> job(
            static_cast<std::function<void(WebKitUserContentFilter*)>*>(data));
        GErrorPtr error;
        WebKitUserContentFilter* rule =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
        (*job)(rule);
        if (rule) webkit_user_content_filter_unref(rule);
      },
      job);
  g_bytes_unref(bytes);
}

void GtkPlatform::hide_all() {
  for (auto& weak : windows_)
    if (auto w = weak.lock()) w->minimize();
}

Result<std::shared_ptr<PlatformWindow>> GtkPlatform::open_window(const WindowSpec& spec, WindowEvents events) {
  auto window = std::make_shared<GtkWindowImpl>(*this, std::move(events));
  if (auto ok = window->create(spec, context_.get()); !ok) return Unexpected(ok.error());
  std::erase_if(windows_, [](const auto& w) { return w.expired(); });
  windows_.push_back(window);
  return std::shared_ptr<PlatformWindow>(window);
}

int GtkPlatform::run(std::function<void()> ready) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  auto* job = new std::function<void()>(std::move(ready));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_main_loop_run(loop_);
  return status_;
}

void GtkPlatform::quit(int status) {
  status_ = status;
  if (loop_) g_main_loop_quit(loop_);
}

// ---------------------------------------------------------------------------
// Window

GtkWindowImpl::~GtkWindowImpl() {
  alive_.reset();
  stop_retrying();
  if (network_) {
    g_signal_handlers_disconnect_by_data(network_, this);
    network_ = nullptr;
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (content_) g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(window_);
  }
}

Result<void> GtkWindowImpl::create(const WindowSpec& spec, WebKitWebContext* context) {
  // Scripts go into the top-level page only: sub-frames, whatever their
  // origin, never get a bridge to call.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto add_script = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  };
  if (!spec.bridge_script.empty()) {
    // The handler exists only in the bridge's own world; page script (of
    // any frame) cannot post to it.
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandler,
                                                                           kBridgeWorld);
    // Only this handler's messages: another handler's must never be read
    // as bridge calls.
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_bridge_message), this);
    add_script(spec.bridge_script, kBridgeWorld);
  }
  for (const auto& script : spec.page_scripts) add_script(script, nullptr);
  content_ = content.get();
#ifdef TESSIVO_BENCH_PROBES
  // Benchmark builds only: the engine's bare message round trip, with
  // nothing of ours on the way, for the bridge to be measured against.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tessivoBare", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::tessivoBare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
#endif

  // The page is asked for before the window exists: the web and network
  // processes start and the request leaves while GTK builds and maps the
  // window, which is most of what a user waits for at start.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (!platform_.paints_on_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  offline_fallback_ = spec.offline_fallback;
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_uri(view_, spec.url.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  install_actions();

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menubar = gtk_menu_bar_new_from_model(platform_.menu_model());
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  install_accelerators(platform_.menu_bar());

  // Sizes are the web view's own; the menu bar comes on top of them. Hidden
  // widgets measure nothing, so the contents are shown (the window is not
  // yet) before the menu bar is measured.
  gtk_widget_show_all(box);
  int menubar_height = 0;
  gtk_widget_get_preferred_height(menubar, nullptr, &menubar_height);
  if (spec.min_inner_size)
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(spec.min_inner_size->width),
                                static_cast<int>(spec.min_inner_size->height));
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(spec.inner_size.width),
                              static_cast<int>(spec.inner_size.height) + menubar_height);

  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  gtk_widget_show(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

void GtkWindowImpl::install_actions() {
  GObjectPtr<GSimpleActionGroup> actions(g_simple_action_group_new());
  static const ActionEntry<GtkWindowImpl> entries[] = {
      {"close", [](GtkWindowImpl& w) { w.close(); }},
      {"minimize", [](GtkWindowImpl& w) { w.minimize(); }},
      {"zoom",
       [](GtkWindowImpl& w) {
         if (w.maximized_)
           gtk_window_unmaximize(GTK_WINDOW(w.window_));
         else
           gtk_window_maximize(GTK_WINDOW(w.window_));
       }},
      {"fullscreen",
       [](GtkWindowImpl& w) {
         if (w.fullscreen_)
           gtk_window_unfullscreen(GTK_WINDOW(w.window_));
         else
           gtk_window_fullscreen(GTK_WINDOW(w.window_));
       }},
      {"undo", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all", [](GtkWindowImpl& w) { w.editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
  };
  add_actions(G_ACTION_MAP(actions.get()), entries, this);
  gtk_widget_insert_action_group(window_, "win", G_ACTION_GROUP(actions.get()));
  gtk_widget_insert_action_group(window_, "app", platform_.app_actions());
}

void GtkWindowImpl::install_accelerators(const std::vector<Menu>& menu_bar) {
  GtkAccelGroup* accels = gtk_accel_group_new();
  std::map<std::string, std::string> seen;  // accelerator -> detailed action
  for (const auto& menu : menu_bar)
    for (const auto& section : menu.sections)
      for (const auto& item : section)
        if (!item.accelerator.empty()) seen.emplace(item.accelerator, detailed_action_name(item.action));

  for (const auto& [accelerator, action] : seen) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    if (key == 0) continue;
    // "app.quit" -> group "app", action "quit"; the group is looked up on
    // the window when the key is pressed.
    auto* target = new std::string(action);
    GClosure* closure = g_cclosure_new(
        G_CALLBACK(+[](GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer data) -> gboolean {
          const std::string& detailed = *static_cast<std::string*>(data);
          auto dot = detailed.find('.');
          GActionGroup* group =
              gtk_widget_get_action_group(GTK_WIDGET(acceleratable), detailed.substr(0, dot).c_str());
          if (!group) return FALSE;
          g_action_group_activate_action(group, detailed.c_str() + dot + 1, nullptr);
          return TRUE;
        }),
        target, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); });
    gtk_accel_group_connect(accels, key, mods, GTK_ACCEL_VISIBLE, closure);
  }
  gtk_window_add_accel_group(GTK_WINDOW(window_), accels);
  g_object_unref(accels);
}

void GtkWindowImpl::editing_command(const char* command) {
  if (view_) webkit_web_view_execute_editing_command(view_, command);
}

gboolean GtkWindowImpl::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!jsc_value_is_string(value) || !self->events_.bridge_message) return FALSE;
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  // Answers may come later, from the main loop; the reply and the context
  // its value is made in stay alive until then.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
  self->events_.bridge_message(message, [held, context](std::string answer) {
    JSCValue* result = jsc_value_new_string(context.get(), answer.c_str());
    webkit_script_message_reply_return_value(held.get(), result);
    g_object_unref(result);
  });
  return TRUE;
}

NavigationAction GtkWindowImpl::decide(WebKitNavigationAction* action, bool new_window) {
  if (!events_.decide_navigation) return NavigationAction::Load;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationContext context{static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
                            static_cast<bool>(webkit_navigation_action_is_redirect(action)), new_window};
  return events_.decide_navigation(uri ? uri : "", context);
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      switch (self->decide(action, false)) {
        case NavigationAction::Load:
          webkit_policy_decision_use(decision);
          break;
        case NavigationAction::BlockAndHandOffIfMainFrame:
          self->block_then_use(decision, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
          break;
        default:
          webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // No second window ever opens: what the policy keeps loads here.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      if (self->decide(action, true) == NavigationAction::Load)
        webkit_web_view_load_request(self->view_, webkit_navigation_action_get_request(action));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->events_.page_replaced) self->events_.page_replaced();
  // A page of the network was committed: the service answers again.
  if (event == WEBKIT_LOAD_COMMITTED && self->retrying_) {
    self->stop_retrying();
    self->unreachable_uri_.clear();
    self->backoff_.reset();
  }
}

// A failure of the network, as opposed to a navigation that was cancelled or
// refused, or an address the engine cannot load at all. An HTTP error status
// is not a failure: the service's own error page loads.
static bool is_network_failure(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR)
    return error->code == WEBKIT_NETWORK_ERROR_FAILED || error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  return error->domain == G_RESOLVER_ERROR || error->domain == G_TLS_ERROR;
}

gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!failing_uri) return FALSE;
  if (error->domain == WEBKIT_POLICY_ERROR && self->take_pending_hand_off(failing_uri)) {
    if (self->events_.main_frame_blocked) self->events_.main_frame_blocked(failing_uri);
    return TRUE;  // the page stays as it was, with no error page
  }
  if (!self->offline_fallback_ || !is_network_failure(error)) return FALSE;
  if (!g_str_has_prefix(failing_uri, "https://") && !g_str_has_prefix(failing_uri, "http://")) return FALSE;
  self->show_offline_page(failing_uri);
  return TRUE;
}

void GtkWindowImpl::show_offline_page(const char* failing_uri) {
  auto page = platform_.own_page("/");
  if (!page) return;
  stop_retrying();
  unreachable_uri_ = failing_uri;
  // Shown in place of the address that failed, so that it takes no entry
  // of its own in the back history.
  webkit_web_view_load_alternate_html(view_, page->c_str(), failing_uri, (std::string(kOwnOrigin) + "/").c_str());

  if (!network_) {
    network_ = g_network_monitor_get_default();
    g_signal_connect(network_, "network-changed", G_CALLBACK(on_network_changed), this);
  }
  const auto delay = backoff_.next();
  retry_timer_ = g_timeout_add(static_cast<guint>(delay.count()), +[](gpointer data) -> gboolean {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->retry_timer_ = 0;
    self->retry_now();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkWindowImpl::retry_now() {
  if (unreachable_uri_.empty() || !view_) return;
  stop_retrying();
  retrying_ = true;
  webkit_web_view_reload(view_);
}

void GtkWindowImpl::stop_retrying() {
  retrying_ = false;
  if (retry_timer_) g_source_remove(retry_timer_);
  retry_timer_ = 0;
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A crash, or the process ran out of memory: the page comes back by
  // itself, unless it keeps dying, and then the offline page stands in.
  const char* uri = webkit_web_view_get_uri(view);
  if (self->crashes_.should_reload(CrashRecovery::Clock::now())) {
    webkit_web_view_reload(view);
  } else if (uri && self->offline_fallback_) {
    auto page = self->platform_.own_page("/");
    if (page) webkit_web_view_load_alternate_html(view, page->c_str(), uri, (std::string(kOwnOrigin) + "/").c_str());
  }
}

void GtkWindowImpl::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (available && !self->unreachable_uri_.empty() && !self->retrying_) self->retry_now();
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open(): treated like a "_blank" link, in this window or nowhere.
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->decide(action, true) == NavigationAction::Load)
    webkit_web_view_load_request(self->view_, webkit_navigation_action_get_request(action));
  return nullptr;
}

// A navigation that should leave the window only if it is the main frame's.
// The engine does not say which frame a navigation is for until it loads, so
// the address is first blocked for documents by a content rule, and then let
// through: no request leaves, an embedded frame stays empty, and only a
// blocked main frame is reported (load-failed), which hands the address over.
void GtkWindowImpl::block_then_use(WebKitPolicyDecision* decision, const char* uri) {
  if (!uri) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  std::string address(uri);
  auto release = [](WebKitPolicyDecision* d) { g_object_unref(d); };
  std::shared_ptr<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)), release);
  auto let_through = [this, held, address] {
    pending_hand_offs_.push_back({address, g_get_monotonic_time() + 10 * G_USEC_PER_SEC});
    webkit_policy_decision_use(held.get());
  };
  const std::string id = GtkPlatform::block_rule_id(address);
  if (std::find(block_rules_.begin(), block_rules_.end(), id) != block_rules_.end()) return let_through();

  std::weak_ptr<bool> alive = alive_;
  platform_.compile_block_rule(address, id, [this, alive, held, id, let_through](WebKitUserContentFilter* rule) {
    if (alive.expired()) return;
    if (!rule) {
      // Without the rule in place nothing may load; the hand-off is lost
      // rather than the page sent to an address that must not load here.
      webkit_policy_decision_ignore(held.get());
      return;
    }
    if (std::find(block_rules_.begin(), block_rules_.end(), id) == block_rules_.end()) {
      webkit_user_content_manager_add_filter(content_, rule);
      block_rules_.push_back(id);
      // Each rule costs a little on every load; the oldest go. They only
      // ever block addresses the policy refuses anyway.
      if (block_rules_.size() > kMaxBlockRules) {
        webkit_user_content_manager_remove_filter_by_id(content_, block_rules_.front().c_str());
        block_rules_.erase(block_rules_.begin());
      }
    }
    let_through();
  });
}

bool GtkWindowImpl::take_pending_hand_off(const char* uri) {
  const gint64 now = g_get_monotonic_time();
  std::erase_if(pending_hand_offs_, [now](const PendingHandOff& p) { return p.expires < now; });
  auto it = std::find_if(pending_hand_offs_.begin(), pending_hand_offs_.end(),
                         [uri](const PendingHandOff& p) { return p.address == uri; });
  if (it == pending_hand_offs_.end()) return false;
  pending_hand_offs_.erase(it);
  return true;
}

gboolean GtkWindowImpl::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // The page sees keys before the menu's accelerators: a web application's
  // own shortcuts and copy/paste in its fields must keep working. The web
  // view hands back what the page did not use, and only then do the
  // accelerators and the window's own key bindings get it.
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  return FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  g_signal_handlers_disconnect_by_data(widget, self);
  if (self->view_) g_signal_handlers_disconnect_by_data(self->view_, self);
  if (self->content_) g_signal_handlers_disconnect_by_data(self->content_, self);
  self->stop_retrying();
  if (self->network_) g_signal_handlers_disconnect_by_data(self->network_, self);
  self->network_ = nullptr;
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->content_ = nullptr;
  // The shell may drop its last reference to this object in the callback.
  auto destroyed = std::move(self->events_.destroyed);
  if (destroyed) destroyed();
}

}  // namespace

std::unique_ptr<Platform> make_default_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace tessivo::shell::gtk

namespace tessivo::shell {
std::unique_ptr<Platform> make_default_platform() { return gtk::make_default_platform(); }
}  // namespace tessivo::shell
