/*
 * Questions wait in a deque whose front is the one on the bar, and both ask() overloads feed it; a
 * null request marks one of the program's own. An answer pops the front, and show_next() then puts
 * up the next question or hides the bar. `heard_` is told when the bar has finished sliding in, or
 * at once when it is already open.
 */
#include "shell/gtk/permission_bar.h"

#include "shell/gtk/accessibility.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {

PermissionBar::PermissionBar(std::function<void(const std::string&)> heard) : heard_(std::move(heard)) {
  bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  name_close_button(bar_, tr("Close"));
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar_), tr("_Deny").c_str(), GTK_RESPONSE_REJECT);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar_), tr("_Allow").c_str(), GTK_RESPONSE_ACCEPT);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  // The bar slides in; its buttons are there for the keyboard once it is in.
  gtk_container_forall(
      GTK_CONTAINER(bar_),
      +[](GtkWidget* child, gpointer data) {
        // The revealer is an internal child of the info bar, which gtk_container_forall() visits
        // and gtk_container_foreach() would skip.
        if (GTK_IS_REVEALER(child)) static_cast<PermissionBar*>(data)->revealer_ = child;
      },
      this);
  if (revealer_) g_signal_connect(revealer_, "notify::child-revealed", G_CALLBACK(on_revealed), this);
  gtk_widget_show_all(bar_);
  // Keeps a later gtk_widget_show_all() on the window from bringing up a bar with no question.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
}

void PermissionBar::ask(WebKitPermissionRequest* request, std::string question, std::function<void()> before_allowing,
                        std::function<void(bool)> answered) {
  // A page asking again and again gets no for the rest, and the user's
  // answers are not taken for them.
  if (questions_.size() >= kMaxQuestions) {
    // With four questions held, the shown one included, a fifth is denied here and neither of its
    // callbacks runs.
    webkit_permission_request_deny(request);
    return;
  }
  questions_.push_back({glib::ref(request), std::move(question), std::move(before_allowing), std::move(answered)});
  // Only a question that found the queue empty goes up now; on_response() gets to the others.
  if (questions_.size() == 1) show_next();
}

void PermissionBar::ask(std::string question, std::function<void(bool)> answered, std::function<void()> dropped) {
  if (questions_.size() >= kMaxQuestions) {
    dropped();
    return;
  }
  questions_.push_back({nullptr, std::move(question), nullptr, std::move(answered), std::move(dropped)});
  if (questions_.size() == 1) show_next();
}

void PermissionBar::show_next() {
  if (questions_.empty()) {
    gtk_widget_hide(bar_);
    return;
  }
  gtk_label_set_text(GTK_LABEL(label_), questions_.front().text.c_str());
  told_ = false;
  gtk_widget_show(bar_);
  // An open bar gives no new child-revealed notice, so a question following another is reported
  // from here.
  if (!revealer_ || gtk_revealer_get_child_revealed(GTK_REVEALER(revealer_))) in_place();
}

void PermissionBar::on_revealed(GObject* revealer, GParamSpec*, gpointer data) {
  auto* self = static_cast<PermissionBar*>(data);
  // The notice also comes when the bar has slid out.
  if (gtk_revealer_get_child_revealed(GTK_REVEALER(revealer)) && !self->questions_.empty()) self->in_place();
}

void PermissionBar::in_place() {
  if (told_ || !heard_) return;
  told_ = true;
  heard_("bar in place: permission");
}

void PermissionBar::on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* self = static_cast<PermissionBar*>(data);
  if (self->questions_.empty()) return;
  // Taken off the queue before any callback runs, so one that calls ask() or deny_all() does not
  // meet this question again.
  Question question = std::move(self->questions_.front());
  self->questions_.pop_front();
  const bool allowed = response == GTK_RESPONSE_ACCEPT;  // closing the bar denies
  if (allowed && question.before_allowing) question.before_allowing();
  if (question.request && allowed)
    webkit_permission_request_allow(question.request.get());
  else if (question.request)
    webkit_permission_request_deny(question.request.get());
  if (question.answered) question.answered(allowed);
  self->show_next();
}

bool PermissionBar::deny_all() {
  const bool some = !questions_.empty();
  // The queue is emptied first, so callbacks cannot disturb the loop. `answered` stays silent
  // here, as the user gave no answer.
  for (auto& question : std::exchange(questions_, {})) {
    if (question.request)
      webkit_permission_request_deny(question.request.get());
    else if (question.dropped)
      question.dropped();
  }
  gtk_widget_hide(bar_);
  return some;
}

}  // namespace tessivo::shell::gtk
