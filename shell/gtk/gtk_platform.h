// The platform of the GTK backend: the toolkit, the application's actions
// and about box, the windows, timers, the network monitor and the event
// loop; and the parts it holds, a file each: the engine's context, the
// content rules, default applications, the file manager, spelling, the
// tray, the dock and start at login.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/glib/timeout.h"
#include "shell/gtk/content_rules.h"
#include "shell/gtk/desktop_services.h"
#include "shell/gtk/engine.h"
#include "shell/gtk/spelling.h"
#include "shell/gtk/start_at_login.h"
#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

class Appearance;
class GtkWindowImpl;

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
  void end_engine() override;
  std::string state_folder() override;
  void set_menu_bar(const std::vector<Menu>& menu_bar) override;
  // A window's bar closed its menus: a change that waited for it is made.
  void menus_closed();
  void start_again(const std::vector<std::string>& arguments) override;
  TrayIcon* tray() override;
  Dock* dock() override;
  LoginStart* login_start() override;
  Spelling* spelling() override;
  Presence* presence() override;

  // What the windows share.
  GMenuModel* menu_model() const { return G_MENU_MODEL(menu_.get()); }
  const std::vector<Menu>& menu_bar() const { return menu_bar_; }
  GActionGroup* app_actions() const { return G_ACTION_GROUP(app_actions_.get()); }
  bool paints_on_gpu() const { return engine_.gpu; }
  const std::string& identifier() const { return config_->identity.identifier; }
  // Where the program keeps what it remembers; made when written to.
  const std::string& state_folder_path() const { return config_->identity.state_folder; }
  // The desktop entry's file name, which names the program to the desktop.
  std::string desktop_entry() const { return identifier() + ".desktop"; }
  // Where the frame hand-off keeps its compiled content rules.
  WebKitUserContentFilterStore* rule_store() { return rules_->store(); }
  // At the user's first key press; later calls do nothing.
  void start_spell_checking();

 private:
  void install_app_actions();
  // A model of menu_bar_, its program items' actions installed.
  glib::Owned<GMenu> build_menu();
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer data);
  void show_about();
  std::string tray_icon_folder();
  void hide_all();

  const AppConfig* config_ = nullptr;
  PlatformEvents events_;
  std::vector<Menu> menu_bar_;
  // A change of the menus waits while one is open: making the bar anew
  // would close it under the user's pointer.
  std::optional<std::vector<Menu>> waiting_menu_bar_;
  glib::Timeout menus_closed_;
  glib::Owned<GMenu> menu_;
  glib::Owned<GSimpleActionGroup> app_actions_;
  Engine engine_;
  std::optional<ContentRules> rules_;
  std::unique_ptr<SpellingChecker> spelling_;
  GtkWidget* about_ = nullptr;  // owned by GTK's list of toplevels
  glib::Owned<GMainLoop> loop_;
  int status_ = 0;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  // Made when the program first asks for them.
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<DockBadge> dock_;
  std::unique_ptr<AutostartEntry> autostart_;
  std::unique_ptr<Presence> presence_;
  GNetworkMonitor* network_ = nullptr;  // GIO's own, for the whole process
  std::function<void(bool)> network_changed_;
  std::unique_ptr<Appearance> appearance_;
};

}  // namespace tessivo::shell::gtk
