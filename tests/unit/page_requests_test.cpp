// Where downloads go and under what name, and who may ask the user for the
// microphone, the camera or the location.
#include <gtest/gtest.h>

#include <set>

#include "shell/page_requests.h"

namespace tessivo::shell {
namespace {

TEST(Downloads, SafeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"rapport.pdf", "rapport.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\facture.pdf", "facture.pdf"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"...", "download"},
      {"", "download"},
      {"  .hidden  ", "hidden"},
      {"photo d'été.jpg", "photo d'été.jpg"},
  };
  for (auto [suggested, safe] : cases) EXPECT_EQ(safe_file_name(suggested), safe) << suggested;
}

TEST(Downloads, NeverOverAnExistingFile) {
  const std::set<std::string> folder = {"rapport.pdf", "rapport (1).pdf", "notes", "archive.tar.gz"};
  auto taken = [&](const std::string& name) { return folder.contains(name); };
  EXPECT_EQ(free_file_name("nouveau.pdf", taken), "nouveau.pdf");
  EXPECT_EQ(free_file_name("rapport.pdf", taken), "rapport (2).pdf");
  EXPECT_EQ(free_file_name("notes", taken), "notes (1)");
  EXPECT_EQ(free_file_name("archive.tar.gz", taken), "archive.tar (1).gz");
  EXPECT_EQ(partial_file_name("rapport.pdf"), ".rapport.pdf.part");
}

TEST(Downloads, FileAddresses) {
  EXPECT_EQ(file_uri("/home/léa/Téléchargements/a b#c?.pdf"),
            "file:///home/l%C3%A9a/T%C3%A9l%C3%A9chargements/a%20b%23c%3F.pdf");
}

TEST(Permissions, OnlyTheServicesTopPageIsAskedAndAnAnswerHoldsForTheRun) {
  PermissionMemory memory({"https://app.tessivo.example", "https://www.tessivo.example"});
  using K = PermissionKind;
  using A = PermissionAnswer;
  const struct {
    K kind;
    const char* origin;
    bool top_frame;
    A answer;
  } asked[] = {
      {K::Microphone, "https://app.tessivo.example", true, A::Ask},
      {K::Camera, "https://www.tessivo.example", true, A::Ask},
      {K::MicrophoneAndCamera, "https://app.tessivo.example", true, A::Ask},
      {K::Location, "https://app.tessivo.example", true, A::Ask},
      {K::Microphone, "https://app.tessivo.example", false, A::Deny},       // an embedded frame
      {K::Microphone, "https://app.tessivo.example:8443", true, A::Deny},  // another origin
      {K::Microphone, "http://app.tessivo.example", true, A::Deny},
      {K::Microphone, "https://evil.example", true, A::Deny},
      {K::Other, "https://app.tessivo.example", true, A::Deny},
  };
  for (const auto& c : asked) EXPECT_EQ(memory.decide(c.kind, c.origin, c.top_frame), c.answer) << c.origin;
  memory.remember(K::Microphone, "https://app.tessivo.example", true);
  memory.remember(K::Location, "https://app.tessivo.example", false);
  EXPECT_EQ(memory.decide(K::Microphone, "https://app.tessivo.example", true), A::Allow);
  EXPECT_EQ(memory.decide(K::Location, "https://app.tessivo.example", true), A::Deny);
  EXPECT_EQ(memory.decide(K::Camera, "https://app.tessivo.example", true), A::Ask);  // each kind its own
  EXPECT_EQ(memory.decide(K::Microphone, "https://www.tessivo.example", true), A::Ask);  // each origin its own
}

}  // namespace
}  // namespace tessivo::shell
