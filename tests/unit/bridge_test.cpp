// The access table the program resolves, the check's decisions, and the
// bridge's handling of what pages send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/built_in.h"
#include "notifications/notification_facility.h"
#include "shell/bridge/access.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/capability.h"
#include "shell/bridge/message.h"
#include "shell/core/facility.h"

namespace tessivo::shell {
namespace {

// The grants: the notification commands, the two of the dock's badge, and
// the user's presence.
const std::vector<std::string> kGrantedKeys = {
    "plugin:badge|clear_app_badge",
    "plugin:badge|set_app_badge",
    "plugin:idle|permission",
    "plugin:idle|request_permission",
    "plugin:idle|start",
    "plugin:idle|stop",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|close",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|remove_listener",
    "plugin:notification|request_permission",
    "plugin:notification|show",
};

// The notification and badge keys to the service's pages and the
// program's own (three rows each); the idle keys to the service's pages
// alone (two).
TEST(AccessTable, HoldsTheNotificationAndBadgeKeysSortedWithThreeRowsEach) {
  const auto config = config::built_in();
  const auto& table = *config.access;
  // The keys are taken in the table's own iteration order, so the comparison checks order as well
  // as content: a lacking, extra or misplaced key fails it.
  std::vector<std::string> keys;
  for (const auto& [key, rows] : table.allowed) keys.push_back(key);
  EXPECT_EQ(keys, kGrantedKeys);
  // With no denied rows, a refusal by this table can only mean that no allowed row matched the
  // caller.
  EXPECT_TRUE(table.denied.empty());

  for (const auto& [key, all_rows] : table.allowed) {
    const bool local = !key.starts_with("plugin:idle|");
    // ASSERT rather than EXPECT, because the lines below index into the rows and must not run when
    // the count is wrong.
    ASSERT_EQ(all_rows.size(), local ? 3u : 2u) << key;
    if (local) {
      EXPECT_EQ(all_rows[0].context.kind, ExecutionContext::Kind::Local) << key;
    }
    // The local row comes first where there is one. Dropping it leaves two remote rows in both
    // shapes: three rows start at index 1, two rows at index 0, so the same checks serve both.
    const std::vector<AccessRow> rows(all_rows.begin() + (local ? 1 : 0), all_rows.end());
    EXPECT_EQ(rows[0].context.kind, ExecutionContext::Kind::Remote) << key;
    EXPECT_EQ(rows[0].context.pattern_text, "https://secondary.localhost/*") << key;
    EXPECT_EQ(rows[1].context.kind, ExecutionContext::Kind::Remote) << key;
    EXPECT_EQ(rows[1].context.pattern_text, "https://service.localhost/*") << key;
    // Each remote row names one window and no webview, and carries no scope. The decision table
    // below shows that an empty webview list does not keep the main window out.
    for (const auto& row : rows) {
      ASSERT_EQ(row.windows.size(), 1u) << key;
      EXPECT_EQ(row.windows[0].pattern(), "main") << key;
      EXPECT_TRUE(row.webviews.empty()) << key;
      EXPECT_FALSE(row.scope.has_value()) << key;
    }
  }
}

// The "allow-" prefix is cut off, hyphens become underscores, and the result goes behind
// "plugin:", the facility's name and a bar. A "deny-" name has no key, and "allow-" alone leaves
// no command to name.
TEST(AccessTable, PermissionNamesBecomeCommandKeys) {
  EXPECT_EQ(*command_key("notification", "allow-is-permission-granted"), "plugin:notification|is_permission_granted");
  EXPECT_EQ(*command_key("notification", "allow-notify"), "plugin:notification|notify");
  EXPECT_FALSE(command_key("notification", "deny-notify"));
  EXPECT_FALSE(command_key("notification", "allow-"));
}

TEST(AccessTable, ABadPatternOrUnknownSetIsAnError) {
  // The bracket in the address is never closed, so the pattern cannot be parsed. Resolving has to
  // fail as a whole instead of leaving the row out, and the message has to quote the pattern so
  // that the faulty entry can be found.
  Capability bad{.identifier = "x", .windows = {"main"}, .remote = {"https://[::1/*"}, .permissions = {"notification:default"}};
  auto table = resolve({bad}, {notifications::default_permissions()});
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().message.find("https://[::1/*"), std::string::npos);

