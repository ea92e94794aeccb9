// Notifications through the desktop's notification service on the session
// bus (org.freedesktop.Notifications): the delivery's face; its workings are
// in delivery_state.h.
#include "notifications/freedesktop/delivery.h"

#include "notifications/freedesktop/delivery_state.h"

namespace tessivo::notifications {
namespace {

using detail::State;
using detail::Ticket;

// Holds its state through a shared_ptr so that timers and bus replies can keep weak references and
// find out when the delivery is gone.
class FreedesktopDelivery final : public NotificationDelivery {
 public:
  explicit FreedesktopDelivery(std::unique_ptr<SoundPlayer> sound) : state_(std::make_shared<State>()) {
    state_->sound = std::move(sound);
  }
  // Shut down explicitly: a callback that is running may hold the state a little longer than this
  // object does.
  ~FreedesktopDelivery() override { state_->shut_down(); }

  DeliveryId show(DeliveryRequest request, std::function<void(const DeliveryEvent&)> events,
                  std::function<void(std::string)> activated) override {
    auto ticket = std::make_shared<Ticket>();
    ticket->id = ++state_->last_id;
    ticket->request = std::move(request);
    ticket->events = std::move(events);
    ticket->activated = std::move(activated);
    // by_id holds weak pointers, so entries whose ticket is gone are swept out here, before the
    // next one is added.
    std::erase_if(state_->by_id, [](const auto& entry) { return entry.second.expired(); });
    state_->by_id.emplace(ticket->id, ticket);
    // The ticket is copied in, not moved, because its id is still read below.
    state_->submit(state_, ticket);
    return ticket->id;
  }

  void close(DeliveryId id) override { state_->close(id); }

  void prepare() override {
    // Connects ahead of the first notification; without this, submit() connects when it finds no
    // bus.
    if (!state_->bus) state_->connect(state_);
  }

  bool quiet() const override { return state_->is_quiet(); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery(std::unique_ptr<SoundPlayer> sound) {
  return std::make_unique<FreedesktopDelivery>(std::move(sound));
}

std::unique_ptr<NotificationDelivery> make_freedesktop_delivery() {
  return make_freedesktop_delivery(make_canberra_sound());
}

}  // namespace tessivo::notifications
