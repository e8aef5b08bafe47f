#include "link/studio_audit.hpp"

#include "core/session/session_manager.hpp"
#include "link/remote_client.hpp"
#include "link/worker_pool.hpp"

namespace kd::link {

namespace {

WorkerPool& audit_pool() {
  // Its requests run under the pool's cancel token: at the studio's end (shutdown(), or the
  // pool's destruction at exit) they are broken off instead of waited for.
  static WorkerPool pool(2);
  return pool;
}

}  // namespace

void StudioAudit::record(std::string_view action, std::string_view detail) {
  try {
    if (core::SessionManager::source() != "remote") return;
    // The event belongs to the stored session of this moment: it goes with that session's token
    // or not at all, never with the token of a sign-in that came after.
    audit_pool().start([action = std::string(action), detail = std::string(detail),
                        generation = session_generation()] {
      try {
        RemoteControlClient client = RemoteControlClient::from_saved_config();
        if (client.generation() != generation) return;
        client.audit_event(action, detail);
      } catch (...) {
        // The audit never disturbs the studio.
      }
    });
  } catch (...) {
  }
}

std::string StudioAudit::preferences_detail(std::string_view theme, std::string_view language,
                                            bool sounds, int auto_lock_minutes) {
  return "theme=" + std::string(theme) + "; language=" + std::string(language) +
         "; sounds=" + (sounds ? "True" : "False") +
         "; auto_lock=" + std::to_string(auto_lock_minutes);
}

void StudioAudit::drain() { audit_pool().wait(); }

void StudioAudit::shutdown() { audit_pool().shutdown(); }

}  // namespace kd::link