  // This capability is local and has no remote pattern, so the only thing left to fail is the set
  // name: "opener:default" is not among the sets handed to resolve().
  Capability unknown{.identifier = "y", .windows = {"main"}, .local = true, .permissions = {"opener:default"}};
  EXPECT_FALSE(resolve({unknown}, {notifications::default_permissions()}));
}

// One caller and the expected decision, used by both access tests. The window's label also stands
// in for the webview's.
struct Decision {
  const char* key;
  const char* window;
  bool local;
  const char* address;  // nullptr: no address
  bool allowed;
};

TEST(AccessCheck, DecisionTable) {
  const auto config = config::built_in();
  const Decision cases[] = {
      // The service and its second origin, any path, query and fragment.
      {"plugin:notification|notify", "main", false, "https://service.localhost/", true},
      {"plugin:notification|notify", "main", false, "https://service.localhost/a/b?c=d#e", true},
      {"plugin:notification|notify", "main", false, "https://secondary.localhost/inbox", true},
      {"plugin:notification|show", "main", false, "https://service.localhost/x", true},
      // The shell's own pages.
      {"plugin:notification|is_permission_granted", "main", true, "tessivo://localhost/index.html", true},
      // Anything else about the page: refused.
      {"plugin:notification|notify", "main", false, "http://service.localhost/", false},
      {"plugin:notification|notify", "main", false, "https://sub.service.localhost/", false},
      {"plugin:notification|notify", "main", false, "https://sub.secondary.localhost/", false},
      {"plugin:notification|notify", "main", false, "https://other.localhost/", false},
      {"plugin:notification|notify", "main", false, "https://service.localhost:8443/", false},
      {"plugin:notification|notify", "main", false, "https://service.localhost.evil.example/", false},
      {"plugin:notification|notify", "main", false, "https://user@other.localhost/", false},
      {"plugin:notification|notify", "main", false, "wss://service.localhost/", false},
      {"plugin:notification|notify", "main", false, nullptr, false},
      // Another window.
      {"plugin:notification|notify", "other", false, "https://service.localhost/", false},
      {"plugin:notification|notify", "main2", true, "tessivo://localhost/", false},
      // Keys that were never granted.
      {"plugin:opener|open_url", "main", false, "https://service.localhost/", false},
      {"plugin:opener|open_url", "main", true, "tessivo://localhost/", false},
      {"plugin:event|listen", "main", false, "https://service.localhost/", false},
      {"plugin:window|close", "main", false, "https://service.localhost/", false},
      {"plugin:notification|NOTIFY", "main", false, "https://service.localhost/", false},
      {"plugin:notification|notify ", "main", false, "https://service.localhost/", false},
      {"", "main", false, "https://service.localhost/", false},
  };
  for (const auto& c : cases) {
    // The address is declared outside the condition because the caller holds only a pointer to it,
    // which must stay valid through the check. A case without an address passes null, and a remote
    // caller is then refused.
    std::optional<url::Url> address;
    if (c.address) address = *url::Url::parse(c.address);
    Caller caller{c.window, c.window, c.local, address ? &*address : nullptr};
    EXPECT_EQ(is_allowed(*config.access, c.key, caller), c.allowed)
        << c.key << " from " << (c.address ? c.address : "(none)") << " in " << c.window;
  }
  // The bridge tests expect this same wording in the reply to a refused call, so a change here
  // changes what pages receive.
  EXPECT_EQ(refusal_text("plugin:notification|notify"), "Command plugin:notification|notify not allowed by ACL");
}

// A denied row wins over an allowed one for the same page; only the pages
// it names lose the command.
TEST(AccessCheck, ADeniedRowOverridesAnAllowedOne) {
  // The set's one permission becomes the key "plugin:echo|echo", which both capabilities below
  // share. They differ only in the pages they name.
  const PermissionSet set{"echo", "default", {"allow-echo"}};
  auto table = resolve({Capability{.identifier = "granted",
                                    .windows = {"main"},
                                    .local = true,
                                    .remote = {"https://service.localhost/*"},
                                    .permissions = {"echo:default"}}},
                       {set});
  auto taken_back = resolve({Capability{.identifier = "taken back",
                                         .windows = {"main"},
                                         .remote = {"https://service.localhost/private/*"},
                                         .permissions = {"echo:default"}}},
                            {set});
  ASSERT_TRUE(table && taken_back);
  // Denied rows have the same form as allowed ones, so a second, narrower grant is resolved in the
  // usual way and its rows are put in as denials.
  table->denied = taken_back->allowed;

  // "/private/x" matches both patterns and the denial wins. "/private/" matches with nothing after
  // the slash. "/privately" lacks that slash, so only the wide grant applies. The local page
  // matches no denied row, since the denial names remote pages alone.
  const Decision cases[] = {
      {"plugin:echo|echo", "main", false, "https://service.localhost/inbox", true},
      {"plugin:echo|echo", "main", true, "tessivo://localhost/", true},
      {"plugin:echo|echo", "main", false, "https://service.localhost/private/x", false},
      {"plugin:echo|echo", "main", false, "https://service.localhost/private/", false},
      {"plugin:echo|echo", "main", false, "https://service.localhost/privately", true},
  };
  for (const auto& c : cases) {
    std::optional<url::Url> address = *url::Url::parse(c.address);
    // A local caller is given no address here, so its grant has to rest on the local flag alone.
    Caller caller{c.window, c.window, c.local, c.local ? nullptr : &*address};
    EXPECT_EQ(is_allowed(*table, c.key, caller), c.allowed) << c.address;
  }
}

TEST(BridgeMessage, DecodesInvokeAndListen) {
  // Four lines come first: kind, page, address and origin. Everything after them is the call as
  // JSON. The break inside "a\nb" travels as a JSON escape, so it is not a line break of the
  // envelope.
  auto invoke = decode_message("invoke\np1\nhttps://a/\nhttps://a\n{\"id\":4,\"cmd\":\"k\",\"args\":{\"x\":[\"a\\nb\"]}}");
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.page, "p1");
  EXPECT_EQ(call.href, "https://a/");
  EXPECT_EQ(call.origin, "https://a");
  EXPECT_EQ(call.id, 4);
  EXPECT_EQ(call.cmd, "k");
  EXPECT_EQ(call.args, Json::parse(R"({"x":["a\nb"]})"));
  // Encoding must give back the very text decoded above, since the bridge tests build their
  // messages with it.
  EXPECT_EQ(encode_invoke("p1", "https://a/", "https://a", R"({"id":4,"cmd":"k","args":{"x":["a\nb"]}})"),
            "invoke\np1\nhttps://a/\nhttps://a\n{\"id\":4,\"cmd\":\"k\",\"args\":{\"x\":[\"a\\nb\"]}}");

