/*
 * Builds one info bar, hidden until a question comes, and reuses it for each reply. ask() fills it
 * and keeps the callback in answered_, which is non-null just while a question is pending. The
 * send button and Enter meet in on_activate(), while Escape, the close button and cancel() give no
 * text; these ways out end in finish(), which hides the bar and passes on the answer.
 */
#include "shell/gtk/reply_bar.h"

#include "shell/glib/guard.h"
#include "shell/gtk/accessibility.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {

ReplyBar::ReplyBar(std::function<void(const std::string&)> heard) : heard_(std::move(heard)) {
  bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  name_close_button(bar_, tr("Close"));
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_));
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  title_ = gtk_label_new("");
  body_ = gtk_label_new("");
  for (GtkWidget* label : {title_, body_}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
  }
  entry_ = gtk_entry_new();
  gtk_widget_set_hexpand(entry_, TRUE);
  gtk_box_pack_start(GTK_BOX(content), texts, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), entry_, TRUE, TRUE, 0);
  send_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "", GTK_RESPONSE_ACCEPT);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_key), this);
  // The moment what the user types goes to the field.
  g_signal_connect(entry_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* self = static_cast<ReplyBar*>(data);
                     if (self->heard_ && self->answered_) self->heard_("reply has the keyboard");
                     return FALSE;
                   }),
                   this);
  // The children are shown once here, so ask() need only show the bar. No-show-all then keeps a
  // show_all on a parent from revealing it with no question.
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
}

// The handlers carry a raw pointer to this object, and the widgets may outlive it in their
// container, so they are disconnected first. A pending callback is dropped without being called.
ReplyBar::~ReplyBar() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  // Nobody answers any more.
  answered_ = nullptr;
}

void ReplyBar::ask(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) {
  // The one before is answered with nothing: one reply at a time.
  finish(std::nullopt);
  answered_ = std::move(answered);
  gtk_label_set_text(GTK_LABEL(title_), prompt.title.c_str());
  gtk_label_set_text(GTK_LABEL(body_), prompt.body.c_str());
  gtk_widget_set_visible(body_, !prompt.body.empty());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), prompt.placeholder.c_str());
  gtk_entry_set_text(GTK_ENTRY(entry_), "");
  gtk_button_set_label(GTK_BUTTON(send_), prompt.submit.c_str());
  name_widget(entry_, prompt.placeholder.empty() ? tr("Reply") : prompt.placeholder);
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  if (heard_) heard_("reply asked " + prompt.title);
}

void ReplyBar::cancel() {
  if (answered_ && heard_) heard_("reply cancelled");
  finish(std::nullopt);
}

// The bar is hidden and answered_ emptied before the callback runs, so a callback may call ask()
// again and have its new question stay. With nothing pending this only hides the bar.
void ReplyBar::finish(std::optional<std::string> text) {
  gtk_widget_hide(bar_);
  if (auto answered = std::exchange(answered_, nullptr)) glib::guarded([&] { answered(std::move(text)); });
}

void ReplyBar::on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* self = static_cast<ReplyBar*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    if (self->heard_ && self->answered_) self->heard_("reply cancelled");
    return self->finish(std::nullopt);
  }
  // Going through the Enter handler gives the button the same check for empty text.
  on_activate(GTK_ENTRY(self->entry_), data);
}

void ReplyBar::on_activate(GtkEntry* entry, gpointer data) {
  auto* self = static_cast<ReplyBar*>(data);
  // A copy, because the entry owns its text and a callback that calls ask() clears the field.
  const std::string text = gtk_entry_get_text(entry);
  // An empty reply sends nothing; the bar waits for one.
  if (text.empty() || !self->answered_) return;
  if (self->heard_) self->heard_("reply sent");
  self->finish(text);
}

// TRUE keeps Escape from going further; other keys return FALSE and reach the entry.
gboolean ReplyBar::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  auto* self = static_cast<ReplyBar*>(data);
  if (self->heard_ && self->answered_) self->heard_("reply cancelled");
  self->finish(std::nullopt);
  return TRUE;
}

}  // namespace tessivo::shell::gtk
