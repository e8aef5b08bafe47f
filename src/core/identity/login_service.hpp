#pragma once

// The local sign-in by e-mail address, the restore of a remembered account and the end of any
// session. GUI thread only.

#include <cstdint>
#include <string_view>

#include "kit/json.hpp"

namespace kd::core::identity {

class LoginService final {
 public:
  LoginService() = delete;

  // The address is trimmed and compared without regard to letter case. An unknown address, an
  // inactive account or a wrong password is false and leaves the session as it was. last_login
  // is not touched on this path.
  static bool login(std::string_view email, std::string_view password, bool remember = false);
  // Ends any session, local or server.
  static void logout();
  // Signs the remembered account in again (remembered); false for an unknown or inactive one.
  static bool restore_session(std::int64_t member_id);
  // The same for the id as session.json keeps it: an integer, or its decimal text.
  static bool restore_session(const kit::Json& member_id);
};

}  // namespace kd::core::identity
