/*
 * Reports through two callbacks whether the user is idle and whether the screen is locked. The
 * constructor asks for the session and system buses without blocking; the first leads to the idle
 * sources and two screen savers, the second to logind. `source_` names the idle source in charge,
 * and a reply meant for another one is dropped by comparing it. Bus replies and signals come with
 * their own reference to `cancel_`, which the destructor cancels, and look at it before they touch
 * the watch.
 */
#include "shell/gtk/presence.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/glib/callback.h"
#include "shell/glib/subscription.h"
#include "shell/glib/async.h"
#include "shell/glib/desktop_settings.h"
#include "shell/glib/owned.h"
#include "shell/glib/timeout.h"
#include "shell/policy/presence.h"

namespace tessivo::shell::gtk {

using glib::Owned;

namespace {

constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/ScreenSaver";
constexpr const char* kGnomeScreenSaver = "org.gnome.ScreenSaver";
constexpr const char* kGnomeScreenSaverPath = "/org/gnome/ScreenSaver";
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr int kCallTimeoutMs = 5000;

// X11's screen saver extension, loaded when first asked (libXss): a
// desktop that answers on the bus never maps it.
struct ScreenSaverExtension {
  // The library allocates and fills this struct, so the order and types of the fields must stay
  // those of its XScreenSaverInfo.
  struct Info {
    unsigned long window;
    int state;
    int kind;
    unsigned long til_or_since;
    unsigned long idle;  // milliseconds
    unsigned long event_mask;
  };
  int (*query_extension)(void*, int*, int*) = nullptr;
  Info* (*alloc_info)() = nullptr;
  int (*query_info)(void*, unsigned long, Info*) = nullptr;
  int (*free)(void*) = nullptr;

  static const ScreenSaverExtension* load() {
    // Runs once, and a failure is remembered too: without the library, later calls get null and do
    // not try again. The handle stays open because the function pointers lead into it.
    static const ScreenSaverExtension* loaded = []() -> const ScreenSaverExtension* {
      void* handle = ::dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!handle) return nullptr;
      static ScreenSaverExtension extension;
      auto find = [&](auto& function, void* library, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        return function != nullptr;
      };
      // All four functions or none: the first one missing ends the search, and callers get null,
      // never a half-filled table. XFree belongs to libX11, so it is looked for among what the
      // process has already loaded.
      const bool complete = find(extension.query_extension, handle, "XScreenSaverQueryExtension") &&
                            find(extension.alloc_info, handle, "XScreenSaverAllocInfo") &&
                            find(extension.query_info, handle, "XScreenSaverQueryInfo") &&
                            find(extension.free, RTLD_DEFAULT, "XFree");
      return complete ? &extension : nullptr;
    }();
    return loaded;
  }

  // How long the X server's user has not acted, in milliseconds.
  static std::optional<std::uint64_t> idle() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    // On a Wayland display there is no X connection to ask; the empty result makes poll_x11() give
    // up.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    const auto* extension = load();
    if (!extension) return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int events = 0, errors = 0;
    if (!extension->query_extension(x, &events, &errors)) return std::nullopt;
    Info* info = extension->alloc_info();
    if (!info) return std::nullopt;
    std::optional<std::uint64_t> idle;
    // Left empty when the query fails, so that a failure is not taken for an idle time of 0, which
    // would mean an active user.
    if (extension->query_info(x, DefaultRootWindow(x), info)) idle = info->idle;
    extension->free(info);
    return idle;
#else
    return std::nullopt;
#endif
  }
};

