// Where the content rules go: they hold whole addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/gtk/content_rules.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The content rules hold whole addresses: the runtime folder the
// environment names is used only when it passes the socket folder's check.
TEST(PrivateFolder, ContentRulesGoToTheRuntimeFolderOnlyWhenItIsTheUsersAlone) {
  // mkdtemp writes the folder's real name over the X's in place, so the pattern has to be a
  // writable array and not a pointer to a literal.
  char pattern[] = "/tmp/tessivo-rules-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  // The mode is set by a separate chmod because the umask cuts down what create_directory gives:
  // under a umask of 022, 0770 would arrive as 0750.
  auto folder = [&](const char* name, mode_t mode) {
    fs::create_directory(root / name);
    chmod((root / name).c_str(), mode);
    return (root / name).string();
  };
  const std::string runtime = folder("runtime", 0700);
  const std::string cache = folder("cache", 0700);
  // The link's target passes the check when named directly, so a refusal here can come only from
  // the link itself.
  fs::create_symlink(runtime, root / "link");
  std::ofstream(root / "file") << "x";
  const std::string id = "com.norvane.tessivo";
  // The runtime folder is shared between programs, so the path there gets the application's id as
  // a level of its own; the cache path is used as given.
  const std::string in_runtime = runtime + "/" + id + "/content-rules", in_cache = cache + "/content-rules";
  // The uid is a parameter, so the "another user's" row needs no second account: it offers the
  // caller's own 0700 folder together with getuid() + 1, and ownership alone no longer matches.
  const struct {
    const char* what;
    std::string runtime_dir;
    uid_t uid;
    std::string expected;
  } cases[] = {
      {"the user's alone", runtime, getuid(), in_runtime},
      {"open to others", folder("open", 0755), getuid(), in_cache},
      {"shared with the group", folder("group", 0770), getuid(), in_cache},
      {"another user's", runtime, getuid() + 1, in_cache},
      {"a link to the user's folder", (root / "link").string(), getuid(), in_cache},
      {"a file", (root / "file").string(), getuid(), in_cache},
      {"missing", (root / "missing").string(), getuid(), in_cache},
      {"relative", "runtime", getuid(), in_cache},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_rule_folder(c.runtime_dir.c_str(), cache, id, c.uid), c.expected) << c.what;
  // A null pointer is what getenv gives for an unset variable; it must lead to the cache like the
  // other refusals.
  EXPECT_EQ(content_rule_folder(nullptr, cache, id, getuid()), in_cache);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessivo::shell::gtk
