// The session's folders are the user's alone, whatever state they were in,
// and no link planted inside them is followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/files/local_file.h"
#include "shell/files/private_folder.h"

namespace tessivo::shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(PrivateFolder, MadeOrTightenedToTheOwnerAlone) {
  char pattern[] = "/tmp/tessivo-private-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const struct {
    const char* name;
    int existing_mode;  // -1: missing
  } cases[] = {{"missing/nested", -1}, {"open", 0755}, {"shared", 0775}, {"wide", 0777}, {"already", 0700},
               {"narrower", 0500}};
  for (const auto& c : cases) {
    const fs::path folder = root / c.name;
    if (c.existing_mode >= 0) {
      fs::create_directory(folder);
      chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    ASSERT_TRUE(make_private_folder(folder)) << c.name;
    const mode_t expected = c.existing_mode < 0 ? 0700 : static_cast<mode_t>(c.existing_mode) & 0700;
    EXPECT_EQ(mode_of(folder), expected) << c.name;
  }
  chmod((root / "narrower").c_str(), 0700);
  fs::remove_all(root);
}

// A desktop entry goes into a folder the user shares with other programs
// (their applications, their autostart): made private when missing, and
// left as it is otherwise; the entry itself is written whole.
TEST(PrivateFolder, AnEntryInASharedFolderLeavesTheFolderAsItWas) {
  char pattern[] = "/tmp/tessivo-shared-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const struct {
    const char* name;
    int existing_mode;  // -1: missing
    mode_t expected;
  } cases[] = {{"missing/applications", -1, 0700}, {"open", 0755, 0755}, {"private", 0700, 0700}};
  for (const auto& c : cases) {
    const fs::path folder = root / c.name;
    if (c.existing_mode >= 0) {
      fs::create_directory(folder);
      chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    ASSERT_TRUE(write_local_file(folder, "com.example.desktop", "[Desktop Entry]\n", FolderAccess::AsItIs)) << c.name;
    EXPECT_EQ(mode_of(folder), c.expected) << c.name;
    if (c.existing_mode < 0) EXPECT_EQ(mode_of(folder.parent_path()), 0700u) << c.name;
    std::ifstream entry(folder / "com.example.desktop");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(entry), {}), "[Desktop Entry]\n") << c.name;
  }
  // A file at the folder's place is no folder.
  std::ofstream(root / "a-file");
  EXPECT_FALSE(write_local_file(root / "a-file", "x.desktop", "", FolderAccess::AsItIs));
  fs::remove_all(root);
}

// A link planted inside the program's folder is refused and left as it
// is; the base the user chose is followed.
TEST(PrivateFolder, NoFolderInsideTheProgramsIsALinkFollowed) {
  char pattern[] = "/tmp/tessivo-private-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "elsewhere" / "inside");
  chmod((root / "elsewhere").c_str(), 0755);
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "base");  // the user's own link
  ASSERT_TRUE(make_private_folder_below((root / "base").string(), "profiles/abc"));
  EXPECT_TRUE(fs::is_directory(root / "real" / "profiles" / "abc"));
  EXPECT_EQ(mode_of(root / "real" / "profiles"), 0700u);
  EXPECT_EQ(mode_of(root / "real" / "profiles" / "abc"), 0700u);

  // Planted at the last folder and at one on the way: refused, untouched.
  fs::create_directory_symlink(root / "elsewhere", root / "real" / "profiles" / "planted");
  fs::create_directory(root / "real" / "other");
  fs::create_directory_symlink(root / "elsewhere", root / "real" / "other" / "profiles");
  std::ofstream(root / "real" / "profiles" / "file") << "x";
  const struct {
    const char* inside;
    const char* says;
  } refused[] = {{"profiles/planted", "is a link"},
                 {"other/profiles/inside", "is a link"},
                 {"profiles/file", "Not a directory"},
                 {"profiles/../elsewhere", "not a folder of the program's"}};
  for (const auto& c : refused) {
    auto made = make_private_folder_below((root / "base").string(), c.inside);
    ASSERT_FALSE(made) << c.inside;
    EXPECT_NE(made.error().message.find(c.says), std::string::npos) << made.error().message;
  }
  EXPECT_EQ(mode_of(root / "elsewhere"), 0755u);
  EXPECT_TRUE(fs::is_empty(root / "elsewhere" / "inside"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessivo::shell
