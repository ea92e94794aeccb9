// Downloads of the window's pages: admitted by the shell (who asked, from
// where, how many at once), written through the Download folder's staging
// folder (shell/files/download_folder.h) and moved into the folder under a name
// of their own when complete; a bar above the page shows each one under way
// with its progress and a way to cancel it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/files/download_folder.h"
#include "shell/glib/owned.h"
#include "shell/policy/navigation.h"

namespace tessivo::shell::gtk {

struct DownloadOutcome {
  bool complete = false;  // false: failed (not cancelled by the user)
  std::string name;       // the file's name as saved, or as it would have been
  std::string path;       // complete only
};

class Downloads {
 public:
  // `admit`: may a download of this address start, with this many others
  // under way (and the user's action behind it, when known here)?
  using Admit = std::function<bool(const std::string& address, std::optional<NavigationContext> context, int running)>;

  Downloads(Admit admit, std::function<void(const DownloadOutcome&)> done);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  GtkWidget* widget() const { return box_; }  // to go above the page
  void start(WebKitDownload* download, std::optional<NavigationContext> context);

 private:
  struct Item;
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer);
  static void on_progress(GObject*, GParamSpec*, gpointer);
  static void on_failed(WebKitDownload*, GError*, gpointer);
  static void on_finished(WebKitDownload*, gpointer);
  Item* find(WebKitDownload* download);
  void show(Item& item);
  // Cancels the download; the user hears of it when they asked for it.
  void refuse(Item& item, bool tell);
  void remove(Item* item);
  int running() const;
  // The Download folder with its staging folder, opened when first needed
  // and again when the staging folder was deleted; closed, and the staging
  // folder removed, once no download is staged.
  DownloadFolder* folder();
  Result<StagedDownload> stage(const std::string& name);
  void release_folder_if_idle();

  Admit admit_;
  std::function<void(const DownloadOutcome&)> done_;
  GtkWidget* box_;  // owned by the widget it is packed in
  std::vector<std::unique_ptr<Item>> items_;
  std::optional<DownloadFolder> folder_;
};

// The user's Download folder: XDG's, else ~/Downloads; made when missing.
std::string download_folder();

// Removes, off the main thread, what earlier runs left in the Download
// folder's staging folder, if there is one.
void clear_download_leftovers();

}  // namespace tessivo::shell::gtk
