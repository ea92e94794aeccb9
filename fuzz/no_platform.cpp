// The fuzz targets build applications only with a platform of their own.
// The default one, a GTK window system, is left out of the fuzz build; this
// stand-in satisfies the application builder's reference to it and ends
// the process if a target ever forgets to pass its own platform, since a
// silent null platform would turn that mistake into a confusing crash.
#include <cstdio>
#include <cstdlib>

#include "shell/platform.h"

namespace tessivo::shell {

std::unique_ptr<Platform> make_default_platform() {
  std::fputs("fuzz target asked for the default (GTK) platform, which the fuzz build leaves out\n", stderr);
  std::abort();
}

}  // namespace tessivo::shell
