#include "shell/bridge/bridge.h"

#include "shell/bridge/message.h"
#include "shell/url/url.h"

namespace tessivo::shell {

Bridge::Bridge(std::shared_ptr<const CommandAccessTable> table, std::string local_scheme, Dispatch dispatch)
    : table_(std::move(table)), local_scheme_(std::move(local_scheme)), dispatch_(std::move(dispatch)) {}

void Bridge::receive(std::string_view window_label, std::string_view webview_label, std::string_view text,
                     Reply reply) {
  auto message = decode_message(text);
  if (!message) {
    // A call whose id is known gets its answer, so that the page's promise
    // does not wait for ever; anything else was not a call of the page's.
    if (message.error().id) reply(encode_reply(*message.error().id, Unexpected(invalid_call_text(message.error().reason))));
    return;
  }
  if (auto* call = std::get_if<InvokeMessage>(&*message))
    invoke(window_label, webview_label, std::move(*call), std::move(reply));
  else
    listen(webview_label, std::get<ListenMessage>(*message).page, std::move(reply));
}

void Bridge::invoke(std::string_view window_label, std::string_view webview_label, InvokeMessage message,
                    Reply reply) {
  const std::int64_t id = message.id;
  auto answer = [reply = std::move(reply), id](Result<Json, std::string> outcome) {
    reply(encode_reply(id, outcome));
  };

  // The check comes first, on the document's own address. A page whose
  // origin is opaque (a sandboxed document) or disagrees with its address
  // is judged as having no address at all.
  auto address = url::Url::parse(message.href);
  Caller caller{window_label, webview_label, false, nullptr};
  if (address) {
    if (address->scheme() == local_scheme_)
      caller.local = true;
    else if (address->origin() == message.origin && message.origin != "null")
      caller.address = &*address;
  }
  if (!table_ || !is_allowed(*table_, message.cmd, caller)) {
    answer(Unexpected(refusal_text(message.cmd)));
    return;
  }

  Invocation invocation(std::move(message.cmd), std::move(message.args), std::string(window_label),
                        std::string(webview_label), std::move(message.page), std::move(answer));
  if (caller.address)
    invocation.set_origin(caller.address->origin());
  else if (caller.local)
    invocation.set_origin(local_scheme_ + "://localhost");
  if (!dispatch_) return invocation.reject(not_found_text(invocation.command()));
  dispatch_(std::move(invocation));
}

void Bridge::listen(std::string_view webview_label, std::string page, Reply reply) {
  auto it = links_.find(webview_label);
  if (it == links_.end()) it = links_.emplace(std::string(webview_label), PageLink{}).first;
  PageLink& link = it->second;
  if (link.waiting) std::exchange(link.waiting, nullptr)(std::string(kSupersededListen));
  if (link.page != page) {
    link.page = std::move(page);
    link.queued.clear();
  }
  link.waiting = std::move(reply);
  if (!link.queued.empty()) flush(link);
}

void Bridge::emit(const Channel& channel, Json payload) {
  auto it = links_.find(channel.webview_label);
  // Before its page's first listen request, a web view has no link yet.
  if (it == links_.end()) it = links_.emplace(channel.webview_label, PageLink{channel.page, nullptr, {}}).first;
  if (it->second.page != channel.page) return;
  it->second.queued.emplace_back(channel.id, std::move(payload));
  if (it->second.waiting) flush(it->second);
}

void Bridge::flush(PageLink& link) {
  auto events = std::move(link.queued);
  link.queued.clear();
  std::exchange(link.waiting, nullptr)(encode_events(events));
}

void Bridge::page_replaced(std::string_view webview_label) {
  if (auto it = links_.find(webview_label); it != links_.end()) it->second.queued.clear();
}

void Bridge::webview_destroyed(std::string_view webview_label) {
  if (auto it = links_.find(webview_label); it != links_.end()) links_.erase(it);
}

}  // namespace tessivo::shell
