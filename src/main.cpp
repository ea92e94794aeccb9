// Tessivo: the desktop client of the Tessivo service.
//
// This executable only decides whether it is the instance that runs. A
// second launch hands its working directory and arguments to the running
// instance and ends here, in a few milliseconds: nothing of the toolkit or
// the web engine is loaded for it. The first launch then loads the
// application library and runs it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/identity.h"
#include "shell/fatal.h"
#include "shell/instance/channel.h"
#include "shell/instance/graphics.h"
#include "shell/instance/launch_message.h"
#include "src/app_main.h"

namespace {

std::string program_directory() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return ".";
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessivo;
  // This program's own hand-off started this launch: it says so and hands
  // nothing on. The mark leaves this process's environment here, while it
  // has one thread, so that what the program starts later does not carry
  // it for no reason.
  const bool handed_off = std::getenv(shell::instance::kHandedOffVariable) != nullptr;
  if (handed_off) ::unsetenv(shell::instance::kHandedOffVariable);
  // What the desktop's launcher handed this launch to bring a window forward
  // with (xdg-activation on Wayland, startup notification on X11): the
  // running instance needs it, or the desktop may refuse it the focus.
  // One that is not a token (too long, not printable ASCII) is not sent.
  const char* token = "";
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* value = std::getenv(name); value && shell::instance::is_activation_token(value)) {
      token = value;
      break;
    }
  const std::string message = shell::instance::encode(shell::instance::current_directory(),
                                                      std::vector<std::string>(argv, argv + argc), token, handed_off);
  const auto claim = shell::instance::claim(config::identity::kIdentifier, config::identity::kProgramName, message);
  if (claim.role == shell::instance::Claim::Role::SecondLaunch) return 0;

  // Still one thread: the moment to touch the environment.
  if (!shell::instance::has_render_node()) shell::instance::keep_egl_drivers_out();

  // Beside the executable in a build tree; in libexec/tessivo/ once installed.
  const std::string here = program_directory();
  void* library = nullptr;
  std::string errors;
  for (const std::string& candidate : {here + "/libtessivo-app.so", here + "/../libexec/tessivo/libtessivo-app.so"}) {
    library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    errors += (errors.empty() ? "" : "; ") + std::string(::dlerror());
  }
  if (!library) shell::fatal("Tessivo n'a pas pu démarrer", errors);
  auto entry = reinterpret_cast<TessivoAppMain>(::dlsym(library, "tessivo_app_main"));
  if (!entry) shell::fatal("Tessivo n'a pas pu démarrer", ::dlerror());
  return entry(&claim, argc, argv, handed_off);
}
