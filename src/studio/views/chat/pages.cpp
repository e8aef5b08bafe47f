/*
 * Maps the key "chat" to a factory that builds a new ChatDashboard on each call.
 */
#include "studio/views/chat/pages.hpp"

#include <memory>

#include "studio/views/chat/chat_dashboard.hpp"

namespace kd::studio::views::chat {

main_window::PageFactories page_factories() {
  return {{QStringLiteral("chat"), [] { return std::make_unique<ChatDashboard>(); }}};
}

}  // namespace kd::studio::views::chat
