// Where a download is written and how it reaches the Download folder, in a
// folder where someone has planted links at every name the program uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>

#include "shell/files/download_folder.h"

namespace tessivo::shell {
namespace {

namespace fs = std::filesystem;

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tessivo-download-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    downloads_ = root_ / "Téléchargements";
    outside_ = root_ / "ailleurs";
    fs::create_directory(downloads_);
    fs::create_directory(outside_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // What the engine does with a staged download: it writes the file there.
  static void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> listing(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path root_, downloads_, outside_;
};

TEST_F(DownloadFolderTest, LinksPlantedAtEveryNameWriteNothingOutside) {
  // Dangling links and links to a real file, at the names the program
  // used to write under and at the names the file would take.
  fs::create_symlink(outside_ / "a", downloads_ / ".rapport.pdf.part");
  fs::create_symlink(outside_ / "b", downloads_ / ".rapport.pdf.part.wkdownload");
  fs::create_symlink(outside_ / "c", downloads_ / "rapport.pdf");
  write(outside_ / "precious", "keep me");
  fs::create_symlink(outside_ / "precious", downloads_ / "rapport (1).pdf");
  fs::create_symlink(outside_, downloads_ / "rapport (2).pdf");

  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder) << folder.error().message;
  auto staged = folder->stage("rapport.pdf");
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_TRUE(staged->path.starts_with(downloads_.string() + "/.tessivo-downloads/")) << staged->path;
  EXPECT_TRUE(staged->path.ends_with("/rapport.pdf"));
  write(staged->path, "%PDF");
  auto name = folder->deliver(*staged);
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, "rapport (3).pdf");
  EXPECT_EQ(read(downloads_ / "rapport (3).pdf"), "%PDF");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads_ / "rapport (3).pdf")));
  EXPECT_EQ(listing(outside_), (std::set<std::string>{"precious"}));
  EXPECT_EQ(read(outside_ / "precious"), "keep me");
  // Its staging folder is gone; the links are as they were.
  EXPECT_EQ(listing(downloads_ / ".tessivo-downloads"), std::set<std::string>{});
  EXPECT_TRUE(fs::is_symlink(downloads_ / "rapport.pdf"));
}

