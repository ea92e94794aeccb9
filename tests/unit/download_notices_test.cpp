// What the desktop is told of downloads that ended together.
#include "src/download_notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/files/translation.h"

namespace tessivo {
namespace {

using Buttons = std::vector<std::pair<std::string, std::string>>;

// The path is built from the name, so done("a.pdf") carries "/dl/a.pdf", the value the table's
// path column expects back.
shell::DownloadReport done(std::string name) { return {true, name, "/dl/" + name}; }
shell::DownloadReport failed(std::string name) { return {false, name, ""}; }

TEST(DownloadNotices, OneForTheFailuresOneForTheFilesThatArrived) {
  // The catalogue is shared state that download_notices reads without being handed it, so it is
  // set here whatever an earlier test left in use.
  shell::use_catalogue(shell::Catalogue());  // the English of the code
  const struct {
    std::vector<shell::DownloadReport> reports;
    std::vector<std::pair<std::string, std::string>> notices;  // title, body
    Buttons buttons;                                           // of the last one
    // With several arrivals this is the first one's path: a, b and c give "/dl/a.pdf".
    std::string path;                                          // of the last one
  } cases[] = {
      {{}, {}, {}, ""},
      {{done("a.pdf")}, {{"Download complete", "a.pdf"}}, {{"open", "Open"}, {"show", "Show in Folder"}}, "/dl/a.pdf"},
      {{done("a.pdf"), done("b.pdf"), done("c.pdf")},
       {{"3 downloads complete", "a.pdf, b.pdf, c.pdf"}},
       {{"show", "Show in Folder"}},
       "/dl/a.pdf"},
      {{failed("x.bin")}, {{"Download failed", "x.bin"}}, {}, ""},
      {{failed("x.bin"), failed("y.bin")}, {{"2 downloads failed", "x.bin, y.bin"}}, {}, ""},
      // Failures are told first, whatever the order they ended in.
      {{done("a.pdf"), failed("x.bin"), done("b.pdf")},
       {{"Download failed", "x.bin"}, {"2 downloads complete", "a.pdf, b.pdf"}},
       {{"show", "Show in Folder"}},
       "/dl/a.pdf"},
  };
  for (const auto& c : cases) {
    const auto notices = download_notices(c.reports);
    // Title and body pairs let one comparison check the number of notices, their order and their
    // wording.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& n : notices) texts.emplace_back(n.title, n.body);
    EXPECT_EQ(texts, c.notices) << c.reports.size() << " reports";
    // No reports give no notices, and back() on an empty vector is undefined.
    if (notices.empty()) continue;
    EXPECT_EQ(notices.back().buttons, c.buttons);
    EXPECT_EQ(notices.back().path, c.path);
  }
}

// The program's own language.
TEST(DownloadNotices, InFrench) {
  std::ifstream in(std::filesystem::path(TESSIVO_BUILD_DIR) / "locale" / "fr" / "LC_MESSAGES" / "tessivo.mo",
                   std::ios::binary);
  ASSERT_TRUE(in) << "the French catalogue is built with the tests";
  shell::use_catalogue(shell::Catalogue::from_mo(std::string(std::istreambuf_iterator<char>(in), {})));
  // The failure is passed last, yet its notice is expected at index 0; the two arrivals share the
  // other, which takes the plural with its count.
  const auto notices = download_notices({done("a.pdf"), done("b.pdf"), failed("x.bin")});
  // Put back before the assertion below, which leaves the test when it fails and would otherwise
  // keep French in use for later tests.
  shell::use_catalogue(shell::Catalogue());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].title, "Échec du téléchargement");
  EXPECT_EQ(notices[1].title, "2 téléchargements terminés");
  EXPECT_EQ(notices[1].buttons, (Buttons{{"show", "Afficher dans le dossier"}}));
}

}  // namespace
}  // namespace tessivo
