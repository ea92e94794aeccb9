// The single-instance channel: the message a second launch sends, the
// folder and path rules, and the start-up decision on a real socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <filesystem>

#include "shell/instance/channel.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell::instance {
namespace {

namespace fs = std::filesystem;

TEST(LaunchMessage, RoundTrips) {
  const LaunchMessage cases[] = {
      {"/home/léa", {"/usr/bin/tessivo"}},
      {"", {"/usr/bin/tessivo"}},                       // the directory could not be read
      {"/tmp", {"/usr/bin/tessivo", "", "a b", ""}},    // empty arguments are kept
      {"/tmp", {""}},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode(c.working_directory, c.arguments);
    EXPECT_EQ(decode(bytes), c) << c.working_directory;
  }
  EXPECT_EQ(encode("/tmp", {"prog", "x"}), std::string("/tmp\0\0prog\0x", 12));
  EXPECT_EQ(encode("", {"prog"}), std::string("\0\0prog", 6));
}

// The desktop's activation token travels as a last, marked argument.
TEST(LaunchMessage, CarriesTheActivationTokenWhenThereIsOne) {
  const LaunchMessage with{"/home/léa", {"/usr/bin/tessivo", "x"}, "gnome-shell/Tessivo/1234-5-host_TIME42"};
  const std::string bytes = encode(with.working_directory, with.arguments, with.activation_token);
  EXPECT_EQ(bytes, std::string("/home/léa\0\0/usr/bin/tessivo\0x\0\x1F" "activation-token=gnome-shell/Tessivo/1234-5-host_TIME42",
                               11 + 2 + 16 + 2 + 1 + 17 + 38));
  EXPECT_EQ(decode(bytes), with);
  // Without a token the message is as it always was.
  EXPECT_EQ(encode("/tmp", {"prog", "x"}, ""), encode("/tmp", {"prog", "x"}));
  // A token that is not text is left out.
  EXPECT_EQ(decode(encode("/tmp", {"prog"}, "\xFF")), (LaunchMessage{"/tmp", {"prog"}, ""}));
  // Only a last argument with the mark is a token; an argument that merely
  // looks like one is an argument.
  EXPECT_EQ(decode(std::string("/d\0\0p\0activation-token=x", 24)), (LaunchMessage{"/d", {"p", "activation-token=x"}, ""}));
  // A mark with no token after it is an argument too, so what decodes
  // encodes back to the same message.
  const auto bare = decode(std::string("/d\0\0p\0\x1F" "activation-token=", 24));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(*bare, (LaunchMessage{"/d", {"p", "\x1F" "activation-token="}, ""}));
  EXPECT_EQ(decode(encode(bare->working_directory, bare->arguments, bare->activation_token)), bare);
}

// A launch that this program's own hand-off started says so, with a mark
// before the token's; an older instance takes it for an argument, which it
// ignores.
TEST(LaunchMessage, CarriesTheMarkOfTheProgramsOwnHandOff) {
  const LaunchMessage cases[] = {
      {"/d", {"p", "https://other.example/"}, "", true},
      {"/d", {"p", "https://other.example/"}, "token-1", true},
      {"/d", {"p"}, "token-1", false},
      // The mark as the user's own argument, with the real mark after it.
      {"/d", {"p", "\x1F" "handed-off"}, "", true},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode(c.working_directory, c.arguments, c.activation_token, c.handed_off);
    EXPECT_EQ(decode(bytes), c) << c.activation_token << c.handed_off;
  }
  EXPECT_EQ(encode("/d", {"p"}, "", true), std::string("/d\0\0p\0\x1F" "handed-off", 17));
  // The program's path is never taken for the mark.
  EXPECT_EQ(decode(std::string("/d\0\0\x1F" "handed-off", 15)), (LaunchMessage{"/d", {"\x1F" "handed-off"}}));
  // Only last (before a token) is it the mark.
  EXPECT_EQ(decode(std::string("/d\0\0p\0\x1F" "handed-off\0x", 19)),
            (LaunchMessage{"/d", {"p", "\x1F" "handed-off", "x"}}));
}

// A token is what the desktops send, at most 256 printable ASCII bytes;
// anything else is neither sent nor taken for one when it arrives (the
// item stays an argument, which the program does not use).
TEST(LaunchMessage, OnlyAShortPrintableTokenIsATokenEitherWay) {
  const std::string mark(kActivationTokenMark);
  const struct {
    const char* what;
    std::string token;
    bool accepted;
  } cases[] = {
      {"a startup notification id", "gnome-shell/Tessivo/1234-5-host_TIME42", true},
      {"with spaces and tildes", " ~a b~ ", true},
      {"256 bytes", std::string(256, 'a'), true},
      {"257 bytes", std::string(257, 'a'), false},
      {"a megabyte", std::string(1 << 20, 'a'), false},
      {"a newline", "abc\ndef", false},
      {"a tab", "abc\tdef", false},
      {"the mark's own 0x1F", "abc\x1F" "def", false},
      {"DEL", "abc\x7F", false},
      {"UTF-8", "caf\xC3\xA9", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_activation_token(c.token), c.accepted) << c.what;
    // Sent: only a token goes into the message.
    EXPECT_EQ(decode(encode("/d", {"p"}, c.token)), (LaunchMessage{"/d", {"p"}, c.accepted ? c.token : ""})) << c.what;
    // Received from any sender: the marked item is the token only if it is one.
    const std::string item = mark + c.token;
    const std::string bytes = std::string("/d\0\0p\0", 6) + item;
    const LaunchMessage expected =
        c.accepted ? LaunchMessage{"/d", {"p"}, c.token} : LaunchMessage{"/d", {"p", item}, ""};
    const auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(*decoded, expected) << c.what;
    EXPECT_EQ(decode(encode(decoded->working_directory, decoded->arguments, decoded->activation_token)), decoded)
        << c.what;
  }
}

// A running instance of an older version, whose decoder knows no token,
// reads the token as one more argument (which it does not use) and still
// brings its window forward.
TEST(LaunchMessage, AnOlderDecoderReadsTheNewMessage) {
  auto older_decode = [](std::string_view bytes) {
    std::vector<std::string> arguments;
    const auto split = bytes.find(std::string_view("\0\0", 2));
    std::string_view rest = bytes.substr(split + 2);
    for (std::size_t start = 0;;) {
      const std::size_t zero = rest.find('\0', start);
      arguments.emplace_back(rest.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
      if (zero == std::string_view::npos) break;
      start = zero + 1;
    }
    return std::pair{std::string(bytes.substr(0, split)), arguments};
  };
  const std::string bytes = encode("/tmp", {"/usr/bin/tessivo"}, "TOKEN");
  ASSERT_TRUE(is_valid_utf8(bytes));  // an older decoder refuses anything else
  const auto [directory, arguments] = older_decode(bytes);
  EXPECT_EQ(directory, "/tmp");
  EXPECT_EQ(arguments, (std::vector<std::string>{"/usr/bin/tessivo", "\x1F" "activation-token=TOKEN"}));
}

TEST(LaunchMessage, TextThatIsNotUtf8IsReplacedWhenSent) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                   // cut short
      {"\xE2\x82", "\xEF\xBF\xBD"},                               // one replacement for the whole prefix
      {"\xF0\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_utf8_lossy(in), out);
  auto message = decode(encode("/d\xFF", {"p\xFE"}));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->working_directory, "/d\xEF\xBF\xBD");
  EXPECT_EQ(message->arguments, std::vector<std::string>{"p\xEF\xBF\xBD"});
}

TEST(LaunchMessage, Decodes) {
  // A connection that sends nothing: one empty argument, no directory.
  EXPECT_EQ(decode(""), (LaunchMessage{"", {""}}));
  // No double zero: both parts are empty.
  EXPECT_EQ(decode(std::string("abc\0def", 7)), (LaunchMessage{"", {""}}));
  // The first double zero splits; later zeros separate arguments.
  EXPECT_EQ(decode(std::string("/d\0\0\0x\0\0", 8)), (LaunchMessage{"/d", {"", "x", "", ""}}));
  EXPECT_FALSE(decode(std::string("/d\0\0p\0\xFF", 7)));
}

TEST(Channel, SocketNameAndPathLimit) {
  EXPECT_EQ(socket_name("com.norvane.tessivo"), "com_norvane_tessivo_si.sock");
  EXPECT_EQ(socket_name("a-b.c"), "a_b_c_si.sock");
  EXPECT_EQ(kMaxSocketPath, 103u);
}

class ChannelDirectory : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivo-unit-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string dir(const std::string& name, mode_t mode) {
    std::string path = root_ + "/" + name;
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode);
    return path;
  }
  std::string root_;
};

