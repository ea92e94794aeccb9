// The names downloaded files are saved under.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/files/file_names.h"

namespace tessivo::shell {
namespace {

TEST(Downloads, SafeNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"rapport.pdf", "rapport.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\facture.pdf", "facture.pdf"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"...", "download"},
      {"", "download"},
      {"  .hidden  ", "hidden"},
      {"photo d'été.jpg", "photo d'été.jpg"},
      // Cut at 200 bytes, never inside a character: 66 "€" are 198 bytes.
      {std::string(500, 'a'), std::string(200, 'a')},
      {[] { std::string s; for (int i = 0; i < 100; ++i) s += "€"; return s + ".txt"; }(),
       [] { std::string s; for (int i = 0; i < 66; ++i) s += "€"; return s; }()},
      {"x" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "é"; return s; }(),
       "x" + [] { std::string s; for (int i = 0; i < 99; ++i) s += "é"; return s; }()},
  };
  for (const auto& [suggested, safe] : cases) EXPECT_EQ(safe_file_name(suggested), safe) << suggested;
}

TEST(Downloads, NeverOverAnExistingFile) {
  const std::set<std::string> folder = {"rapport.pdf", "rapport (1).pdf", "notes", "archive.tar.gz"};
  auto taken = [&](const std::string& name) { return folder.contains(name); };
  EXPECT_EQ(free_file_name("nouveau.pdf", taken), "nouveau.pdf");
  EXPECT_EQ(free_file_name("rapport.pdf", taken), "rapport (2).pdf");
  EXPECT_EQ(free_file_name("notes", taken), "notes (1)");
  EXPECT_EQ(free_file_name("archive.tar.gz", taken), "archive.tar (1).gz");
  EXPECT_EQ(free_file_name("plein.pdf", [](const std::string&) { return true; }), std::nullopt);
}

// The file system takes 255 bytes a name: the saved name with the engine's
// own suffix while it writes, and with any number that makes it free.
TEST(Downloads, EveryNameFitsTheFileSystem) {
  const std::string euros = [] { std::string s; for (int i = 0; i < 300; ++i) s += "€"; return s; }();
  for (const std::string& suggested : {std::string(1000, 'a'), std::string(1000, 'a') + ".pdf", euros + ".txt",
                                       "a." + std::string(400, 'x'), "." + euros}) {
    const std::string name = safe_file_name(suggested);
    EXPECT_LE(name.size() + std::string_view(".wkdownload").size(), kMaxNameBytes) << suggested;
    // Only the name with this number is free.
    for (int number : {1, 9, 99, 999}) {
      const std::string mark = " (" + std::to_string(number) + ")";
      auto free = free_file_name(name, [&](const std::string& candidate) { return candidate.find(mark) == std::string::npos; });
      ASSERT_TRUE(free) << suggested;
      EXPECT_LE(free->size(), kMaxNameBytes) << *free;
    }
  }
  // A name already at the limit gives way to the number, on a character's boundary.
  const auto numbered = free_file_name(euros.substr(0, 255), [](const std::string& c) { return c.find('(') == std::string::npos; });
  ASSERT_TRUE(numbered);
  EXPECT_LE(numbered->size(), kMaxNameBytes);
  EXPECT_TRUE(numbered->ends_with("€ (1)"));
}

TEST(Downloads, FileAddresses) {
  EXPECT_EQ(file_uri("/home/léa/Téléchargements/a b#c?.pdf"),
            "file:///home/l%C3%A9a/T%C3%A9l%C3%A9chargements/a%20b%23c%3F.pdf");
}

}  // namespace
}  // namespace tessivo::shell
