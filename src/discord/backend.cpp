/*
 * Chooses the backend of a new client: a factory held in a mutex-guarded static is tried first,
 * the network backend is the fallback.
 */
#include "discord/backend.hpp"

#include <mutex>

#include "discord/net/network_backend.hpp"

namespace kd::discord {

namespace {

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

BackendFactory& factory() {
  static BackendFactory current;
  return current;
}

}  // namespace

void set_backend_factory(BackendFactory new_factory) {
  std::lock_guard lock(factory_mutex());
  factory() = std::move(new_factory);
}

std::shared_ptr<Backend> make_backend() {
  BackendFactory current;
  {
    // Copied under the lock but called outside it, so a factory may itself call
    // set_backend_factory() without a deadlock.
    std::lock_guard lock(factory_mutex());
    current = factory();
  }
  // No factory, or one that returns null, leads to the network backend.
  if (current) {
    if (auto backend = current()) return backend;
  }
  return std::make_shared<net::NetworkBackend>();
}

}  // namespace kd::discord
