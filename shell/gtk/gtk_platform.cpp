#include "shell/gtk/gtk_platform.h"

#include "shell/glib/callback.h"
#include "shell/glib/test_log.h"
#include "shell/glib/timeout.h"
#include "shell/gtk/accessibility.h"
#include "shell/gtk/actions.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/bench_probes.h"
#include "shell/gtk/default_apps.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/file_manager.h"
#include "shell/gtk/menu_model.h"
#include "shell/gtk/presence.h"
#include "shell/files/local_file.h"
#include "shell/files/private_folder.h"
#include "shell/gtk/spelling.h"
#include "shell/gtk/window.h"
#include "shell/instance/executable.h"

#include <cstdio>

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

  install_app_actions();
  menu_ = build_menu();
  bench_mark("icon, menu model and actions made");
  auto engine = make_engine(config);
  bench_mark("engine context made");
  if (!engine) return Unexpected(engine.error());
  engine_ = std::move(*engine);
  spelling_ = std::make_unique<SpellingChecker>(engine_.context.get());
  g_signal_connect(engine_.context.get(), "download-started", G_CALLBACK(on_download_started), this);
  rules_.emplace(config.identity.identifier, config.identity.cache_folder);
  return {};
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
    autostart_ = std::make_unique<AutostartEntry>(desktop_entry(), config_->package.display_name, config_->identity.icon);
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

void GtkPlatform::open_uri(const std::string& uri) { open_in_default_application(uri, desktop_entry()); }

void GtkPlatform::show_in_folder(const std::string& path) {
  show_in_file_manager(path, [this](const std::string& folder) { open_uri(folder); });
}

void GtkPlatform::start_spell_checking() {
  if (spelling_) spelling_->start();
}

Spelling* GtkPlatform::spelling() { return spelling_.get(); }

void GtkPlatform::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& weak : self->windows_)
    if (auto window = weak.lock(); window && window->owns(view)) return window->start_download(download);
  // Not one of the windows' pages: nothing is saved.
  webkit_download_cancel(download);
}

Result<std::shared_ptr<PlatformWindow>> GtkPlatform::open_window(const WindowOptions& options, WindowEvents events) {
  auto window = std::make_shared<GtkWindowImpl>(*this, std::move(events));
  if (auto ok = window->create(options, engine_.context.get()); !ok) return Unexpected(ok.error());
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
  using Job = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        glib::held<Job>(data)();
        return G_SOURCE_REMOVE;
      },
      glib::hold(Job(std::move(ready))), &glib::release<Job>);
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
  const std::string& folder = config_->identity.state_folder;
  (void)make_private_folder(folder);
  return folder;
}

glib::Owned<GMenu> GtkPlatform::build_menu() {
  std::vector<const MenuItem*> program_items;
  auto model = build_menu_model(menu_bar_, &program_items);
  install_program_actions(G_ACTION_MAP(app_actions_.get()), program_items, events_.menu_item);
  return model;
}

void GtkPlatform::menus_closed() {
  if (!waiting_menu_bar_) return;
  // After the bar's own handling of the close: the item chosen, if any,
  // still finds its action.
  menus_closed_.start(0, [this] {
    if (auto waiting = std::exchange(waiting_menu_bar_, std::nullopt)) set_menu_bar(*waiting);
  });
}

void GtkPlatform::set_menu_bar(const std::vector<Menu>& menu_bar) {
  for (auto& weak : windows_)
    if (auto window = weak.lock(); window && window->menu_open()) {
      waiting_menu_bar_ = menu_bar;
      glib::test_log("menu change held while a menu is open");
      return;
    }
  waiting_menu_bar_.reset();
  menu_bar_ = menu_bar;
  auto fresh = build_menu();
  // The windows' menu bars follow the model they were made from: it
  // changes in place.
  g_menu_remove_all(menu_.get());
  const int count = g_menu_model_get_n_items(G_MENU_MODEL(fresh.get()));
  for (int i = 0; i < count; ++i) {
    Owned<GMenuItem> item(g_menu_item_new_from_model(G_MENU_MODEL(fresh.get()), i));
    g_menu_append_item(menu_.get(), item.get());
  }
  for (auto& weak : windows_)
    if (auto window = weak.lock()) window->menu_changed();
}

void GtkPlatform::start_again(const std::vector<std::string>& arguments) {
  // A command line of the desktop's kind: each word quoted for the shell,
  // and '%' doubled so that nothing reads as a field code.
  std::vector<std::string> words{instance::running_executable()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::string command;
  for (const auto& word : words) {
    for (const char c : glib::take_string(g_shell_quote(word.c_str()))) {
      if (c == '%') command += '%';
      command += c;
    }
    command += ' ';
  }
  Owned<GError> error;
  Owned<GAppInfo> info(g_app_info_create_from_commandline(
      command.c_str(), nullptr, G_APP_INFO_CREATE_SUPPORTS_STARTUP_NOTIFICATION, glib::out(error)));
  // The desktop's launch context hands the new process what it needs to
  // take the focus (a startup id on X11, an activation token on Wayland).
  Owned<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gdk_display_get_default()));
  if (info && !g_app_info_launch(info.get(), nullptr, G_APP_LAUNCH_CONTEXT(context.get()), glib::out(error)))
    info.reset();
  if (!info) std::fprintf(stderr, "tessivo: cannot start again: %s\n", glib::message(error).c_str());
}

TrayIcon* GtkPlatform::tray() {
  if (!tray_) tray_ = std::make_unique<Tray>([this] { return tray_icon_folder(); });
  return tray_.get();
}

Presence* GtkPlatform::presence() {
  if (!presence_) presence_ = std::make_unique<DesktopPresence>();
  return presence_.get();
}

Dock* GtkPlatform::dock() {
  if (!dock_) dock_ = std::make_unique<DockBadge>(desktop_entry());
  return dock_.get();
}

void GtkPlatform::quit(int status) {
  status_ = status;
  if (loop_) g_main_loop_quit(loop_.get());
}

// Where the tray's host finds the program's icon by its name, laid out as an
// icon theme: the icons installed with this copy (share/icons beside its
// bin/), else a folder of the program's own cache, written from its
// built-in icon when it does not hold it already.
std::string GtkPlatform::tray_icon_folder() {
  const std::string name = config_->identity.icon + ".png";
  const std::string inside = "/hicolor/256x256/apps";
  std::string executable = instance::running_executable();
  for (int up = 0; up < 2 && executable.rfind('/') != std::string::npos; ++up)
    executable.resize(executable.rfind('/'));
  const std::string installed = executable + "/share/icons";
  if (g_file_test((installed + inside + "/" + name).c_str(), G_FILE_TEST_IS_REGULAR)) return installed;
  const std::string own = config_->identity.cache_folder + "/icons";
  const std::string_view icon = config_->app_icon_png;
  for (const std::string& folder : {own + inside, own}) {
    const auto now = read_local_file(folder + "/" + name, icon.size(), LinkAtPath::Refused);
    if (now && *now == icon) continue;
    if (auto written = write_local_file(folder, name, icon); !written) {
      g_warning("the tray's icon: %s", written.error().message.c_str());
      return {};
    }
  }
  return own;
}

void GtkPlatform::end_engine() { end_engine_processes(std::chrono::seconds(2)); }

}  // namespace tessivo::shell::gtk
