// Start-up helpers of the entry point.
#pragma once

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "shell/result.h"

namespace tessivo {

inline constexpr std::size_t kConfigurationStackSize = 8 * 1024 * 1024;

// Runs `make` on a thread of its own with an 8 MiB stack and waits for it.
// The configuration is one large value built in a single pass; the main
// thread does nothing else meanwhile.
template <class Make>
auto build_on_large_stack(Make make) -> Result<decltype(make())> {
  using Value = decltype(make());
  struct Job {
    Make make;
    std::optional<Value> value;
  } job{std::move(make), std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, kConfigurationStackSize);
  pthread_t thread;
  if (error == 0)
    error = pthread_create(
        &thread, &attr,
        +[](void* data) -> void* {
          auto* j = static_cast<Job*>(data);
          j->value.emplace(j->make());
          return nullptr;
        },
        &job);
  pthread_attr_destroy(&attr);
  if (error != 0) return fail(std::strerror(error));
  pthread_join(thread, nullptr);
  return std::move(*job.value);
}

}  // namespace tessivo