TEST_F(ChannelDirectory, PrefersAPrivateRuntimeFolderElseMakesOneInTmp) {
  const std::string runtime = dir("runtime", 0700);
  EXPECT_EQ(*channel_directory("tessivo", runtime.c_str(), getuid(), root_), runtime);

  // A runtime folder others can enter, or none at all: /tmp/<program>-<uid>.
  const std::string open = dir("open", 0755);
  const std::string fallback = root_ + "/tessivo-" + std::to_string(getuid());
  EXPECT_EQ(*channel_directory("tessivo", open.c_str(), getuid(), root_), fallback);
  EXPECT_EQ(*channel_directory("tessivo", nullptr, getuid(), root_), fallback);
  struct stat info {};
  ASSERT_EQ(stat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ChannelDirectory, RefusesAFallbackFolderItCannotTrust) {
  const std::string fallback = root_ + "/tessivo-" + std::to_string(getuid());
  // Someone made it open to others.
  dir("tessivo-" + std::to_string(getuid()), 0777);
  EXPECT_FALSE(channel_directory("tessivo", nullptr, getuid(), root_));
  fs::remove_all(fallback);
  // A link to a folder elsewhere.
  const std::string elsewhere = dir("elsewhere", 0700);
  ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
  EXPECT_FALSE(channel_directory("tessivo", nullptr, getuid(), root_));
  fs::remove(fallback);
  // A folder of another user.
  dir("tessivo-" + std::to_string(getuid()), 0700);
  EXPECT_FALSE(channel_directory("tessivo", nullptr, getuid() + 1, root_));
}

std::string read_all(int fd) {
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

TEST_F(ChannelDirectory, FirstLaunchListensLaterLaunchesHandOver) {
  const std::string runtime = dir("runtime", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string path = runtime + "/com_norvane_tessivo_si.sock";

  // A socket file left behind by an instance that crashed.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);

  Claim first = claim("com.norvane.tessivo", "tessivo", "first");
  ASSERT_EQ(first.role, Claim::Role::Running) << first.reason;
  EXPECT_EQ(first.socket_path, path);

  Claim second = claim("com.norvane.tessivo", "tessivo", encode("/w", {"tessivo", "x"}));
  EXPECT_EQ(second.role, Claim::Role::SecondLaunch);
  int connection = accept(first.listen_fd, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  EXPECT_EQ(decode(read_all(connection)), (LaunchMessage{"/w", {"tessivo", "x"}}));
  close(connection);
  close(first.listen_fd);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ChannelDirectory, APathTooLongForASocketRunsUnprotected) {
  std::string name = "long";
  while (root_.size() + name.size() < 100) name += "/long";
  fs::create_directories(root_ + "/" + name);
  const std::string runtime = dir(name, 0700);
  ASSERT_GT(runtime.size() + 1 + socket_name("com.norvane.tessivo").size(), kMaxSocketPath);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Claim c = claim("com.norvane.tessivo", "tessivo", "m");
  EXPECT_EQ(c.role, Claim::Role::Unprotected);
  EXPECT_NE(c.reason.find("longer than a socket address allows"), std::string::npos) << c.reason;
  unsetenv("XDG_RUNTIME_DIR");
}

// A profile being removed holds its channel's lock to the end, then takes
// its socket and lock file away. A launch that waited for the lock meanwhile
// must not hold a lock on the removed file, which locks nothing any more,
// but one on the file now there: a launch that comes after it waits.
TEST_F(ChannelDirectory, ALockTakenAfterARemovalIsTheLockOfTheChannelNow) {
  const std::string runtime = dir("runtime", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string id = "com.norvane.tessivo.pabc";
  const std::string lock_path = runtime + "/com_norvane_tessivo_pabc_si.lock";
  Claim first = claim(id, "tessivo", "first");
  ASSERT_EQ(first.role, Claim::Role::Running);
  close(first.listen_fd);  // the removal stopped listening
  EXPECT_FALSE(channel_answers(id, "tessivo"));

  Fd held = hold_channel(id, "tessivo", true);
  ASSERT_TRUE(held);
  EXPECT_FALSE(hold_channel(id, "tessivo", false));
  int taken[2], done[2];
  ASSERT_EQ(pipe(taken), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(taken[0]);
    close(done[1]);
    held.reset();  // another process's: a launch has none of its own
    // A launch that waits for the lock, and holds it until told.
    Fd mine = hold_channel(id, "tessivo", true);
    (void)!write(taken[1], mine ? "y" : "n", 1);
    char end;
    (void)!read(done[0], &end, 1);
    _exit(0);
  }
  close(taken[1]);
  close(done[0]);
  // Once it has the lock file open, it waits for the lock.
  const auto waiting = [&] {
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error) == lock_path) return true;
    }
    return false;
  };
  while (!waiting()) usleep(1000);
  remove_channel(id, "tessivo");
  held.reset();
  char answer = 0;
  ASSERT_EQ(read(taken[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  // The next launch finds the channel held.
  EXPECT_FALSE(hold_channel(id, "tessivo", false));
  close(done[1]);
  waitpid(child, nullptr, 0);
  close(taken[0]);
  EXPECT_TRUE(hold_channel(id, "tessivo", false));
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tessivo::shell::instance
