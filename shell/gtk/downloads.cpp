/*
 * Takes each WebKit download from start() to its end through the engine's signals.
 * on_decide_destination asks admit_, stages a file and shows a row; on_progress moves the bar;
 * on_failed discards what was written; on_finished delivers the file if it came whole, then
 * removes the item. The Item, looked up by its WebKitDownload pointer, carries the state from one
 * signal to the next, and its flags keep an outcome from being reported twice. All items share
 * folder_, which is opened on demand and let go once no item has a staged file.
 */
#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "shell/gtk/accessibility.h"
#include "shell/files/file_names.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {

using glib::Owned;

// One download from start() until remove(). `staged` is set only while a file of it lies in the
// staging folder, and release_folder_if_idle() relies on that. The three widgets stay null until
// show(), so a refused download never has a row.
struct Downloads::Item {
  Owned<WebKitDownload> download;
  std::optional<NavigationContext> context;
  std::string name;  // the file's name as the page suggested it, made safe
  std::optional<StagedDownload> staged;
  bool admitted = false;
  bool refused = false;  // cancelled by us, not by the user
  bool ended = false;    // failed, or cancelled
  bool told = false;     // its end has been reported
  GtkWidget* row = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
};

std::string download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // An XDG entry that is unset or empty falls back to the home folder's Downloads. The mode below
  // applies only to folders made here; one that exists keeps its own.
  std::string folder = xdg && *xdg ? xdg : glib::take_string(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

void clear_download_leftovers() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = xdg && *xdg ? xdg : glib::take_string(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  Owned<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
  // The thread may still run after this function has returned, so the task owns a copy of the path
  // and frees it. Running the task takes a reference of its own, which lets `task` go out of scope
  // here.
  g_task_set_task_data(task.get(), g_strdup(folder.c_str()), g_free);
  g_task_run_in_thread(task.get(), +[](GTask*, gpointer, gpointer data, GCancellable*) {
    const std::string path = static_cast<const char*>(data);
    struct stat info {};
    // Only a staging folder that is already there: nothing is made for this.
    const std::string staging = path + "/" + std::string(kStagingFolderName);
    // lstat does not follow links: a symbolic link under the staging folder's name is no directory
    // here, and is left alone.
    if (::lstat(staging.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (auto opened = DownloadFolder::open(path, ::geteuid())) {
      opened->clear_leftovers();
      opened->remove_staging_if_empty();
    }
  });
}

Downloads::Downloads(Admit admit, std::function<void(const DownloadOutcome&)> done)
    : admit_(std::move(admit)), done_(std::move(done)) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A show_all on the window would otherwise reveal an empty bar. show() and remove() alone decide
  // whether it is visible.
  gtk_widget_set_no_show_all(box_, TRUE);
}

Downloads::~Downloads() {
  for (auto& item : items_) {
    // Disconnected before the cancel: its "failed" and "finished" would otherwise call into an
    // object that is being destroyed. So no outcome is reported for these downloads.
    g_signal_handlers_disconnect_by_data(item->download.get(), this);
    // What is not complete stays in no folder.
    webkit_download_cancel(item->download.get());
    if (item->staged && folder_) folder_->discard(*item->staged);
    // Without this reset the item would still count as staged, and the call after the loop would
    // keep the folder open.
    item->staged.reset();
  }
  release_folder_if_idle();
}

Downloads::Item* Downloads::find(WebKitDownload* download) {
  auto it = std::find_if(items_.begin(), items_.end(), [download](const auto& i) { return i->download.get() == download; });
  return it == items_.end() ? nullptr : it->get();
}

// Counts from admission until removal. A download that is just being decided is not in the number
// yet, so admit_ hears only of the others: with two under way, the third is asked about with 2.
int Downloads::running() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& i) { return i->admitted; }));
}

DownloadFolder* Downloads::folder() {
  // Someone deleted the staging folder: a new one, or no download would
  // ever stage again.
  if (folder_ && !folder_->staging_exists()) folder_.reset();
  if (!folder_) {
    if (auto opened = DownloadFolder::open(download_folder(), ::geteuid())) folder_.emplace(std::move(*opened));
  }
  // The pointer leads into folder_ and is good only until the next call of folder(), stage() or
  // release_folder_if_idle(), each of which may reset it.
  return folder_ ? &*folder_ : nullptr;
}

Result<StagedDownload> Downloads::stage(const std::string& name) {
  DownloadFolder* opened = folder();
  if (!opened) return fail("no Download folder");
  auto staged = opened->stage(name);
  // Deleted between the look and the staging (by the user, or by another
  // profile's program that just ended its last download): once more.
  if (!staged && !opened->staging_exists() && (opened = folder())) staged = opened->stage(name);
  return staged;
}

void Downloads::release_folder_if_idle() {
  // One staged file is enough to keep the folder: its item still needs it to deliver or discard.
  if (!folder_ || std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->staged.has_value(); })) return;
  folder_->remove_staging_if_empty();
  folder_.reset();
}

void Downloads::start(WebKitDownload* download, std::optional<NavigationContext> context) {
  auto item = std::make_unique<Item>();
  item->download = glib::ref(download);
  item->context = context;
  webkit_download_set_allow_overwrite(download, FALSE);
  // The item joins the list at the end of this function; each handler finds it there by the
  // download's pointer, and does nothing for one it does not know.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
  items_.push_back(std::move(item));
}

