// Tessivo: the desktop client of the Tessivo service.
//
// This executable only decides whether it is the instance that runs. A
// second launch hands its working directory and arguments to the running
// instance of its profile and ends here, in a few milliseconds: nothing of
// the toolkit or the web engine is loaded for it. The first launch then
// loads the application library and runs it.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/identity.h"
#include "shell/fatal.h"
#include "shell/instance/channel.h"
#include "shell/instance/executable.h"
#include "shell/instance/graphics.h"
#include "shell/instance/launch_message.h"
#include "src/app_main.h"
#include "src/profile_store.h"

namespace {

std::string program_directory() {
  const std::string path = tessivo::shell::instance::running_executable();
  return path.empty() ? "." : path.substr(0, path.rfind('/'));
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

  std::vector<std::string> arguments(argv, argv + argc);
  const auto options = profiles::read_profile_arguments({arguments.begin() + std::min(argc, 1), arguments.end()});
  const auto program = profiles::program_folders(profiles::base_folders(), config::identity::kIdentifier);
  const std::string& program_data = program.data;
  if (options.list) {
    // Names from disk, which anyone could have written: nothing in them
    // reaches the terminal as a control.
    for (const auto& profile : profiles::list_profiles(program_data))
      std::printf("%s\n", profiles::printable_name(profile.name).c_str());
    return 0;
  }
  // Which running instance a launch is for, found without loading anything:
  // a profile named as it was created is found on disk; any other name is
  // the application's to check (and to make). Addresses without a profile
  // go to the one the user used last.
  std::string identifier = config::identity::kIdentifier;
  bool claim_here = true;
  std::optional<std::string> id;
  if (options.name) {
    id = profiles::find_profile(program_data, *options.name);
    claim_here = id.has_value();
  } else if (options.addresses && !options.missing_name) {
    id = profiles::read_last_profile(program.state, program_data);
    const auto name = id ? profiles::stored_name(program_data, *id) : std::nullopt;
    if (name) {
      arguments.insert(arguments.begin() + std::min(argc, 1), {std::string(profiles::kProfileOption), *name});
      argc = static_cast<int>(arguments.size());
    } else {
      id.reset();
    }
  }
  if (id) identifier = profiles::profile_identifier(identifier, *id);

  shell::instance::Claim claim;
  if (claim_here) {
    claim = shell::instance::claim(identifier, config::identity::kProgramName,
                                   shell::instance::this_launch(arguments, handed_off));
    if (claim.role == shell::instance::Claim::Role::SecondLaunch) return 0;
  }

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
  if (!library) shell::fatal(config::identity::kCannotStart, errors);
  auto entry = reinterpret_cast<TessivoAppMain>(::dlsym(library, "tessivo_app_main"));
  if (!entry) shell::fatal(config::identity::kCannotStart, ::dlerror());
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return entry(claim_here ? &claim : nullptr, argc, pointers.data(), handed_off);
}
