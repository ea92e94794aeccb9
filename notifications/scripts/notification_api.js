// NotificationApi: the "notification" member of the global API object.
(function () {
  "use strict";
  var api = window.__TESSIVO__;
  if (!api) return;
  var internals = window.__TESSIVO_INTERNALS__;
  var invoke = internals.invoke;

  function command(name) {
    return "plugin:notification|" + name;
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }
    unregister() {
      return invoke("plugin:" + this.plugin + "|remove_listener", { event: this.event, channelId: this.channelId });
    }
  }

  // Registers `callback` for a facility's event; a refusal is tried once more
  // under the command's other spelling.
  function addPluginListener(plugin, event, callback) {
    var handler = new internals.Channel(callback);
    var listener = function () { return new PluginListener(plugin, event, handler.id); };
    return invoke("plugin:" + plugin + "|register_listener", { event: event, handler: handler }).then(listener,
      function () {
        return invoke("plugin:" + plugin + "|registerListener", { event: event, handler: handler }).then(listener);
      });
  }

  class Schedule {
    static at(date, repeating, allowWhileIdle) {
      return { at: { date: date, repeating: repeating === undefined ? false : repeating,
                     allowWhileIdle: allowWhileIdle === undefined ? false : allowWhileIdle },
               interval: undefined, every: undefined };
    }
    static interval(interval, allowWhileIdle) {
      return { at: undefined,
               interval: { interval: interval, allowWhileIdle: allowWhileIdle === undefined ? false : allowWhileIdle },
               every: undefined };
    }
    static every(kind, count, allowWhileIdle) {
      return { at: undefined, interval: undefined,
               every: { interval: kind, count: count,
                        allowWhileIdle: allowWhileIdle === undefined ? false : allowWhileIdle } };
    }
  }

  var ScheduleEvery = {
    Year: "year", Month: "month", TwoWeeks: "twoWeeks", Week: "week",
    Day: "day", Hour: "hour", Minute: "minute", Second: "second",
  };

  // Numbers with their names mapped back, as enumerations are.
  function enumeration(entries) {
    var out = {};
    Object.keys(entries).forEach(function (name) {
      out[name] = entries[name];
      out[entries[name]] = name;
    });
    return out;
  }

  Object.defineProperty(api, "notification", {
    value: {
      // The facility's own notifications (buttons of registered action
      // types, "actionPerformed"), as ever: the options get the title and
      // are frozen.
      sendNotification: function (options) {
        var opts = typeof options === "string" ? { title: options } : options;
        if (typeof opts === "object" && opts !== null) {
          opts.title = opts.title;
          Object.freeze(opts);
        }
        // Not awaited: a refusal is the page's unhandled rejection.
        invoke(command("notify"), { options: opts });
      },
      requestPermission: function () { return window.Notification.requestPermission(); },
      isPermissionGranted: function () {
        if (window.Notification.permission !== "default") {
          return Promise.resolve(window.Notification.permission === "granted");
        }
        return invoke(command("is_permission_granted"), {});
      },
      registerActionTypes: function (types) { return invoke(command("register_action_types"), { types: types }); },
      removeActive: function (notifications) {
        return invoke(command("remove_active"), { notifications: notifications });
      },
      removeAllActive: function () { return invoke(command("remove_active"), {}); },
      onAction: function (callback) { return addPluginListener("notification", "actionPerformed", callback); },
      onNotificationReceived: function (callback) { return addPluginListener("notification", "notification", callback); },
      pending: function () { return invoke(command("get_pending"), {}); },
      active: function () { return invoke(command("get_active"), {}); },
      cancel: function (notifications) { return invoke(command("cancel"), { notifications: notifications }); },
      cancelAll: function () { return invoke(command("cancel"), {}); },
      channels: function () { return invoke(command("list_channels"), {}); },
      createChannel: function (channel) { return invoke(command("create_channel"), Object.assign({}, channel)); },
      removeChannel: function (id) { return invoke(command("delete_channel"), { id: id }); },
      Schedule: Schedule,
      ScheduleEvery: ScheduleEvery,
      Importance: enumeration({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
      Visibility: enumeration({ Secret: -1, Private: 0, Public: 1 }),
    },
  });
})();
