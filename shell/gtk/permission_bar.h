// The bar above the page that asks the user about a page's request for the
// microphone, the camera, the screen or the location: "Allow" or "Deny"; closing it
// denies. One question at a time; a few others wait their turn, and past
// them a request is denied at once.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>

#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

class PermissionBar {
 public:
  // `heard` is told when the bar, in place, takes the user's keys.
  explicit PermissionBar(std::function<void(const std::string&)> heard);
  GtkWidget* widget() const { return bar_; }

  // Asks `question`; `before_allowing` runs when the user allows, before
  // the request is; `answered` gets the user's answer (false when the bar is
  // closed) once the request is answered.
  void ask(WebKitPermissionRequest* request, std::string question, std::function<void()> before_allowing,
           std::function<void(bool)> answered);
  // A question of the program's own (no request of the engine's): only
  // `answered` hears the answer; `dropped` hears when it goes unanswered
  // (the page went, too many questions).
  void ask(std::string question, std::function<void(bool)> answered, std::function<void()> dropped);
  // Every question still open is denied (the page went away). True when
  // there was one.
  bool deny_all();

 private:
  static constexpr std::size_t kMaxQuestions = 4;  // shown and waiting
  struct Question {
    glib::Owned<WebKitPermissionRequest> request;
    std::string text;
    std::function<void()> before_allowing;
    std::function<void(bool)> answered;
    std::function<void()> dropped;  // the program's own questions
  };
  static void on_response(GtkInfoBar*, gint response, gpointer);
  static void on_revealed(GObject*, GParamSpec*, gpointer);
  void show_next();
  void in_place();

  GtkWidget* bar_;  // owned by the widget it is packed in
  GtkWidget* label_;
  GtkWidget* revealer_ = nullptr;  // the bar's own, which slides it in
  std::deque<Question> questions_;
  std::function<void(const std::string&)> heard_;
  bool told_ = false;  // that the question in front is in place
};

}  // namespace tessivo::shell::gtk
