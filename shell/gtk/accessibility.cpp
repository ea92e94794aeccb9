#include "shell/gtk/accessibility.h"

namespace tessivo::shell::gtk {
namespace {

const char* (*toolkit_root_name)(AtkObject*) = nullptr;

// The root's class reads the program name whatever the object was named:
// a name given to it comes first.
const char* given_root_name(AtkObject* root) {
  if (root->name) return root->name;
  return toolkit_root_name ? toolkit_root_name(root) : nullptr;
}

GtkWidget* find_close_button(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close"))
    return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  // Every child, the container's internal ones included: the button is one.
  struct Search {
    GtkWidget* found = nullptr;
  } search;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer data) {
        auto* search = static_cast<Search*>(data);
        if (!search->found) search->found = find_close_button(child);
      },
      &search);
  return search.found;
}

}  // namespace

void name_application(const std::string& name) {
  AtkObject* root = atk_get_root();
  if (!root) return;
  AtkObjectClass* type = ATK_OBJECT_GET_CLASS(root);
  if (type->get_name != given_root_name) {
    toolkit_root_name = type->get_name;
    type->get_name = given_root_name;
  }
  atk_object_set_name(root, name.c_str());
}

void name_widget(GtkWidget* widget, const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

void name_close_button(GtkWidget* bar, const std::string& name) {
  GtkWidget* button = find_close_button(bar);
  if (!button) return;
  name_widget(button, name);
  gtk_widget_set_tooltip_text(button, name.c_str());
}

}  // namespace tessivo::shell::gtk
