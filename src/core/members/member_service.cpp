/*
 * Passes each call on to the identity namespace's MemberService and returns its result as it came.
 * No argument is checked or changed here and no state is kept, so rules about accounts belong in
 * the class behind it.
 */
#include "core/members/member_service.hpp"

#include "core/identity/member_service.hpp"

namespace kd::core::members {

using Accounts = identity::MemberService;

database::Rows MemberService::all_members() { return Accounts::all_members(); }

std::optional<database::Row> MemberService::get(std::int64_t member_id) {
  return Accounts::get(member_id);
}

std::int64_t MemberService::create(std::string_view username, std::string_view display_name,
                                   std::string_view email, std::string_view password) {
  // All four arguments have the same type, so a swapped pair would still compile; the order must
  // match the callee's.
  return Accounts::create(username, display_name, email, password);
}

std::int64_t MemberService::create_with_hash(std::string_view username,
                                             std::string_view display_name, std::string_view email,
                                             std::string_view password_hash) {
  // The last text is handed on as a finished hash. Nothing here tests that, and a plain password
  // would compile just as well.
  return Accounts::create_with_hash(username, display_name, email, password_hash);
}

bool MemberService::update(std::int64_t member_id, std::string_view username,
                           std::string_view display_name, std::string_view email) {
  return Accounts::update(member_id, username, display_name, email);
}

bool MemberService::remove(std::int64_t member_id) { return Accounts::remove(member_id); }

std::optional<database::Row> MemberService::get_by_email(std::string_view email) {
  return Accounts::get_by_email(email);
}

}  // namespace kd::core::members