class DesktopWatch final : public Presence::Watch {
 public:
  DesktopWatch(std::chrono::milliseconds threshold, std::function<void(bool)> user,
               std::function<void(std::string_view, bool)> screen)
      : threshold_(threshold), user_(std::move(user)), screen_(std::move(screen)), cancel_(g_cancellable_new()) {
    // The lambda holds its own reference to the cancellable because the watch may be gone when the
    // bus arrives. The result is finished first in either case, and members are touched only after
    // the check.
    auto on_session = [this, cancel = glib::ref(cancel_.get())](GObject*, GAsyncResult* result) {
      Owned<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
      if (g_cancellable_is_cancelled(cancel.get()) || !bus) return;
      session_ = std::move(bus);
      follow_idle();
      follow_lock(kGnomeScreenSaver, kGnomeScreenSaverPath, kGnomeScreenSaver, "gnome-screensaver");
      follow_lock(kScreenSaver, kScreenSaverPath, kScreenSaver, "screensaver");
    };
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), glib::ready_for(on_session), glib::async(std::move(on_session)));
    auto on_system = [this, cancel = glib::ref(cancel_.get())](GObject*, GAsyncResult* result) {
      Owned<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
      if (g_cancellable_is_cancelled(cancel.get()) || !bus) return;
      system_ = std::move(bus);
      follow_logind();
    };
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), glib::ready_for(on_system), glib::async(std::move(on_system)));
  }

  ~DesktopWatch() override {
    // Cancelled before anything else, so that callbacks still queued find it so and leave this
    // object alone. drop_mutter() follows while `session_` and the watch ids are still there to be
    // used.
    g_cancellable_cancel(cancel_.get());
    drop_mutter();
    subscriptions_.clear();
    for (guint id : name_watches_) g_bus_unwatch_name(id);
  }

 private:
  // Where idleness is read from now. Nothing holds before the first source is tried and after X11
  // has failed as well.
  enum class Source { Nothing, Mutter, ScreenSaver, X11 };

  // A call on `bus` whose reply `done` reads (null on failure), unless
  // this watch went meanwhile.
  template <class F>
  void call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
            GVariant* parameters, const char* reply_type, F done) {
    auto finish = [this, done = std::move(done), cancel = glib::ref(cancel_.get())](GObject* source,
                                                                                   GAsyncResult* result) {
      // A reply of another type than `reply_type` is a failed call for GDBus, so `done` sees
      // either null or a value it can unpack without checking the type.
      Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      if (g_cancellable_is_cancelled(cancel.get())) return;
      done(reply.get());
    };
    // Without auto-start, asking after a service that is not running fails instead of launching
    // it.
    g_dbus_connection_call(bus, name, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_.get(), glib::ready_for(finish),
                           glib::async(std::move(finish)));
  }

  // A signal of `sender`'s own (a well-known name: nobody else's), heard
  // for as long as this watch lasts (a signal still queued when it went is
  // dropped: it looks at the watch's cancellable first).
  template <class F>
  void subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                 const char* path, F heard) {
    struct Held {
      Owned<GCancellable> cancel;
      F heard;
    };
    // The handler and its cancellable live in one Held, released by GDBus when the subscription
    // ends, which can be after this watch is gone.
    subscriptions_.push_back(glib::Subscription::subscribe(
        bus, sender, interface, member, path,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
          auto& held = glib::held<Held>(data);
          if (!g_cancellable_is_cancelled(held.cancel.get())) glib::guarded([&] { held.heard(parameters); });
        },
        glib::hold(Held{glib::ref(cancel_.get()), std::move(heard)}), G_DBUS_SIGNAL_FLAGS_NONE, nullptr,
        &glib::release<Held>));
  }

  // A name that comes and goes: `came` when it has an owner, `went`.
  template <class Came, class Went>
  void watch_name(GDBusConnection* bus, const char* name, Came came, Went went) {
    struct Held {
      Owned<GCancellable> cancel;
      Came came;
      Went went;
    };
    // GDBus calls one of the two handlers soon after this even if the name has no owner. That
    // first `went` is what sends a desktop without Mutter to fall_back().
    name_watches_.push_back(g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          auto& held = glib::held<Held>(data);
          if (!g_cancellable_is_cancelled(held.cancel.get())) glib::guarded([&] { held.came(); });
        },
        +[](GDBusConnection*, const gchar*, gpointer data) {
          auto& held = glib::held<Held>(data);
          if (!g_cancellable_is_cancelled(held.cancel.get())) glib::guarded([&] { held.went(); });
        },
        glib::hold(Held{glib::ref(cancel_.get()), std::move(came), std::move(went)}), &glib::release<Held>));
  }

  // The caller must have made sure of the type "(b)", by a check or by the reply type of the call.
  static bool first_boolean(GVariant* tuple) {
    const Owned<GVariant> value(g_variant_get_child_value(tuple, 0));
    return g_variant_get_boolean(value.get());
  }

  void report(bool idle) {
    // `told_` starts empty, which equals neither true nor false, so the first state is reported
    // whichever it is. After that only changes go out: polls finding false, false, true call
    // `user_` twice.
    if (told_ == idle) return;
    told_ = idle;
    user_(idle);
  }

  // ---- the user's idleness --------------------------------------------
  void follow_idle() {
    subscribe(session_.get(), kMutter, kMutter, "WatchFired", kMutterPath, [this](GVariant* parameters) {
      // Signals carry no promised type as replies do, so it is checked before unpacking.
      if (source_ != Source::Mutter || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
      guint id = 0;
      g_variant_get(parameters, "(u)", &id);
      // The idle watch stays and fires at each new stretch of idleness, so its id is kept. Id 0
      // means that no watch is held.
      if (id != 0 && id == idle_watch_) {
        report(true);
        watch_return();
      } else if (id != 0 && id == active_watch_) {
        // A user-active watch fires once and is gone. Forgetting its id lets watch_return() ask
        // for a new one the next time the user goes idle.
        active_watch_ = 0;
        report(false);
      }
    });
    // GNOME's monitor, whenever it is there (again, after the shell
    // restarted); the others when it is not.
    watch_name(session_.get(), kMutter, [this] { use_mutter(); }, [this] { fall_back(); });
  }

  void use_mutter() {
    drop_mutter();
    // A poll left running would call fall_back() later and take the idle source away from Mutter
    // again.
    poll_.stop();
    source_ = Source::Mutter;
    // The idle time is asked first because the user may have passed the threshold before the watch
    // exists. With a threshold of 60000 ms and 90000 ms already idle, true is reported now,
    // without waiting for a signal.
    call(session_.get(), kMutter, kMutterPath, kMutter, "GetIdletime", nullptr, "(t)", [this](GVariant* reply) {
      // The name may have gone while the call was under way, and fall_back() is then already in
      // charge.
      if (source_ != Source::Mutter) return;
      if (!reply) return fall_back();
      guint64 idle = 0;
      g_variant_get(reply, "(t)", &idle);
      report(idle >= static_cast<guint64>(threshold_.count()));
      call(session_.get(), kMutter, kMutterPath, kMutter, "AddIdleWatch",
           g_variant_new("(t)", static_cast<guint64>(threshold_.count())), "(u)", [this](GVariant* reply) {
             if (source_ == Source::Mutter && reply) g_variant_get(reply, "(u)", &idle_watch_);
           });
      // The user is idle already, so the signal that would otherwise ask for the return watch may
      // not come before they act.
      if (told_ == true) watch_return();
    });
  }

  // GNOME's monitor says once when the user acts again.
  void watch_return() {
    // `active_watch_` is 0 until the reply arrives, so `asking_return_` covers the time between;
    // without it two requests could overlap and the id of one watch would be lost.
    if (active_watch_ || asking_return_) return;
    asking_return_ = true;
    call(session_.get(), kMutter, kMutterPath, kMutter, "AddUserActiveWatch", nullptr, "(u)", [this](GVariant* reply) {
      // Cleared on failure too, or no later idleness could ask again.
      asking_return_ = false;
      if (source_ == Source::Mutter && reply) g_variant_get(reply, "(u)", &active_watch_);
    });
  }

  void drop_mutter() {
    // Watches are given back only while Mutter is the source, so this must run before `source_`
    // changes, as it does in use_mutter() and fall_back().
    if (session_ && source_ == Source::Mutter)
      for (guint id : {idle_watch_, active_watch_})
        if (id)
          glib::tell(session_.get(), kMutter, kMutterPath, kMutter, "RemoveWatch", g_variant_new("(u)", id),
                     kCallTimeoutMs, G_DBUS_CALL_FLAGS_NO_AUTO_START);
    idle_watch_ = active_watch_ = 0;
  }

  // Without GNOME's monitor: the freedesktop screen saver's idle time, else
  // X11's, each asked again when the user could have changed state.
  void fall_back() {
    // Reached when Mutter's name has no owner, when Mutter fails to tell the idle time, and from
    // the poll timer for as long as the screen saver answers.
    drop_mutter();
    source_ = Source::ScreenSaver;
    call(session_.get(), kScreenSaver, kScreenSaverPath, kScreenSaver, "GetSessionIdleTime", nullptr, "(u)",
         [this](GVariant* reply) {
           // Mutter may have appeared during the call, and its watches must not be joined by
           // polling.
           if (source_ != Source::ScreenSaver) return;
           if (!reply) {
             // From here the timer repeats poll_x11() alone; the screen saver is asked again only
             // after another fall_back().
             source_ = Source::X11;
             return poll_x11();
           }
           guint seconds = 0;
           g_variant_get(reply, "(u)", &seconds);
           // Seconds convert to milliseconds by themselves: a reply of 90 is 90000 ms, idle for a
           // threshold of 60000.
           polled(std::chrono::seconds(seconds), [this] { fall_back(); });
         });
  }

  void poll_x11() {
    const auto idle = ScreenSaverExtension::idle();
    if (!idle) {
      // No timer is started, so the last reported state stands until Mutter's name comes or goes.
      source_ = Source::Nothing;
      return;
    }
    polled(std::chrono::milliseconds(*idle), [this] { poll_x11(); });
  }

  template <class Again>
  void polled(std::chrono::milliseconds idle, Again again) {
    report(idle >= threshold_);
    // The wait depends on how far the idle time is from the threshold. `again` asks the same
    // source anew, and its answer comes back here to set the next wait.
    poll_.start(static_cast<guint>(next_idle_poll(idle, threshold_).count()), std::move(again));
  }

  // ---- the screen's lock ----------------------------------------------
  void follow_lock(const char* name, const char* path, const char* interface, const char* source) {
    // The lambdas keep the bare `const char*` arguments for the life of the watch, so callers must
    // pass strings that last, such as the constants and literals used in the constructor.
    subscribe(session_.get(), name, interface, "ActiveChanged", path, [this, source](GVariant* parameters) {
      if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) screen_(source, first_boolean(parameters));
    });
    // Asked whenever it comes; one that fails to answer (GNOME's, without
    // a lock screen) or goes says nothing of a lock.
    watch_name(
        session_.get(), name,
        [this, name, path, interface, source] {
          call(session_.get(), name, path, interface, "GetActive", nullptr, "(b)", [this, source](GVariant* reply) {
            if (reply) screen_(source, first_boolean(reply));
          });
        },
        [this, source] { screen_(source, false); });
  }

  // logind's word on this session's lock, on the system bus.
  void follow_logind() {
    // logind is asked once: if it knows no session for this process, it says nothing about the
    // lock for the whole life of this watch.
    call(system_.get(), kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
         g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)", [this](GVariant* reply) {
           if (!reply) return;
           const char* path = nullptr;
           g_variant_get(reply, "(&o)", &path);
           // `path` points into the reply, which is freed when this callback ends, hence the copy.
           session_path_ = path;
           // Subscribed before the current value is read, so that a change between the two is not
           // missed.
           subscribe(system_.get(), kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", session_path_.c_str(),
                     [this](GVariant* parameters) {
                       if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                       Owned<GVariant> changed(g_variant_get_child_value(parameters, 1));
                       // Null when the signal is about other properties, which leaves the lock
                       // state as it was last told.
                       Owned<GVariant> locked(g_variant_lookup_value(changed.get(), "LockedHint", G_VARIANT_TYPE_BOOLEAN));
                       if (locked) screen_("logind", g_variant_get_boolean(locked.get()));
                     });
           call(system_.get(), kLogin, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)", [this](GVariant* reply) {
                  if (!reply) return;
                  Owned<GVariant> value(g_variant_get_child_value(reply, 0));
                  Owned<GVariant> inner(glib::unwrapped(value.get(), 2));
                  // The reply type vouches only for "(v)", and a variant can hold a value of any
                  // type.
                  if (inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN))
                    screen_("logind", g_variant_get_boolean(inner.get()));
                });
         });
  }

  const std::chrono::milliseconds threshold_;
  std::function<void(bool)> user_;
  std::function<void(std::string_view, bool)> screen_;
  // Shared with pending callbacks, each holding a reference, so it can outlive the watch and tell
  // them that it has gone.
  Owned<GCancellable> cancel_;
  Owned<GDBusConnection> session_;
  Owned<GDBusConnection> system_;
  std::string session_path_;
  std::vector<glib::Subscription> subscriptions_;
  std::vector<guint> name_watches_;
  Source source_ = Source::Nothing;
  guint idle_watch_ = 0;
  guint active_watch_ = 0;
  bool asking_return_ = false;
  // The last state given to `user_`, kept when the idle source changes so that a switch alone
  // repeats nothing.
  std::optional<bool> told_;
  glib::Timeout poll_;
};

}  // namespace

std::unique_ptr<Presence::Watch> DesktopPresence::watch(std::chrono::milliseconds threshold,
                                                        std::function<void(bool)> user,
                                                        std::function<void(std::string_view, bool)> screen) {
  // The constructor only starts asynchronous calls, so neither callback runs before the caller has
  // the watch; destroying the watch ends the reports.
  return std::make_unique<DesktopWatch>(threshold, std::move(user), std::move(screen));
}

}  // namespace tessivo::shell::gtk
