/*
 * Signs accounts in by e-mail address and brings a remembered account back by its id. Both paths
 * read the row, require it to be active and finish in sign_in_local; only the e-mail path asks for
 * a password.
 */
#include "core/identity/login_service.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "core/identity/authentication_service.hpp"
#include "core/identity/local_sign_in.hpp"
#include "core/members/member_service.hpp"
#include "core/session/session_manager.hpp"
#include "kit/text.hpp"

namespace kd::core::identity {

bool LoginService::login(std::string_view email, std::string_view password, bool remember) {
  // The database compares with SQLite's lower(), which folds ASCII only; folding the same way here
  // keeps an address with capital umlauts findable.
  const std::string address = kit::ascii_lower(kit::strip(email));
  const std::optional<database::Row> row = members::MemberService::get_by_email(address);
  if (!row) return false;
  if (!is_active_account(*row) || !password_matches(*row, password)) return false;
  sign_in_local(*row, remember);
  return true;
}

void LoginService::logout() { SessionManager::logout(); }

bool LoginService::restore_session(std::int64_t member_id) {
  const std::optional<database::Row> row = members::MemberService::get(member_id);
  // Checked again at each restore, so an account deactivated since it was remembered is not signed
  // in.
  if (!row || !is_active_account(*row)) return false;
  // Passing true keeps the account remembered for the next start.
  sign_in_local(*row, true);
  return true;
}

bool LoginService::restore_session(const kit::Json& member_id) {
  if (member_id.is_number_integer()) return restore_session(member_id.get<std::int64_t>());
  if (member_id.is_string()) {
    const std::string& text = member_id.get_ref<const std::string&>();
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a number in range: "42" passes, while "42a", " 42", "+42", an empty
    // text and a value beyond 64 bits give false.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
      return restore_session(id);
    }
  }
  return false;
}

}  // namespace kd::core::identity
