#pragma once

// The bot's configuration: the .env files and the values read from the environment. The
// process-wide values are loaded once, on first use; a changed .env file counts from the next
// process on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/dotenv.hpp"

namespace kd::bot {

// Loads a .env file into the process environment without replacing a variable already set; a
// missing file is skipped. A file that group or others may use is narrowed to 0600 first, with a
// console line. Returns whether the file was read. A file parse_dotenv refuses sets nothing and
// throws its error.
bool load_dotenv(const std::filesystem::path& file);

// The environment value, or `fallback` when unset; an empty value stays empty.
std::optional<std::string> env(const std::string& name,
                               std::optional<std::string> fallback = std::nullopt);
// Unset or empty: `fallback`; otherwise a whole decimal number, blanks around it allowed.
// Throws kit::ValueError for anything else.
std::int64_t env_int(const std::string& name, std::int64_t fallback = 0);

struct BotConfig {
  std::optional<std::string> TOKEN;
  std::int64_t TIERSCHUTZ_ROLE = 0;
  std::int64_t NATURSCHUTZ_ROLE = 0;
  std::int64_t OZEANE_ROLE = 0;
  std::int64_t VEGAN_ROLE = 0;
  std::int64_t WELCOME_CHANNEL = 0;
  std::int64_t TICKET_CATEGORY_ID = 0;
  std::int64_t MODERATOR_ROLE_ID = 0;
  std::int64_t TICKET_LOG_CHANNEL_ID = 0;
  std::int64_t ARCHIV_MITGLIEDSCHAFT_ID = 0;
  std::int64_t ARCHIV_KOOPERATION_ID = 0;
  std::int64_t ARCHIV_PRESSE_ID = 0;
  std::int64_t ARCHIV_TIERLEID_ID = 0;
  std::int64_t ARCHIV_ALLGEMEIN_ID = 0;
  std::int64_t SOCIAL_MEDIA_CHANNEL_ID = 0;
  std::int64_t SOCIAL_CHECK_INTERVAL = 300;
};

struct ConfigFolders {
  std::filesystem::path program;  // holds the first .env
  std::filesystem::path user;     // the per-user folder with the second .env
  std::filesystem::path bundle;   // read-only program files with .env.example

  static ConfigFolders from_paths();  // the program's own locations
};

// Seeds the per-user .env from .env.example when it is missing, then loads the program folder's
// .env and the per-user one (neither replacing what is set).
void load_env_files(const ConfigFolders& folders);
// Reads the configuration values from the process environment.
BotConfig read_config();

// The process-wide configuration; the first call loads the .env files.
const BotConfig& config();

}  // namespace kd::bot
