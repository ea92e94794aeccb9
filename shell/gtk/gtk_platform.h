// The platform of the GTK backend: the toolkit, the web engine's context
// (data folders, sandbox, the own page scheme, the test certificate), the
// application's actions and about box, timers, the network monitor and the
// event loop.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/gtk/desktop_services.h"
#include "shell/gtk/start_at_login.h"
#include "shell/platform.h"

namespace tessivo::shell::gtk {

class Appearance;
class GtkWindowImpl;

// Benchmark builds only: the moment `what` happened, for the timeline of a
// start (a line to the file TESSIVO_BENCH_TIMELINE names). Nothing otherwise.
void bench_mark(const char* what);
// Benchmark builds only: the probes make bench calls from its pages.
void install_bench_probes(WebKitUserContentManager* content);
// Benchmark builds only, when TESSIVO_BENCH_TIMELINE is set: counts the main
// loop's wake-ups and what woke it, and our own timers that fired; SIGUSR1
// writes the counts to the timeline. Nothing otherwise.
void install_loop_probe();

// `path` as a folder only its owner can enter (0700), made with its parents
// when missing; an existing one loses what others could do in it.
Result<void> make_private_folder(const std::string& path);

// Where the content rules are compiled to: <runtime>/<identifier>/content-rules
// when `runtime_dir` passes the single-instance channel's check (a folder,
// not a link, owned by `uid`, mode 0700), else the same under `cache_dir`.
std::string content_rule_folder(const char* runtime_dir, const std::string& cache_dir, const std::string& identifier,
                                uid_t uid);

class GtkPlatform final : public Platform {
 public:
  ~GtkPlatform() override;

  Result<void> start(const AppConfig& config, const std::vector<Menu>& menu_bar, PlatformEvents events) override;
  Result<std::shared_ptr<PlatformWindow>> open_window(const WindowOptions& options, WindowEvents events) override;
  void open_uri(const std::string& uri) override;
  void show_in_folder(const std::string& path) override;
  std::unique_ptr<PlatformTimer> start_timer(std::chrono::milliseconds delay, std::function<void()> due) override;
  void watch_network(std::function<void(bool available)> changed) override;
  int run(std::function<void()> ready) override;
  void quit(int status) override;
  std::string state_folder() override;
  TrayIcon* tray() override;
  Dock* dock() override;
  LoginStart* login_start() override;

  // What the windows share.
  GMenuModel* menu_model() const { return G_MENU_MODEL(menu_.get()); }
  const std::vector<Menu>& menu_bar() const { return menu_bar_; }
  GActionGroup* app_actions() const { return G_ACTION_GROUP(app_actions_.get()); }
  bool paints_on_gpu() const { return gpu_; }
  const std::string& identifier() const { return config_->identity.identifier; }
  // The desktop entry's file name, which names the program to the desktop.
  std::string desktop_entry() const { return identifier() + ".desktop"; }
  // Where the frame hand-off keeps its compiled content rules.
  WebKitUserContentFilterStore* rule_store();
  // At the user's first key press; later calls do nothing.
  void start_spell_checking();

 private:
  Result<void> start_engine(const AppConfig& config);
  void install_app_actions();
  // When this program is the default application for `uri`'s scheme, the
  // next one that takes it (null when there is none); otherwise nullopt:
  // the default one opens it.
  std::optional<glib::Owned<GAppInfo>> application_besides_this_one(const std::string& uri) const;
  static void on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer data);
  void show_about();
  void hide_all();

  const AppConfig* config_ = nullptr;
  PlatformEvents events_;
  std::vector<Menu> menu_bar_;
  glib::Owned<GMenu> menu_;
  glib::Owned<GSimpleActionGroup> app_actions_;
  glib::Owned<WebKitWebContext> context_;
  bool gpu_ = true;
  bool spelling_ = false;
  GtkWidget* about_ = nullptr;  // owned by GTK's list of toplevels
  glib::Owned<WebKitUserContentFilterStore> rule_store_;
  glib::Owned<GMainLoop> loop_;
  int status_ = 0;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  // Made when the program first asks for them.
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<DockBadge> dock_;
  std::unique_ptr<AutostartEntry> autostart_;
  GNetworkMonitor* network_ = nullptr;  // GIO's own, for the whole process
  std::function<void(bool)> network_changed_;
  std::unique_ptr<Appearance> appearance_;
};

}  // namespace tessivo::shell::gtk