  // A call that holds line breaks of its own cannot move into the fields
  // before it.
  auto spread = decode_message("invoke\np1\nhttps://a/\nhttps://a\n{\"id\":1,\n\"cmd\":\"k\"}\nhttps://b/");
  // All that follows the fourth line belongs to the call, so the address at the end becomes part
  // of the JSON text and spoils it. It is not read as another field.
  EXPECT_FALSE(spread);
  auto spaced = decode_message("invoke\np1\nhttps://a/\nhttps://a\n{\"id\":1,\n\"cmd\":\"k\"}");
  // A line break between JSON tokens is plain white space, so this call decodes, and its address
  // is still the one from the third line.
  ASSERT_TRUE(spaced);
  EXPECT_EQ(std::get<InvokeMessage>(*spaced).href, "https://a/");

  auto listen = decode_message(encode_listen("p2"));
  ASSERT_TRUE(listen);
  EXPECT_EQ(std::get<ListenMessage>(*listen).page, "p2");
}

// Shifted lines show why the count matters. Without an origin, the JSON line is read as the origin
// and no call is left. When that JSON holds a line break, its first half becomes the origin, and
// the second half, "cmd":"k"}, is not JSON by itself.
TEST(BridgeMessage, RefusesWhatIsMalformed) {
  const std::string deep(100000, '[');
  const char* cases[] = {
      "",
      "null",
      "[]",
      "{",
      R"({"kind":"listen","page":"p"})",  // the envelope is lines, not JSON
      "listen",
      "listen\n",
      "listen\np\nq",
      "other\np",
      "invoke\np\nh\no",
      "invoke\np\nh\no\nnot json",
      "invoke\np\nh\no\n{\"cmd\":\"k\"}",
      "invoke\np\nh\no\n{\"id\":1.5,\"cmd\":\"k\"}",
      "invoke\np\nh\no\n{\"id\":1,\"cmd\":7}",
      "invoke\np\nh\no\n[1]",
      // The bridge's end always writes the address and the origin; an
      // envelope without one of them is not the bridge's.
      "invoke\np\nhttps://service.localhost/\n{\"id\":1,\"cmd\":\"k\"}",
      "invoke\np\nhttps://service.localhost/\n{\"id\":1,\n\"cmd\":\"k\"}",
      "invoke\np\n{\"id\":1,\"cmd\":\"k\"}",
  };
  for (const char* text : cases) EXPECT_FALSE(decode_message(text)) << text;
  EXPECT_FALSE(decode_message(deep));
  // 300 open braces are beyond the limit, though none is closed: the depth is counted on raw text,
  // before it is known to be valid JSON.
  EXPECT_FALSE(nesting_within(std::string(300, '{'), kMaxJsonDepth));
  // Brackets inside a string do not count, and the escaped quote does not end that string. The
  // real depth is one, within the limit of two.
  EXPECT_TRUE(nesting_within(R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"]]]"})", 2));
}

