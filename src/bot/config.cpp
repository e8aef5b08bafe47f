/*
 * Fills the process environment from two .env files and turns it into a BotConfig. config() runs
 * load_env_files and then read_config under a lock, and keeps the result for later callers.
 * load_dotenv parses a file completely before it sets the first variable, and it never overwrites
 * one. A value therefore comes from the real environment first, then from the program folder's
 * file, then from the per-user file.
 */
#include "bot/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "bot/bot.hpp"
#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/text.hpp"

namespace kd::bot {

namespace fs = std::filesystem;

namespace {

// A .env file holds the bot's token: one that group or others may use is closed to them before it
// is read, and the console says so. A file the bot may not change (another user's) is reported.
void narrow_to_owner(const fs::path& file) {
  // The check and the change below both work on this open handle, so they concern the same file
  // even if the path is replaced meanwhile. O_NONBLOCK keeps the open from waiting if the path
  // turns out to be a pipe.
  const kit::FileHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!handle.is_open()) return;
  struct stat info {};
  // The mask 077 covers the group and other bits: 0644 leaves 044 and is narrowed, 0600 leaves 0
  // and is not touched.
  if (::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) {
    return;
  }
  if (::fchmod(handle.get(), 0600) == 0) {
    print_line(
        "Die Datei " + file.string() +
        " war für andere zugänglich; sie ist jetzt nur noch für ihren Besitzer lesbar (0600).");
  } else {
    print_line("Die Datei " + file.string() +
               " ist für andere zugänglich und konnte nicht auf 0600 beschränkt werden.");
  }
}

}  // namespace

bool load_dotenv(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  narrow_to_owner(file);
  const auto text = kit::read_text_file(file);
  if (!text) return false;
  // Since set variables stay, the first of two lines with the same name wins: A=1 followed by A=2
  // gives 1. An empty value counts as set too, so it also holds back a value from a file loaded
  // later.
  for (const auto& [name, value] : parse_dotenv(*text, file.string())) {
    ::setenv(name.c_str(), value.c_str(), 0);  // never replaces a value already set
  }
  return true;
}

std::optional<std::string> env(const std::string& name, std::optional<std::string> fallback) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return fallback;
  return std::string(value);
}

// Checks the whole text before converting, because stoll alone would accept "12a" as 12. " 42 "
// gives 42 and "+7" gives 7, while a lone "-" or a value of blanks only is refused.
std::int64_t env_int(const std::string& name, std::int64_t fallback) {
  const auto raw = env(name);
  if (!raw || raw->empty()) return fallback;
  const std::string_view text = kit::strip(*raw);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool digits =
      i < text.size() && text.find_first_not_of("0123456789", i) == std::string_view::npos;
  if (!digits) {
    throw kit::ValueError("Ungültiger Zahlenwert für " + name + ": '" + *raw + "'");
  }
  // After the digit check only the range can still fail: 9223372036854775808 is one above the
  // largest 64-bit value and ends up here.
  try {
    return std::stoll(std::string(text));
  } catch (const std::out_of_range&) {
    throw kit::ValueError("Zahlenwert für " + name + " ist zu groß: '" + *raw + "'");
  }
}

ConfigFolders ConfigFolders::from_paths() {
  return {core::KDPaths::program(), core::KDPaths::appdata(), core::KDPaths::bundle()};
}

void load_env_files(const ConfigFolders& folders) {
  const fs::path user_env = folders.user / ".env";
  const fs::path example = folders.bundle / ".env.example";
  std::error_code ec;
  // symlink_status looks at the link itself, so a .env that is a dangling symlink counts as
  // present and is not replaced by the example.
  if (!fs::exists(fs::symlink_status(user_env, ec)) && fs::is_regular_file(example, ec)) {
    // The copy takes the bot's token: owner-only from its first byte, whatever the example's mode.
    const auto text = kit::read_text_file(example);
    if (text) {
      kit::AtomicWriteOptions options;
      options.mode = 0600;
      options.create_parent_directories = true;
      kit::atomic_write(user_env, *text, options);
      // These overloads throw on failure, which would leave the function before either .env file
      // is loaded.
      fs::last_write_time(user_env, fs::last_write_time(example));
    }
  }
  // The order sets the precedence: what the program folder's file sets, the per-user file can no
  // longer change.
  load_dotenv(folders.program / ".env");
  load_dotenv(user_env);
}

BotConfig read_config() {
  BotConfig c;
  c.TOKEN = env("DISCORD_TOKEN");
  c.TIERSCHUTZ_ROLE = env_int("TIERSCHUTZ_ROLE");
  c.NATURSCHUTZ_ROLE = env_int("NATURSCHUTZ_ROLE");
  c.OZEANE_ROLE = env_int("OZEANE_ROLE");
  c.VEGAN_ROLE = env_int("VEGAN_ROLE");
  c.WELCOME_CHANNEL = env_int("WELCOME_CHANNEL");
  c.TICKET_CATEGORY_ID = env_int("TICKET_CATEGORY_ID");
  c.MODERATOR_ROLE_ID = env_int("MODERATOR_ROLE_ID");
  c.TICKET_LOG_CHANNEL_ID = env_int("TICKET_LOG_CHANNEL_ID");
  c.ARCHIV_MITGLIEDSCHAFT_ID = env_int("ARCHIV_MITGLIEDSCHAFT_ID");
  c.ARCHIV_KOOPERATION_ID = env_int("ARCHIV_KOOPERATION_ID");
  c.ARCHIV_PRESSE_ID = env_int("ARCHIV_PRESSE_ID");
  c.ARCHIV_TIERLEID_ID = env_int("ARCHIV_TIERLEID_ID");
  c.ARCHIV_ALLGEMEIN_ID = env_int("ARCHIV_ALLGEMEIN_ID");
  c.SOCIAL_MEDIA_CHANNEL_ID = env_int("SOCIAL_MEDIA_CHANNEL_ID");
  // The fallback has to be passed here, since env_int would otherwise return 0 and overwrite the
  // struct's default of 300.
  c.SOCIAL_CHECK_INTERVAL = env_int("SOCIAL_CHECK_INTERVAL", 300);
  return c;
}

const BotConfig& config() {
  static std::mutex mutex;
  static std::optional<BotConfig> loaded;
  // The lock is held during the whole load, so a second thread waits for the finished values. Once
  // set, `loaded` is not assigned again, which keeps the returned reference valid after the lock
  // is released.
  std::lock_guard lock(mutex);
  if (!loaded) {
    // A failed load (a broken number) is tried again by the next caller.
    load_env_files(ConfigFolders::from_paths());
    loaded = read_config();
  }
  return *loaded;
}

}  // namespace kd::bot
