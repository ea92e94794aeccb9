// Downloads of the window's pages: saved in the user's Download folder,
// written under a hidden temporary name and given their final name (never
// one that exists) when complete; a bar above the page shows each one under
// way with its progress and a way to cancel it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

struct DownloadOutcome {
  bool complete = false;  // false: failed (not cancelled by the user)
  std::string name;       // the file's name as saved, or as it would have been
  std::string path;       // complete only
};

class Downloads {
 public:
  explicit Downloads(std::function<void(const DownloadOutcome&)> done);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  GtkWidget* widget() const { return box_; }  // to go above the page
  void start(WebKitDownload* download);

 private:
  struct Item;
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer);
  static void on_progress(GObject*, GParamSpec*, gpointer);
  static void on_failed(WebKitDownload*, GError*, gpointer);
  static void on_finished(WebKitDownload*, gpointer);
  Item* find(WebKitDownload* download);
  void remove(Item* item);

  std::function<void(const DownloadOutcome&)> done_;
  GtkWidget* box_;  // owned by the widget it is packed in
  std::vector<std::unique_ptr<Item>> items_;
};

// The user's Download folder: XDG's, else ~/Downloads; made when missing.
std::string download_folder();

}  // namespace tessivo::shell::gtk
