#pragma once

// The common end of every local sign-in: the account's roles and permission keys are loaded and
// handed to the session with the source "local".

#include "core/database/connection.hpp"
#include "core/session/session_manager.hpp"

namespace kd::core::identity {

// The members row as the session keeps it: every column except the password hash, which no
// reader of the session needs and which must not travel with it into views and logs.
SessionMember session_member_of(const database::Row& row);

// Role rows ascending by name and the union of their permission keys.
void sign_in_local(const database::Row& row, bool remember);

}  // namespace kd::core::identity
