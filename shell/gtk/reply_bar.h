// The bar above the page that takes a typed reply to a notification, for a
// desktop whose notifications take none themselves: the notification's
// title and body, a field with the placeholder and the focus, the button
// that sends; Enter sends, Escape or the close button cancels. One reply at
// a time: a new one takes the place of the one before.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

class ReplyBar {
 public:
  // `heard`: a line for the test builds' window log.
  explicit ReplyBar(std::function<void(const std::string&)> heard);
  ~ReplyBar();
  ReplyBar(const ReplyBar&) = delete;
  ReplyBar& operator=(const ReplyBar&) = delete;

  GtkWidget* widget() const { return bar_; }

  void ask(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered);
  // The page went: the question goes with it, unanswered.
  void cancel();

 private:
  static void on_response(GtkInfoBar*, gint response, gpointer);
  static void on_activate(GtkEntry*, gpointer);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer);
  void finish(std::optional<std::string> text);

  std::function<void(const std::string&)> heard_;
  GtkWidget* bar_;  // owned by the widget it is packed in
  GtkWidget* title_;
  GtkWidget* body_;
  GtkWidget* entry_;
  GtkWidget* send_;
  std::function<void(std::optional<std::string>)> answered_;
};

}  // namespace tessivo::shell::gtk