TEST(BridgeMessage, RepliesCarryTheCallId) {
  // Replies are compared as text, so the order of members is fixed too: id, ok, then value on
  // success or error on failure.
  EXPECT_EQ(encode_reply(3, Json("granted")), R"({"id":3,"ok":true,"value":"granted"})");
  EXPECT_EQ(encode_reply(4, Unexpected(std::string("no"))), R"({"id":4,"ok":false,"error":"no"})");
  // Invalid UTF-8 in a value is replaced, not thrown.
  EXPECT_EQ(encode_reply(5, Json(std::string("a\xff"))), "{\"id\":5,\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
  // Events travel in batches, each one a pair of channel number and payload, in the order given.
  EXPECT_EQ(encode_events({{1, Json(true)}, {2, Json::object()}}), "[[1,true],[2,{}]]");
}

// A facility that answers "echo" with its arguments and keeps the channel of
// "open" so that a test can send events to it.
class EchoFacility : public Facility {
 public:
  std::string_view name() const override { return "echo"; }
  // The command seen here is the part after the bar: "plugin:echo|open" arrives as "open".
  // Whatever is not handled goes to the base class, whose answer is the "not found" text checked
  // below.
  void invoke(Invocation invocation) override {
    if (invocation.command() == "echo") return invocation.resolve(invocation.args());
    if (invocation.command() == "open") {
      // The argument must be a channel string such as "__CHANNEL__:7". An absent or different
      // value gives an error whose text is passed to the page unchanged.
      auto channel = invocation.channel("handler");
      if (!channel) return invocation.reject(channel.error());
      opened.push_back(*channel);
      return invocation.resolve(nullptr);
    }
    Facility::invoke(std::move(invocation));
  }
  std::vector<Channel> opened;
};

// A bridge with one facility behind it, built anew for each test, so no queued event or open
// channel carries over. Tests put encoded messages in through receive() and read the replies as
// text.
class BridgeTest : public testing::Test {
 protected:
  BridgeTest() {
    Capability grant{.identifier = "t",
                     .windows = {"main"},
                     .local = true,
                     .remote = {"https://service.localhost/*"},
                     .permissions = {"echo:default"}};
    // "allow-missing" grants a command that the facility does not know. Such a call passes the
    // access check and shows the facility's own answer, not a refusal.
    PermissionSet set{"echo", "default", {"allow-echo", "allow-open", "allow-missing"}};
    table = std::make_shared<const CommandAccessTable>(*resolve({grant}, {set}));
    bridge = std::make_unique<Bridge>(table, "tessivo", [this](Invocation call) {
      if (call.facility() == "echo") return facility.invoke(std::move(call));
      call.reject(not_found_text(call.command()));
    });
  }

  // Sends one call, with id 1, and returns the reply. The callback writes to a local variable, so
  // this works only for replies given before receive() returns, as the echo facility's are.
  // "(none)" means that no reply came.
  std::string call(const std::string& href, const std::string& origin, const std::string& cmd, const Json& args,
                   const std::string& page = "p1", const std::string& window = "main") {
    Json inner = {{"id", 1}, {"cmd", cmd}, {"args", args}};
    std::string answer = "(none)";
    bridge->receive(window, window, encode_invoke(page, href, origin, inner.dump()),
                    [&](std::string reply) { answer = std::move(reply); });
    return answer;
  }

  // A listen request may be answered long after this returns, by a later emit(). The answers
  // therefore go to the test's own vector, which must outlive the open request.
  void listen(const std::string& page, std::vector<std::string>& answers) {
    bridge->receive("main", "main", encode_listen(page), [&answers](std::string reply) { answers.push_back(reply); });
  }

  // The bridge's dispatcher uses the facility through the captured fixture. Declared first, the
  // facility is destroyed last and outlives the bridge.
  EchoFacility facility;
  std::shared_ptr<const CommandAccessTable> table;
  std::unique_ptr<Bridge> bridge;
};

TEST_F(BridgeTest, ChecksTheDocumentsOwnAddressBeforeDispatching) {
  EXPECT_EQ(call("https://service.localhost/x", "https://service.localhost", "plugin:echo|echo", {{"a", 1}}),
            R"({"id":1,"ok":true,"value":{"a":1}})");
  // The bridge was built with the scheme "tessivo", so this address counts as the program's own
  // page and is matched by the local grant.
  EXPECT_EQ(call("tessivo://localhost/index.html", "tessivo://localhost", "plugin:echo|echo", Json::object()),
            R"({"id":1,"ok":true,"value":{}})");
  const std::string refused = R"({"id":1,"ok":false,"error":"Command plugin:echo|echo not allowed by ACL"})";
  // A sandboxed document of the service has an opaque origin.
  EXPECT_EQ(call("https://service.localhost/x", "null", "plugin:echo|echo", {}), refused);
  // An origin that disagrees with the address.
  EXPECT_EQ(call("https://service.localhost/x", "https://other.localhost", "plugin:echo|echo", {}), refused);
  // Address and origin agree here, so it is the access table that refuses: no row names this host.
  EXPECT_EQ(call("https://other.localhost/x", "https://other.localhost", "plugin:echo|echo", {}), refused);
  EXPECT_EQ(call("not an address", "null", "plugin:echo|echo", {}), refused);
  // The page is a granted one, but the call comes from a window that the grant does not name.
  EXPECT_EQ(call("https://service.localhost/x", "https://service.localhost", "plugin:echo|echo", {}, "p1", "other"),
            refused);
  // Granted, but the facility does not answer it, or no facility has the name.
  EXPECT_EQ(call("https://service.localhost/", "https://service.localhost", "plugin:echo|missing", {}),
            R"({"id":1,"ok":false,"error":"Command missing not found"})");
  EXPECT_EQ(call("https://service.localhost/", "https://service.localhost", "plugin:echo|open", {}),
            R"({"id":1,"ok":false,"error":"command open missing required key handler"})");
  // The key is present, but a bare number is no channel, so the error differs from the one for an
  // absent key.
  EXPECT_EQ(call("https://service.localhost/", "https://service.localhost", "plugin:echo|open", {{"handler", 3}}),
            R"({"id":1,"ok":false,"error":"invalid argument handler of command open: expected a callback channel"})");
}

TEST_F(BridgeTest, EventsReachTheOpenChannelsOfTheCurrentPageOnly) {
  const std::string service = "https://service.localhost/";
  call(service, "https://service.localhost", "plugin:echo|open", {{"handler", "__CHANNEL__:7"}}, "p1");
  ASSERT_EQ(facility.opened.size(), 1u);
  const Channel channel = facility.opened[0];
  // The page sent only the number. The window and the page come from the message that carried the
  // call, and they tie the channel to that page.
  EXPECT_EQ(channel, (Channel{"main", "p1", 7}));

  std::vector<std::string> answers;
  // Events sent before the page listens wait for it.
  bridge->emit(channel, "early");
  listen("p1", answers);
  ASSERT_EQ(answers, (std::vector<std::string>{R"([[7,"early"]])"}));
  // An open listen request is answered as soon as an event comes.
  listen("p1", answers);
  bridge->emit(channel, {{"n", 1}});
  EXPECT_EQ(answers.back(), R"([[7,{"n":1}]])");

  // A new page replaces the old one; the old page's channels go nowhere.
  listen("p2", answers);
  bridge->emit(channel, "for the old page");
  listen("p2", answers);  // supersedes its own request
  // The event for the old page has neither answered p2's first request nor been kept for it. The
  // "null" is that request's answer, given when the second one took its place. The second stays
  // open and gets the next event.
  EXPECT_EQ(answers.back(), "null");
  bridge->emit(Channel{"main", "p2", 1}, "for the new page");
  EXPECT_EQ(answers.back(), R"([[1,"for the new page"]])");

  // Events that wait when the web view starts loading another page are dropped.
  bridge->emit(Channel{"main", "p2", 1}, "lost");
  bridge->page_replaced("main");
  // Had "lost" survived, this request would be answered with it at once and "kept" would be left
  // waiting, so the last answer shows that the queue was emptied.
  listen("p2", answers);
  bridge->emit(Channel{"main", "p2", 1}, "kept");
  EXPECT_EQ(answers.back(), R"([[1,"kept"]])");
}

TEST_F(BridgeTest, AnEnvelopeWithoutItsOriginLineReachesNoCommand) {
  std::string answer = "(none)";
  // The JSON stands where the origin belongs, so no call remains to be read. With its origin line
  // in place, this would be a granted call that opens a channel.
  bridge->receive("main", "main", "invoke\np1\nhttps://service.localhost/\n{\"id\":1,\"cmd\":\"plugin:echo|open\",\"args\":{\"handler\":\"__CHANNEL__:1\"}}",
                  [&](std::string reply) { answer = reply; });
  EXPECT_TRUE(facility.opened.empty());
  // Silence and an error reply both pass; only a success would be wrong.
  EXPECT_EQ(answer.find("\"ok\":true"), std::string::npos) << answer;
}

// A reply is matched to its call by the id. Where none can be read there is nothing to address an
// answer to, so the callback must not run at all.
TEST_F(BridgeTest, MalformedMessagesWithoutACallIdAreDroppedUnanswered) {
  for (const char* text : {"invoke\n", "other\np", "invoke\np\nh\no\n[1]", "invoke\np\nh\no\n{\"cmd\":\"k\"}",
                           "invoke\np\nh\no\nnot json"}) {
    std::string answer = "(none)";
    bridge->receive("main", "main", text, [&](std::string reply) { answer = reply; });
    EXPECT_EQ(answer, "(none)") << text;
  }
}

// Once a call's id can be read, the page's promise gets an answer, whatever
// else is wrong with the call.
TEST_F(BridgeTest, ACallThatCannotBeDecodedIsAnsweredWhenItsIdIsKnown) {
  // The address and origin are in order and agree, so in each case the fault lies in the call
  // alone.
  const std::string envelope = "invoke\np1\nhttps://service.localhost/\nhttps://service.localhost\n";
  // The id is found even where the JSON as a whole cannot be parsed, as in the call cut off after
  // "a". The call with 300 brackets is not valid JSON either, yet the depth is what gets reported.
  // The last call is well formed and names a granted command, but its filler alone fills the size
  // limit and the text around it goes over.
  const struct {
    std::string call;
    std::string answer;
  } cases[] = {
      {R"({"id":7,"args":{}})", R"({"id":7,"ok":false,"error":"invalid call: call has no command"})"},
      {R"({"id":7,"cmd":5})", R"({"id":7,"ok":false,"error":"invalid call: call has no command"})"},
      {R"({"id":8,"cmd":"plugin:echo|echo","args":{"a":)", R"({"id":8,"ok":false,"error":"invalid call: call not JSON"})"},
      {R"({"id":9,"cmd":"k","args":)" + std::string(300, '[') + "]",
       R"({"id":9,"ok":false,"error":"invalid call: call nested too deeply"})"},
      {R"({"id":10,"cmd":"plugin:echo|echo","args":{"b":")" + std::string(kMaxMessageBytes, 'x') + R"("}})",
       R"({"id":10,"ok":false,"error":"invalid call: message too long"})"},
  };
  for (const auto& c : cases) {
    std::string answer = "(none)";
    bridge->receive("main", "main", envelope + c.call, [&](std::string reply) { answer = reply; });
    // Only the first 60 characters go into a failure message, since one of these calls is longer
    // than the size limit.
    EXPECT_EQ(answer, c.answer) << c.call.substr(0, 60);
  }
  EXPECT_TRUE(facility.opened.empty());
}

}  // namespace
}  // namespace tessivo::shell
