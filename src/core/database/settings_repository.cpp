/*
 * Reads and writes single settings addressed by category and key. Reads are plain queries, while
 * each write runs in its own transaction and is committed before the method returns.
 */
#include "core/database/settings_repository.hpp"

#include "core/database/timestamps.hpp"

namespace kd::core::database {

namespace {
std::string text(std::string_view value) { return std::string(value); }
}  // namespace

std::optional<std::string> SettingsRepository::get(std::string_view category, std::string_view key,
                                                   std::optional<std::string> fallback) const {
  const std::optional<Row> row = connection().query_one(
      "SELECT value FROM settings WHERE category = ? AND key = ?", {text(category), text(key)});
  // A missing row and a stored NULL both give the fallback, although exists() reports true for the
  // NULL row.
  if (!row) return fallback;
  const kit::Json& value = (*row)["value"];
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return fallback;
  // A value held as another type comes back as its JSON text, so the integer 5 is returned as "5".
  return value.dump();
}

void SettingsRepository::set(std::string_view category, std::string_view key,
                             std::string_view value) const {
  Connection& db = connection();
  Transaction transaction(db);
  // One upsert covers both cases and relies on category and key being unique together; excluded
  // stands for the row that was to be inserted.
  db.execute(
      "INSERT INTO settings (category, key, value, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (category, key) DO UPDATE SET value = excluded.value, "
      "updated_at = excluded.updated_at",
      {text(category), text(key), text(value), local_timestamp()});
  transaction.commit();
}

bool SettingsRepository::exists(std::string_view category, std::string_view key) const {
  return connection()
      .query_one("SELECT 1 FROM settings WHERE category = ? AND key = ?",
                 {text(category), text(key)})
      .has_value();
}

void SettingsRepository::remove(std::string_view category, std::string_view key) const {
  Connection& db = connection();
  Transaction transaction(db);
  // Deleting a pair that does not exist is no error and changes nothing.
  db.execute("DELETE FROM settings WHERE category = ? AND key = ?", {text(category), text(key)});
  transaction.commit();
}

}  // namespace kd::core::database
