/*
 * Shows a question in a modal dialog and gives `answered` one result: the text typed, an empty
 * string for a question without a field, or nullopt when declined. One Asked holds the state; the
 * dialog owns it as object data and the signal handlers borrow it. Accepting goes through check()
 * and answer() before the dialog is destroyed. Any other response only destroys it, and releasing
 * the data then declines.
 */
#include "shell/gtk/question_dialog.h"

#include "shell/glib/callback.h"
#include "shell/glib/guard.h"
#include "shell/gtk/accessibility.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {
namespace {

// Lives as long as the dialog (its data), so that a window that goes with
// its dialog open still declines the question once.
struct Asked {
  // A copy, because the handlers use it long after ask_in_dialog() has returned and the caller's
  // question may be gone.
  Question question;
  std::function<void(std::optional<std::string>)> answered;
  std::function<void(const std::string&)> heard;
  GtkWidget* entry = nullptr;
  GtkWidget* reason = nullptr;
  GtkWidget* accept = nullptr;

  void answer(std::optional<std::string> text) {
    if (!answered) return;
    auto call = std::move(answered);
    // Emptied before the call, so the decline that comes with the dialog's end, or a second answer
    // from inside the callback, finds nothing to do. A moved-from std::function need not be empty,
    // hence the explicit null.
    answered = nullptr;
    if (heard) heard(text ? "question answered" : "question declined");
    glib::guarded([&] { call(std::move(text)); });
  }

  // Whether the line may be sent as it is now; says why not under it.
  bool check() {
    if (!entry || !question.check) return true;
    // No value means the text is accepted. Any string refuses it, even an empty one, which greys
    // the button without giving a reason.
    const auto why = glib::guarded(std::optional<std::string>(""),
                                   [&] { return question.check(gtk_entry_get_text(GTK_ENTRY(entry))); });
    gtk_label_set_text(GTK_LABEL(reason), why.value_or("").c_str());
    gtk_widget_set_sensitive(accept, !why);
    if (why && heard) heard("question refused " + *why);
    return !why;
  }
};

}  // namespace

GtkWidget* ask_in_dialog(GtkWindow* parent, const Question& question,
                   std::function<void(std::optional<std::string>)> answered,
                   std::function<void(const std::string&)> heard) {
  gpointer held = glib::hold(Asked{question, std::move(answered), std::move(heard)});
  auto* asked = &glib::held<Asked>(held);
  // The title goes through "%s" because GTK takes a format here: a "50%" in it must stay plain
  // text.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("Cancel").c_str(), GTK_RESPONSE_CANCEL);
  asked->accept = gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(asked->accept),
                              question.destructive ? "destructive-action" : "suggested-action");
  // A destructive answer is never the one Enter gives by itself.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), question.destructive && !question.check ? GTK_RESPONSE_CANCEL
                                                                                               : GTK_RESPONSE_ACCEPT);
  if (question.check) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    asked->entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(asked->entry), question.placeholder.c_str());
    // Enter in the field triggers the default response, which is accept whenever there is a field,
    // even for a destructive question.
    gtk_entry_set_activates_default(GTK_ENTRY(asked->entry), TRUE);
    name_widget(asked->entry, question.placeholder.empty() ? question.title : question.placeholder);
    asked->reason = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(asked->reason), 0);
    gtk_label_set_line_wrap(GTK_LABEL(asked->reason), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(asked->reason), 50);
    gtk_box_pack_start(GTK_BOX(area), asked->entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), asked->reason, FALSE, FALSE, 0);
    g_signal_connect(asked->entry, "changed",
                     G_CALLBACK(+[](GtkEditable*, gpointer data) { static_cast<Asked*>(data)->check(); }), asked);
    // No "changed" has come for the empty field yet, so the button starts grey until an edit
    // passes check().
    gtk_widget_set_sensitive(asked->accept, FALSE);
  }
  // Runs when the dialog lets go of its data, whichever way it ended; after an accepted answer
  // this decline has no effect.
  g_object_set_data_full(G_OBJECT(dialog), "tessivo-question", held, +[](gpointer data) {
    auto asked = glib::take<Asked>(data);
    asked->answer(std::nullopt);
  });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* a = static_cast<Asked*>(data);
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Enter in the field comes here even while the button is grey.
                       if (!a->check()) return;
                       // Without a field, accepting gives an empty string, which the caller can
                       // tell from the nullopt of a decline.
                       a->answer(a->entry ? std::string(gtk_entry_get_text(GTK_ENTRY(a->entry))) : std::string());
                     }
                     // Must stay last: destroying the dialog can free what `a` points to.
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   asked);
  // The moment keys reach it, for whoever follows what the window shows.
  g_signal_connect(dialog, "notify::is-active", G_CALLBACK(+[](GObject* dialog, GParamSpec*, gpointer data) {
                     auto* a = static_cast<Asked*>(data);
                     // The property also changes when the window loses the keyboard, which is not
                     // reported.
                     if (a->heard && gtk_window_is_active(GTK_WINDOW(dialog))) a->heard("question has the keyboard");
                   }),
                   asked);
  gtk_widget_show_all(dialog);
  // Otherwise the focus could start on a button and typing would not reach the field.
  if (asked->entry) gtk_widget_grab_focus(asked->entry);
  if (asked->heard) asked->heard("question asked " + question.title);
  return dialog;
}

}  // namespace tessivo::shell::gtk
