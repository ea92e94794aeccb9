/*
 * Cuts text to a byte limit, checks a picture's sides against its pixel bytes, and narrows a
 * notification's events to one answer. For a waiting caller, deliver() gives show() a listener
 * that passes events through answer_for() and hands on the first answer.
 */
#include "notifications/delivery.h"

#include <memory>

namespace tessivo::notifications {

std::string truncate_utf8(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte cut off: with "aé" (3 bytes) and a limit of 2 it continues the é,
  // so end drops to 1 and "a" remains.
  std::size_t end = max_bytes;
  // Back to the first byte of the sequence the limit falls in.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

bool DeliveryPicture::valid() const {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

std::optional<DeliveryResponse> answer_for(const DeliveryEvent& event) {
  using Kind = DeliveryEvent::Kind;
  using Answer = DeliveryResponse::Kind;
  switch (event.kind) {
    case Kind::Shown: return std::nullopt;
    case Kind::Failed: return DeliveryResponse{};
    case Kind::Click: return DeliveryResponse{Answer::Click, {}};
    case Kind::Action: return DeliveryResponse{Answer::Action, event.action};
    case Kind::Reply: return DeliveryResponse{Answer::Reply, event.text};
    case Kind::Closed: return event.dismissed ? DeliveryResponse{Answer::Close, {}} : DeliveryResponse{};
  }
  return std::nullopt;
}

void NotificationDelivery::deliver(DeliveryRequest request, std::function<void(DeliveryResponse)> answered,
                                   std::function<void(std::string)> activated) {
  if (!request.wait || !answered) {
    show(std::move(request), nullptr, std::move(activated));
    return;
  }
  // Shared, because Ticket::tell() calls a copy of the listener: emptying the callback in one copy
  // must empty it for the others.
  auto once = std::make_shared<std::function<void(DeliveryResponse)>>(std::move(answered));
  auto events = [once](const DeliveryEvent& event) {
    if (!*once) return;
    // Emptied before it is called, so an event raised from inside the callback finds nothing left
    // to answer.
    if (auto answer = answer_for(event)) std::exchange(*once, nullptr)(std::move(*answer));
  };
  show(std::move(request), std::move(events), std::move(activated));
}

}  // namespace tessivo::notifications
