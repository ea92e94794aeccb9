// The find bar above the page: typed text highlights its matches as it is
// typed, with their count ("2 of 5"); Enter and Ctrl+G go to the next,
// Shift+Enter and Ctrl+Shift+G to the previous; Escape closes it and gives
// the focus back to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tessivo::shell::gtk {

class FindBar {
 public:
  // `report` hears the count's text whenever it changes (for the tests).
  FindBar(WebKitWebView* view, std::function<void(const std::string&)> report);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* widget() const { return bar_; }  // to go above the page
  void open();
  void next();
  void previous();
  void close();

 private:
  static void on_changed(GtkSearchEntry*, gpointer);
  static void on_counted(WebKitFindController*, guint count, gpointer);
  static void on_failed(WebKitFindController*, gpointer);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer);
  void search();
  void show_count();

  WebKitWebView* view_;
  WebKitFindController* finder_;  // the web view's
  GtkWidget* bar_;                // owned by the widget it is packed in
  GtkWidget* entry_;
  GtkWidget* count_;
  std::function<void(const std::string&)> report_;
  unsigned total_ = 0;
  unsigned current_ = 0;
};

}  // namespace tessivo::shell::gtk
