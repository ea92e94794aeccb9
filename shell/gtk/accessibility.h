// What assistive technologies read of the program's own widgets: the
// application's name, and names for the controls whose looks alone say
// what they do (a cross, a bar).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tessivo::shell::gtk {

// The name the application is announced by. GTK 3 announces its program
// name, which here is the identifier the desktop entry and the window's
// application id need; the product's name is put in its place for the
// accessibility tree alone.
void name_application(const std::string& name);

// The name `widget` is read by, in place of what GTK makes of its looks.
void name_widget(GtkWidget* widget, const std::string& name);

// Names the close button GTK puts in a search bar or an info bar (a cross
// it reads as nothing), and gives it the same text as its tooltip.
void name_close_button(GtkWidget* bar, const std::string& name);

}  // namespace tessivo::shell::gtk
