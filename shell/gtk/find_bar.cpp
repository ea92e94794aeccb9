/*
 * Searches the page through the web view's find controller and shows which match is current.
 * Typing runs search(), which asks for a count and a search; on_counted or on_failed then sets
 * total_ and current_, and show_count() turns them into text for the label and report_. While
 * total_ is above zero, current_ runs from 1 to total_; next() and previous() step it themselves,
 * alongside the controller.
 */
#include "shell/gtk/find_bar.h"

#include "shell/gtk/accessibility.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {
namespace {

constexpr guint kMaxMatches = 1000;
// Wrapping around must match the arithmetic in next() and previous(), which also go from the last
// match to the first and back.
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

FindBar::FindBar(WebKitWebView* view, std::function<void(const std::string&)> report)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)), report_(std::move(report)) {
  bar_ = gtk_search_bar_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  const std::string what = tr("Find in the page");
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), what.c_str());
  // GTK names a search entry "Search", in its own language: the placeholder
  // says better what it looks for.
  name_widget(entry_, what);
  count_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), box);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  name_close_button(bar_, tr("Close"));
  gtk_widget_show_all(box);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_key), this);
  // The search entry's own keys: Ctrl+G, Ctrl+Shift+G, Escape.
  g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->next(); }), this);
  g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->previous(); }), this);
  g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this);
  // Closed by its own button or by Escape: the page gets the focus back.
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* self = static_cast<FindBar*>(data);
                     // The notification comes on opening too, and only closing matters. The mode
                     // is already off here, so close() goes straight to its second half.
                     if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->bar_))) self->close();
                   }),
                   this);
}

FindBar::~FindBar() {
  // The controller belongs to the web view and may outlive this bar; its signals must not reach a
  // freed object.
  g_signal_handlers_disconnect_by_data(finder_, this);
}

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  // Selecting the old text lets typing replace it.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  // Called with the bar open, this only switches the mode off; the notification calls close()
  // again, and that call does the rest. The bar's own button switches the mode off first, so both
  // ways end the search once.
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_))) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);  // comes back here
    return;
  }
  webkit_find_controller_search_finish(finder_);
  total_ = current_ = 0;
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // Until the count arrives total_ stays 0, and next() and previous() do nothing. The label keeps
  // its earlier text until then.
  total_ = current_ = 0;
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    show_count();
    return;
  }
  current_ = 1;
  webkit_find_controller_count_matches(finder_, text, kOptions, kMaxMatches);
  webkit_find_controller_search(finder_, text, kOptions, kMaxMatches);
}

void FindBar::next() {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_))) return open();
  if (total_ == 0) return;
  // Of 3 matches, 2 goes to 3, and 3 goes to 3 % 3 + 1 = 1.
  current_ = current_ % total_ + 1;
  webkit_find_controller_search_next(finder_);
  show_count();
}

void FindBar::previous() {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_))) return open();
  if (total_ == 0) return;
  // Adding total_ first keeps the sum from falling below zero. Of 3 matches, 1 goes to (1 + 3 - 2)
  // % 3 + 1 = 3, and 3 goes to 2.
  current_ = (current_ + total_ - 2) % total_ + 1;
  webkit_find_controller_search_previous(finder_);
  show_count();
}

// No matches reads "Not found" only when something was typed; with an empty entry the text is
// empty, and report_ gets that too.
void FindBar::show_count() {
  std::string text;
  if (total_ > 0)
    text = tr("{0} of {1}", {std::to_string(current_), std::to_string(total_)});
  else if (*gtk_entry_get_text(GTK_ENTRY(entry_)))
    text = tr("Not found");
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  if (report_) report_(text);
}

void FindBar::on_changed(GtkSearchEntry*, gpointer data) { static_cast<FindBar*>(data)->search(); }

void FindBar::on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->total_ = count;
  // Counting starts again at the first match, or at 0 when there is none, which keeps current_
  // within total_.
  self->current_ = count ? 1 : 0;
  self->show_count();
}

void FindBar::on_failed(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  // A count of zero sets the same values, so it does not matter which of the two signals comes
  // first.
  self->total_ = self->current_ = 0;
  self->show_count();
}

gboolean FindBar::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  const guint key = event->keyval;
  if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
    if (event->state & GDK_SHIFT_MASK)
      self->previous();
    else
      self->next();
    // TRUE keeps Enter from the entry's own handling. Other keys return FALSE, so that typing and
    // the entry's shortcuts still work.
    return TRUE;
  }
  return FALSE;
}

}  // namespace tessivo::shell::gtk
