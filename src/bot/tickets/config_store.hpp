#pragma once

// Where the ticket system puts its channels, who moderates them, where it logs and archives, and
// how the published ticket panel looks: one record in ticket_config.json of the per-user data
// folder. The bot and the remote control server's threads share one store; every read goes to the
// file again, so a change from either side counts at the other's next use.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::bot::tickets {

inline constexpr std::string_view DEFAULT_PANEL_TITLE = "🎫 KavoDrell Support";
inline constexpr std::string_view DEFAULT_PANEL_DESCRIPTION =
    "Willkommen beim KavoDrell Ticketsystem.\n"
    "\n"
    "Wähle unten den passenden Bereich aus.\n"
    "\n"
    "🤝 Mitgliedschaft\n"
    "📢 Kooperation\n"
    "📰 Presse\n"
    "🚨 Tierleid melden\n"
    "❓ Allgemeine Frage";
inline constexpr std::int64_t DEFAULT_PANEL_COLOR = 0x0099FF;
inline constexpr std::int64_t MAX_PANEL_COLOR = 0xFFFFFF;
inline constexpr std::string_view DEFAULT_PANEL_FOOTER = "KavoDrell Tierschutz • TicketSystem";

// The sixteen fields in the order of the file. Ids are Discord ids, 0 for "not set"; they are
// signed because the environment's values are taken unchecked (a negative one is refused only
// when a record is normalised).
struct TicketConfiguration {
  std::int64_t ticket_category_id = 0;
  std::int64_t moderator_role_id = 0;
  std::int64_t ticket_log_channel_id = 0;
  std::int64_t archive_membership_id = 0;
  std::int64_t archive_cooperation_id = 0;
  std::int64_t archive_press_id = 0;
  std::int64_t archive_animal_welfare_id = 0;
  std::int64_t archive_general_id = 0;
  std::string panel_title = std::string(DEFAULT_PANEL_TITLE);
  std::string panel_description = std::string(DEFAULT_PANEL_DESCRIPTION);
  std::int64_t panel_color = DEFAULT_PANEL_COLOR;
  std::string panel_footer = std::string(DEFAULT_PANEL_FOOTER);
  std::optional<std::string> panel_image;  // a web address or a media reference
  std::optional<std::string> panel_thumbnail;
  std::int64_t panel_published_channel = 0;
  std::int64_t panel_published_message = 0;

  // A record from `mapping`, field by field in field order; keys that are no field are ignored,
  // absent keys take the class default. The first bad value fails with kit::ValueError.
  static TicketConfiguration from_mapping(const kit::Json& mapping);

  // All sixteen fields in field order: the file's shape and what the studio receives.
  kit::Json public_() const;

  // The archive channel of a ticket type ("Mitgliedschaft", ...); 0 for any other text.
  std::int64_t archive_channel_id(std::string_view ticket_type) const;

  // The labels of the required fields that are 0: "Ticket-Kategorie", "Moderator-Rolle",
  // "Ticket-Logkanal", in that order.
  std::vector<std::string> missing_required() const;

  bool operator==(const TicketConfiguration&) const = default;
};

class TicketConfigStore final {
 public:
  static constexpr std::string_view FILE_NAME = "ticket_config.json";

  // Without a path the store uses ticket_config.json in the per-user data folder, looked up at
  // every call.
  explicit TicketConfigStore(std::optional<std::filesystem::path> path = std::nullopt,
                             kit::FileSystem& file_system = kit::real_file_system());

  std::filesystem::path path() const;

  // The eight ids from the environment (TICKET_CATEGORY_ID, ...), read now; the rest the class
  // defaults. A value that is no whole number fails with kit::ValueError.
  static TicketConfiguration defaults();

  // The file's record, or defaults() while there is no file. A file that is no JSON, or whose top
  // level is no object, fails with kit::ValueError; a read failure propagates.
  TicketConfiguration get() const;

  // Lays `values` over the current record, normalises and saves it. The lock is held from the
  // read to the rename, so concurrent updates of different fields never lose one another. A
  // refused value writes nothing.
  TicketConfiguration update(const kit::Json& values);

 private:
  TicketConfiguration get_locked(const std::filesystem::path& file) const;

  std::optional<std::filesystem::path> path_;
  kit::FileSystem* file_system_;
  mutable std::recursive_mutex mutex_;
};

// The process-wide store that the bot and the server's threads share.
TicketConfigStore& ticket_config_store();

}  // namespace kd::bot::tickets
