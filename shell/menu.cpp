/*
 * Holds the default menu bar and the two text conversions its labels rely on. Labels mark their
 * mnemonic with "&"; escape_mnemonics() protects plain text that goes into such a label, and
 * to_gtk_mnemonic() rewrites a finished label into GTK's underscore form.
 */
#include "shell/menu.h"

namespace tessivo::shell {

std::string escape_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

std::string to_gtk_mnemonic(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 2);
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '&') {
      // A doubled "&" is one literal character, and its second half is skipped so that it does not
      // start a mnemonic: "A&&B" becomes "A&B", while "C&lose" becomes "C_lose".
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      // GTK takes a single underscore for the mnemonic mark, so a literal one is doubled.
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<Menu> standard_menu_bar(std::string_view app_name) {
  // Escaped once for the labels below: "R&D" is stored as "R&&D", which to_gtk_mnemonic() turns
  // back into "R&D".
  const std::string name = escape_mnemonics(app_name);
  using A = StandardAction;
  return {
      {name,
       {
           {{"About " + name, A::About, ""}},
           {{"Hide " + name, A::Hide, ""}},
           {{"Quit " + name, A::Quit, "<Primary>q"}},
       }},
      {"File", {{{"C&lose Window", A::CloseWindow, "<Primary>w"}}}},
      {"Edit",
       {
           {{"Undo", A::Undo, "<Primary>z"}, {"Redo", A::Redo, "<Primary><Shift>z"}},
           {{"Cu&t", A::Cut, "<Primary>x"},
            {"&Copy", A::Copy, "<Primary>c"},
            {"&Paste", A::Paste, "<Primary>v"},
            {"Select &All", A::SelectAll, "<Primary>a"}},
       }},
      {"View", {{{"Toggle Full Screen", A::ToggleFullScreen, "F11"}}}},
      {"Window",
       {
           {{"&Minimize", A::Minimize, ""}, {"Zoom", A::Zoom, ""}},
           {{"C&lose Window", A::CloseWindow, "<Primary>w"}},
       }},
      {"Help", {}},
  };
}

}  // namespace tessivo::shell
