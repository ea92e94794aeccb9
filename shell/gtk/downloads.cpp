#include "shell/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "shell/page_requests.h"
#include "shell/translation.h"

namespace tessivo::shell::gtk {

using glib::Owned;

struct Downloads::Item {
  Owned<WebKitDownload> download;
  std::string folder;
  std::string name;     // the file's name once complete (it may still change)
  std::string partial;  // the path it is written under meanwhile
  bool failed = false;
  GtkWidget* row = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
};

std::string download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = xdg && *xdg ? xdg : glib::take_string(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

Downloads::Downloads(std::function<void(const DownloadOutcome&)> done) : done_(std::move(done)) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_no_show_all(box_, TRUE);
}

Downloads::~Downloads() {
  for (auto& item : items_) g_signal_handlers_disconnect_by_data(item->download.get(), this);
}

Downloads::Item* Downloads::find(WebKitDownload* download) {
  auto it = std::find_if(items_.begin(), items_.end(), [download](const auto& i) { return i->download.get() == download; });
  return it == items_.end() ? nullptr : it->get();
}

void Downloads::start(WebKitDownload* download) {
  auto item = std::make_unique<Item>();
  item->download = glib::ref(download);
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);

  item->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(item->row), 4);
  item->label = gtk_label_new(tr("Downloading…").c_str());
  gtk_label_set_ellipsize(GTK_LABEL(item->label), PANGO_ELLIPSIZE_MIDDLE);
  item->progress = gtk_progress_bar_new();
  gtk_widget_set_valign(item->progress, GTK_ALIGN_CENTER);
  GtkWidget* cancel = gtk_button_new_with_label(tr("Cancel").c_str());
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(webkit_download_cancel), download);
  gtk_box_pack_start(GTK_BOX(item->row), item->label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(item->row), item->progress, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(item->row), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), item->row, FALSE, FALSE, 0);
  gtk_widget_show_all(item->row);
  gtk_widget_show(box_);
  items_.push_back(std::move(item));
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return FALSE;
  item->folder = download_folder();
  item->name = safe_file_name(suggested ? suggested : "");
  // The temporary name is free too: another download of the same name may
  // be under way.
  const std::string partial = free_file_name(partial_file_name(item->name), [&](const std::string& candidate) {
    return g_file_test((item->folder + "/" + candidate).c_str(), G_FILE_TEST_EXISTS);
  });
  item->partial = item->folder + "/" + partial;
  const std::string uri = glib::take_string(g_filename_to_uri(item->partial.c_str(), nullptr, nullptr));
  webkit_download_set_destination(download, uri.c_str());
  gtk_label_set_text(GTK_LABEL(item->label), item->name.c_str());
  return TRUE;
}

void Downloads::on_progress(GObject* object, GParamSpec*, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  if (Item* item = self->find(WEBKIT_DOWNLOAD(object)))
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(item->progress),
                                  webkit_download_get_estimated_progress(WEBKIT_DOWNLOAD(object)));
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return;
  item->failed = true;
  // Nothing of it stays behind.
  if (!item->partial.empty()) g_unlink(item->partial.c_str());
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  if (!cancelled && self->done_) self->done_({false, item->name, {}});
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return;
  // A transfer cut off by the server may still end as "finished": what came
  // is checked against what the server said it would send.
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    const guint64 expected = webkit_uri_response_get_content_length(response);
    if (!item->failed && expected > 0 && webkit_download_get_received_data_length(download) < expected) {
      item->failed = true;
      if (!item->partial.empty()) g_unlink(item->partial.c_str());
      if (self->done_) self->done_({false, item->name, {}});
    }
  }
  if (!item->failed && !item->partial.empty()) {
    // The final name is taken now, never over a file that appeared
    // meanwhile: a rename that refuses to replace, tried name after name.
    std::string name = item->name;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = free_file_name(item->name, [&](const std::string& candidate) {
        return g_file_test((item->folder + "/" + candidate).c_str(), G_FILE_TEST_EXISTS);
      });
      const std::string path = item->folder + "/" + name;
      if (renameat2(AT_FDCWD, item->partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        // Never run as a program by a click in a file manager.
        GStatBuf info;
        if (g_stat(path.c_str(), &info) == 0) g_chmod(path.c_str(), info.st_mode & 0666);
        if (self->done_) self->done_({true, name, path});
        break;
      }
      if (errno != EEXIST) {
        g_unlink(item->partial.c_str());
        if (self->done_) self->done_({false, item->name, {}});
        break;
      }
    }
  }
  self->remove(item);
}

void Downloads::remove(Item* item) {
  g_signal_handlers_disconnect_by_data(item->download.get(), this);
  gtk_widget_destroy(item->row);
  std::erase_if(items_, [item](const auto& i) { return i.get() == item; });
  if (items_.empty()) gtk_widget_hide(box_);
}

}  // namespace tessivo::shell::gtk