void Downloads::show(Item& item) {
  item.row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(item.row), 4);
  item.label = gtk_label_new(item.name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(item.label), PANGO_ELLIPSIZE_MIDDLE);
  item.progress = gtk_progress_bar_new();
  gtk_widget_set_valign(item.progress, GTK_ALIGN_CENTER);
  GtkWidget* cancel = gtk_button_new_with_label(tr("Cancel").c_str());
  // Rows look alike to a screen reader: each control says whose it is.
  name_widget(item.progress, tr("Downloading {0}", {item.name}));
  name_widget(cancel, tr("Cancel downloading {0}", {item.name}));
  // The button holds a bare pointer to the download. remove() destroys the row before the item
  // gives up its reference, so a click cannot reach a freed download.
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(webkit_download_cancel), item.download.get());
  gtk_box_pack_start(GTK_BOX(item.row), item.label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(item.row), item.progress, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(item.row), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), item.row, FALSE, FALSE, 0);
  gtk_widget_show_all(item.row);
  gtk_widget_show(box_);
}

// `told` is set before done_ runs, so that on_failed and on_finished stay silent later. The cancel
// comes last because the download's end leads to remove(), which frees the item.
void Downloads::refuse(Item& item, bool tell) {
  item.refused = true;
  if (tell && !item.told && done_) {
    item.told = true;
    done_({false, item.name, {}});
  }
  webkit_download_cancel(item.download.get());
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return FALSE;
  item->name = safe_file_name(suggested ? suggested : "");
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Without a context nobody is known to have asked, and a refusal then stays silent.
  const bool asked = item->context && item->context->user_gesture;
  if (!uri || !self->admit_ || !self->admit_(uri, item->context, self->running())) {
    // A page's flood of downloads goes nowhere, and says nothing.
    self->refuse(*item, asked);
    // TRUE although no destination was set: the decision is made, and WebKit's own handler must
    // not choose a place for the file.
    return TRUE;
  }
  item->admitted = true;
  DownloadFolder* folder = self->folder();
  // A file that cannot fit is refused before anything is written.
  WebKitURIResponse* response = webkit_download_get_response(download);
  // Zero when the server announced no length; such a download passes the check for room, as does
  // any when the free space is unknown. With 500 bytes announced and 400 free, `staged` keeps its
  // "no room" failure and the download is refused. `folder` must not be used after stage(), which
  // may have opened the folder anew.
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  const auto free = folder ? folder->free_bytes() : std::nullopt;
  Result<StagedDownload> staged = fail("no room");
  if (folder && !(free && announced > *free)) staged = self->stage(item->name);
  if (!staged) {
    self->refuse(*item, true);
    return TRUE;
  }
  item->staged = std::move(*staged);
  // WebKit is given a URI here, not a path. GFile does the escaping: "a b.pdf" becomes
  // "a%20b.pdf".
  Owned<GFile> file(g_file_new_for_path(item->staged->path.c_str()));
  const std::string destination = glib::take_string(g_file_get_uri(file.get()));
  webkit_download_set_destination(download, destination.c_str());
  self->show(*item);
  return TRUE;
}

void Downloads::on_progress(GObject* object, GParamSpec*, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  // Progress can be notified before the destination is decided, when there is no bar yet.
  if (Item* item = self->find(WEBKIT_DOWNLOAD(object)); item && item->progress)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(item->progress),
                                  webkit_download_get_estimated_progress(WEBKIT_DOWNLOAD(object)));
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return;
  // The item stays in the list: on_finished, which follows, sees `ended`, skips the delivery and
  // removes it.
  item->ended = true;
  // Nothing of it stays behind.
  if (item->staged && self->folder_) self->folder_->discard(*item->staged);
  item->staged.reset();
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  // One that was never admitted says nothing: a page's flood of failing
  // addresses makes no flood of notifications.
  if (!cancelled && item->admitted && !item->refused && !item->told && self->done_) {
    item->told = true;
    self->done_({false, item->name, {}});
  }
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Item* item = self->find(download);
  if (!item) return;
  // The engine says "finished" after "failed" too.
  if (!item->ended && item->staged && self->folder_) {
    // A transfer cut off by the server may still end as "finished": what
    // came is checked against what the server said it would send.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
    // With 1000 bytes announced and 400 received, the file is discarded and `told` stays false, so
    // the report below says it failed. An announced length of 0 means unknown, and the file is
    // delivered unchecked.
    if (expected > 0 && webkit_download_get_received_data_length(download) < expected) {
      self->folder_->discard(*item->staged);
    } else if (auto name = self->folder_->deliver(*item->staged)) {
      // Set only after a delivery that worked. The name reported is the one deliver() gave, which
      // may differ from item->name.
      item->told = true;
      if (self->done_) self->done_({true, *name, self->folder_->path() + "/" + *name});
    }
    item->staged.reset();
  }
  // Reached untold by a transfer that was cut off, or by a file that could not be delivered.
  if (!item->ended && item->admitted && !item->told && !item->refused && self->done_) self->done_({false, item->name, {}});
  self->remove(item);
}

// `item` is dangling once erased, so its signals and row go first. The folder is looked at last,
// when this item no longer counts.
void Downloads::remove(Item* item) {
  g_signal_handlers_disconnect_by_data(item->download.get(), this);
  if (item->row) gtk_widget_destroy(item->row);
  std::erase_if(items_, [item](const auto& i) { return i.get() == item; });
  if (std::none_of(items_.begin(), items_.end(), [](const auto& i) { return i->row != nullptr; })) gtk_widget_hide(box_);
  release_folder_if_idle();
}

}  // namespace tessivo::shell::gtk
