// What the desktop's light or dark style means for the window: the portal's
// values in every shape it sends them, GNOME's names, and GNOME's settings
// found without aborting when they are not there.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/glib/owned.h"
#include "shell/gtk/appearance.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;
using glib::Owned;

TEST(Appearance, ThePortalsValueInEachShapeItComes) {
  const std::optional<bool> none;
  const struct {
    const char* value;  // GVariant text
    std::optional<bool> dark;
  } cases[] = {
      {"uint32 0", none},            // no preference
      {"uint32 1", true},            // dark
      {"uint32 2", false},           // light
      {"uint32 3", none},            // a value of a later version
      {"<uint32 1>", true},          // ReadOne's answer, and a change's value
      {"<<uint32 1>>", true},        // Read's, one variant more
      {"<<uint32 2>>", false},
      {"<<<uint32 1>>>", none},      // deeper than any portal wraps it
      {"int32 1", true},             // signed, as a careless backend may send it
      {"int32 -1", none},
      {"uint64 1", none},
      {"'prefer-dark'", none},
      {"true", none},
  };
  for (const auto& c : cases) {
    Owned<GVariant> value(g_variant_ref_sink(g_variant_parse(nullptr, c.value, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(value) << c.value;
    EXPECT_EQ(dark_from_portal(value.get()), c.dark) << c.value;
  }
  EXPECT_EQ(dark_from_portal(nullptr), none);
}

TEST(Appearance, GnomesNames) {
  const std::optional<bool> none;
  const struct {
    const char* value;
    std::optional<bool> dark;
  } cases[] = {
      {"prefer-dark", true}, {"prefer-light", false}, {"default", none}, {"", none}, {"Prefer-Dark", none},
  };
  for (const auto& c : cases) EXPECT_EQ(dark_from_gnome(c.value), c.dark) << c.value;
}

// A schema folder holding the schema `id` with `keys`, compiled as the
// system's are.
std::string schema_folder(const fs::path& dir, const std::string& id, const std::string& keys) {
  fs::create_directories(dir);
  std::ofstream(dir / (id + ".gschema.xml")) << "<schemalist><schema id='" << id << "' path='/tests/" << id << "/'>"
                                             << keys << "</schema></schemalist>\n";
  const std::string command = "glib-compile-schemas " + dir.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir.string();
}

TEST(Appearance, GnomesSettingsOnlyWhereTheSchemaHasTheKey) {
  const std::string kInterface = "org.gnome.desktop.interface";
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  char pattern[] = "/tmp/tessivo-schemas-XXXXXX";
  const fs::path dir = g_mkdtemp(pattern);
  const struct {
    const char* what;
    std::string folder;  // empty: no source at all
    bool found;
  } cases[] = {
      {"no schemas at all", "", false},
      {"a desktop without GNOME's schemas",
       schema_folder(dir / "other", "org.example.other", "<key name='color-scheme' type='s'><default>''</default></key>"),
       false},
      {"the schema of a GNOME before the key",
       schema_folder(dir / "old", kInterface, "<key name='gtk-theme' type='s'><default>'Adwaita'</default></key>"),
       false},
      {"the schema with the key",
       schema_folder(dir / "current", kInterface,
                     "<key name='color-scheme' type='s'><default>'prefer-dark'</default></key>"),
       true},
  };
  for (const auto& c : cases) {
    Owned<GSettingsSchemaSource> source;
    if (!c.folder.empty())
      source.reset(g_settings_schema_source_new_from_directory(c.folder.c_str(), nullptr, FALSE, nullptr));
    auto settings = gnome_interface_settings(source.get());
    ASSERT_EQ(settings != nullptr, c.found) << c.what;
    if (settings) {
      Owned<char> value(g_settings_get_string(settings.get(), "color-scheme"));
      EXPECT_EQ(dark_from_gnome(value.get()), true) << c.what;
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tessivo::shell::gtk
