/*
 * Forwards each call to DatabaseManager, so code built on this base reaches the shared connection
 * without naming the manager itself.
 */
#include "core/database/base_repository.hpp"

#include "core/database/database_manager.hpp"

namespace kd::core::database {

Connection& BaseRepository::connection() { return DatabaseManager::connection(); }

Statement BaseRepository::cursor(std::string_view sql) { return DatabaseManager::cursor(sql); }

void BaseRepository::commit() { DatabaseManager::commit(); }

void BaseRepository::rollback() { DatabaseManager::rollback(); }

}  // namespace kd::core::database
