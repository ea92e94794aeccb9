// Sounds played here, for servers that play none themselves.
#include <canberra.h>

#include "notifications/freedesktop/delivery.h"

namespace tessivo::notifications {
namespace {

class CanberraSound final : public SoundPlayer {
 public:
  ~CanberraSound() override {
    if (context_) ca_context_destroy(context_);
  }
  void play(const std::string& name) override {
    // The context is made at the first sound and reused after that; a failed creation leaves it
    // null, so this sound is skipped and the next call tries again.
    if (!context_ && ca_context_create(&context_) != CA_SUCCESS) context_ = nullptr;
    // The closing null ends libcanberra's property list.
    if (context_) ca_context_play(context_, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr);
  }

 private:
  ca_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundPlayer> make_canberra_sound() { return std::make_unique<CanberraSound>(); }

}  // namespace tessivo::notifications