TEST_F(DownloadFolderTest, TheStagingFolderIsOursPrivateAndNeverALink) {
  const struct {
    const char* name;
    std::function<void(const fs::path& staging, const fs::path& outside)> plant;
  } cases[] = {
      {"a link to a folder elsewhere", [](auto& s, auto& o) { fs::create_symlink(o, s); }},
      {"a dangling link", [](auto& s, auto& o) { fs::create_symlink(o / "nothing", s); }},
      {"a file", [](auto& s, auto&) { std::ofstream(s) << "x"; }},
      {"a folder open to all", [](auto& s, auto&) {
         fs::create_directory(s);
         fs::permissions(s, fs::perms::all);
       }},
  };
  for (const auto& c : cases) {
    const fs::path staging = downloads_ / ".tessivo-downloads";
    fs::remove_all(staging);
    c.plant(staging, outside_);
    auto folder = DownloadFolder::open(downloads_, ::geteuid());
    ASSERT_TRUE(folder) << c.name << ": " << folder.error().message;
    struct stat info {};
    ASSERT_EQ(::lstat(staging.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    auto staged = folder->stage("a.txt");
    ASSERT_TRUE(staged) << c.name;
    write(staged->path, "a");
    EXPECT_TRUE(folder->deliver(*staged)) << c.name;
    EXPECT_EQ(listing(outside_), std::set<std::string>{}) << c.name;
    fs::remove(downloads_ / "a.txt");
  }
  // Someone else's folder is not used.
  if (::geteuid() == 0) {
    const fs::path staging = downloads_ / ".tessivo-downloads";
    fs::remove_all(staging);
    fs::create_directory(staging);
    ASSERT_EQ(::chown(staging.c_str(), 1234, 1234), 0);
    EXPECT_FALSE(DownloadFolder::open(downloads_, ::geteuid()));
  }
}

TEST_F(DownloadFolderTest, ACompleteFileLosesItsExecuteBitsAndTakesAFreeName) {
  write(downloads_ / "notes", "old");
  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  auto staged = folder->stage("notes");
  ASSERT_TRUE(staged);
  write(staged->path, "new");
  ASSERT_EQ(::chmod(staged->path.c_str(), 0755), 0);
  auto name = folder->deliver(*staged);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "notes (1)");
  EXPECT_EQ(read(downloads_ / "notes"), "old");
  EXPECT_EQ(fs::status(downloads_ / "notes (1)").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DownloadFolderTest, WhatIsNotAFileIsNotDeliveredAndLeavesNothing) {
  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  // The engine wrote nothing (a failed transfer), or a link took its place.
  auto missing = folder->stage("rien.txt");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(folder->deliver(*missing));
  auto linked = folder->stage("lien.txt");
  ASSERT_TRUE(linked);
  write(outside_ / "secret", "s");
  fs::create_symlink(outside_ / "secret", linked->path);
  EXPECT_FALSE(folder->deliver(*linked));
  EXPECT_EQ(listing(downloads_), std::set<std::string>{".tessivo-downloads"});
  EXPECT_EQ(listing(downloads_ / ".tessivo-downloads"), std::set<std::string>{});
  EXPECT_EQ(read(outside_ / "secret"), "s");
  // Names that are not plain file names are never staged.
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(folder->stage(bad)) << bad;
}

TEST_F(DownloadFolderTest, LeftoversOfAnEarlierRunGoAndThisRunsStay) {
  const fs::path staging = downloads_ / ".tessivo-downloads";
  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  auto ours = folder->stage("en-cours.bin");
  ASSERT_TRUE(ours);
  write(ours->path + ".wkdownload", "half");
  // What a killed run left: its folders (one holding a link out, which is
  // removed, not followed), and a stray file.
  // Another running process's download (the program for another profile)
  // is not a leftover; an ended one's is.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  fs::create_directories(staging / (std::to_string(::getppid()) + "-00112233445566ff"));
  const std::string killed = std::to_string(ended) + "-0123456789abcdef";
  fs::create_directories(staging / killed / "deep");
  write(staging / killed / "deep" / "coupé.bin.wkdownload", "half");
  write(outside_ / "precious", "keep me");
  fs::create_symlink(outside_, staging / killed / "out");
  write(staging / "stray", "x");
  folder->clear_leftovers();
  EXPECT_EQ(listing(staging), (std::set<std::string>{ours->folder, std::to_string(::getppid()) + "-00112233445566ff"}));
  EXPECT_EQ(read(outside_ / "precious"), "keep me");
  // The discarded download leaves nothing either.
  folder->discard(*ours);
  EXPECT_EQ(listing(staging), std::set<std::string>{std::to_string(::getppid()) + "-00112233445566ff"});
}

// Between downloads nothing of the program's stays in the Download folder;
// a staging folder someone deleted is made again when the folder is opened
// again, and another folder that took its name is not removed.
TEST_F(DownloadFolderTest, TheStagingFolderGoesWhenEmptyAndComesBackWhenDeleted) {
  const fs::path staging = downloads_ / ".tessivo-downloads";
  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  auto staged = folder->stage("a.bin");
  ASSERT_TRUE(staged);
  folder->remove_staging_if_empty();
  EXPECT_TRUE(fs::is_directory(staging));  // something is staged in it
  folder->discard(*staged);
  folder->remove_staging_if_empty();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(listing(downloads_), std::set<std::string>{});

  // Deleted under the program (rm -rf): nothing stages there any more,
  // and the program can tell.
  folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->staging_exists());
  fs::remove_all(staging);
  EXPECT_FALSE(folder->staging_exists());
  EXPECT_FALSE(folder->stage("b.bin"));
  folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->stage("b.bin"));

  // Replaced by another folder of that name: not the program's to remove.
  auto other = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(other);
  fs::rename(staging, downloads_ / "moved");
  fs::create_directory(staging, downloads_);
  fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
  other->remove_staging_if_empty();
  EXPECT_TRUE(fs::is_directory(staging));
}

// The move into the Download folder, on its own: whatever holds the name
// stays as it was, and so does the file to move.
TEST_F(DownloadFolderTest, AMoveNeverReplacesWhatHoldsTheName) {
  const struct {
    const char* what;
    std::function<void(const fs::path& target)> plant;
    int error;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, 0},
      {"a file", [](const fs::path& target) { std::ofstream(target) << "theirs"; }, EEXIST},
      {"a dangling link", [this](const fs::path& target) { fs::create_symlink(outside_ / "missing", target); }, EEXIST},
      {"a link to a file outside", [this](const fs::path& target) {
         std::ofstream(outside_ / "theirs") << "theirs";
         fs::create_symlink(outside_ / "theirs", target);
       }, EEXIST},
      {"a folder", [](const fs::path& target) { fs::create_directory(target); }, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(downloads_ / "staged", "ours");
    const fs::path target = downloads_ / "rapport.pdf";
    c.plant(target);
    const instance::Fd folder(::open(downloads_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(move_without_replacing(folder.get(), "staged", folder.get(), "rapport.pdf"), c.error);
    if (c.error == 0) {
      EXPECT_EQ(read(target), "ours");
      EXPECT_FALSE(fs::exists(downloads_ / "staged"));
    } else {
      EXPECT_EQ(read(downloads_ / "staged"), "ours");
      EXPECT_NE(fs::symlink_status(target).type(), fs::file_type::not_found);
      if (fs::is_regular_file(fs::symlink_status(target))) EXPECT_EQ(read(target), "theirs");
    }
    EXPECT_FALSE(fs::exists(outside_ / "missing"));
    fs::remove_all(downloads_);
    fs::remove_all(outside_);
    fs::create_directory(downloads_);
    fs::create_directory(outside_);
  }
}

TEST_F(DownloadFolderTest, FreeBytesAreTheFileSystems) {
  auto folder = DownloadFolder::open(downloads_, ::geteuid());
  ASSERT_TRUE(folder);
  const auto free = folder->free_bytes();
  ASSERT_TRUE(free);
  EXPECT_EQ(*free, fs::space(downloads_).available);
}

}  // namespace
}  // namespace tessivo::shell
