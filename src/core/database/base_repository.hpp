#pragma once

// The base of every repository of the local database. Repositories hold no state: each
// operation runs on the process's single connection and, when it writes, commits before it
// returns or rolls its own statements back before the error goes on.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "core/database/connection.hpp"

namespace kd::core::database {

using IdSet = std::set<std::int64_t>;

class BaseRepository {
 public:
  static Connection& connection();
  // A new statement ("cursor") on the connection.
  static Statement cursor(std::string_view sql);
  static void commit();
  static void rollback();
};

}  // namespace kd::core::database
