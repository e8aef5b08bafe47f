/*
 * Forwards account operations to one shared member repository and adds password hashing on
 * creation. All writes of new accounts meet in create_with_hash, so the repository receives a hash
 * and not a plain password.
 */
#include "core/identity/member_service.hpp"

#include "core/identity/password_hasher.hpp"

namespace kd::core::identity {

const database::MemberRepository MemberService::repository_{};

std::int64_t MemberService::create(std::string_view username, std::string_view display_name,
                                   std::string_view email, std::string_view password) {
  // The hash is deliberately slow to compute and blocks the caller; a GUI path can hash elsewhere
  // and call create_with_hash directly.
  return create_with_hash(username, display_name, email, PasswordHasher::hash(password));
}

std::int64_t MemberService::create_with_hash(std::string_view username,
                                             std::string_view display_name, std::string_view email,
                                             std::string_view password_hash) {
  // The text is stored as given, without a check that it is a hash. A plain password passed here
  // would be written as it is.
  return repository_.create(username, display_name, email, password_hash);
}

std::optional<database::Row> MemberService::get(std::int64_t member_id) {
  return repository_.get_by_id(member_id);
}

std::optional<database::Row> MemberService::get_by_username(std::string_view username) {
  return repository_.get_by_username(username);
}

std::optional<database::Row> MemberService::get_by_email(std::string_view email) {
  return repository_.get_by_email(email);
}

database::Rows MemberService::get_all() { return repository_.get_all(); }

database::Rows MemberService::all_members() { return repository_.get_all(); }

bool MemberService::update(std::int64_t member_id, std::string_view username,
                           std::string_view display_name, std::string_view email) {
  repository_.update(member_id, username, display_name, email);
  // True says only that the repository call returned, not that a row with this id was found.
  return true;
}

bool MemberService::remove(std::int64_t member_id) { return repository_.remove(member_id); }

bool MemberService::exists(std::string_view username) { return repository_.exists(username); }

}  // namespace kd::core::identity
