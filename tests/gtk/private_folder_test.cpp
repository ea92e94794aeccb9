// The session's folders are the user's alone, whatever state they were in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "shell/gtk/gtk_platform.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
// those would also fail the comparison.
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
      // Set explicitly, since the umask would otherwise strip bits such as the group's write from
      // 0775.
      chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    ASSERT_TRUE(make_private_folder(folder)) << c.name;
    // An existing folder only loses permissions: 0775 & 0700 gives 0700, while 0500 stays 0500 and
    // is not widened to 0700.
    const mode_t expected = c.existing_mode < 0 ? 0700 : static_cast<mode_t>(c.existing_mode) & 0700;
    EXPECT_EQ(mode_of(folder), expected) << c.name;
  }
  // Deleting anything inside a folder needs write permission on it, so the owner gets it back
  // before the clean-up.
  chmod((root / "narrower").c_str(), 0700);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessivo::shell::gtk
