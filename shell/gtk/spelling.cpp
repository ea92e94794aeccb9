/*
 * Lists the installed dictionaries on a worker thread and sets the languages WebKit checks. list()
 * hands its result back on the main loop and changes no setting. use() records a choice and
 * start() lets it take effect, in either order, since apply() runs only once started_ is set.
 */
#include "shell/gtk/spelling.h"

#include <enchant.h>

#include "shell/glib/callback.h"
#include "shell/glib/guard.h"
#include "shell/glib/owned.h"
#include "shell/files/translation.h"

TESSIVO_GLIB_RELEASE(EnchantBroker, enchant_broker_free);

namespace tessivo::shell::gtk {

namespace {

struct Listing {
  std::function<void(std::vector<std::string>)> installed;
  std::vector<std::string> tags;
};

}  // namespace

void SpellingChecker::list(std::function<void(std::vector<std::string> tags)> installed) {
  glib::Owned<GTask> task(g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<Listing*>(g_task_get_task_data(G_TASK(result)));
        glib::guarded([&] { done->installed(std::move(done->tags)); });
      },
      nullptr));
  // The task owns the Listing: the worker fills its tags, and the callback reads them only after
  // the task has returned, so no lock is needed.
  g_task_set_task_data(task.get(), glib::hold(Listing{std::move(installed), {}}), &glib::release<Listing>);
  g_task_run_in_thread(task.get(), +[](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* listing = static_cast<Listing*>(data);
    glib::guarded([&] {
      glib::Owned<EnchantBroker> broker(enchant_broker_init());
      // This leaves only the lambda, so the task still returns and the caller hears an empty list.
      if (!broker) return;
      enchant_broker_list_dicts(
          broker.get(),
          +[](const char* tag, const char*, const char*, const char*, void* found) {
            static_cast<std::vector<std::string>*>(found)->emplace_back(tag);
          },
          &listing->tags);
    });
    g_task_return_boolean(task, TRUE);
  });
}

void SpellingChecker::use(const std::vector<std::string>& tags) {
  languages_ = tags;
  if (started_) apply();
}

void SpellingChecker::start() {
  if (started_) return;
  started_ = true;
  apply();
}

void SpellingChecker::apply() {
  std::vector<std::string> languages;
  // An empty choice differs from none: use({}) turns checking off, while no choice falls back to
  // the locale.
  if (languages_) {
    languages = *languages_;
  } else {
    // Typed before the dictionaries were listed: the locale's languages
    // with a country (the engine's dictionaries are named so), French, the
    // program's own, in the C locale.
    for (const auto& language : environment_languages())
      if (language.find('_') != std::string::npos) languages.push_back(language);
    if (languages.empty()) languages = {"fr_FR"};
  }
  // These point into languages, which must not change from here on; WebKit expects a null at the
  // end.
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context_, !languages.empty());
  webkit_web_context_set_spell_checking_languages(context_, names.data());
}

}  // namespace tessivo::shell::gtk
