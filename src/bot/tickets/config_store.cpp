/*
 * Turns the ticket settings from JSON or environment variables into a checked record and back into
 * JSON. One table of names and member pointers drives both directions, so parsing and output
 * cannot drift apart. A read takes the lock, loads the file and normalises it, or falls back to
 * the environment while there is no file. An update goes through the same read, lays the new
 * values over the result, normalises again and replaces the file.
 */
#include "bot/tickets/config_store.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "bot/config.hpp"
#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"

namespace kd::bot::tickets {

namespace {

using Config = TicketConfiguration;
using Integer = std::int64_t Config::*;
using Text = std::string Config::*;
using OptionalText = std::optional<std::string> Config::*;

// Pairs a JSON key with a pointer to its member; the variant's alternative decides how the value
// is parsed and written.
struct Field {
  std::string_view name;
  std::variant<Integer, Text, OptionalText> member;
};

// The order here is the order of parsing, and so decides which of several bad values is reported.
// A new member of the record is neither read nor saved until it has a row here.
constexpr std::array<Field, 16> kFields = {{
    {"ticket_category_id", &Config::ticket_category_id},
    {"moderator_role_id", &Config::moderator_role_id},
    {"ticket_log_channel_id", &Config::ticket_log_channel_id},
    {"archive_membership_id", &Config::archive_membership_id},
    {"archive_cooperation_id", &Config::archive_cooperation_id},
    {"archive_press_id", &Config::archive_press_id},
    {"archive_animal_welfare_id", &Config::archive_animal_welfare_id},
    {"archive_general_id", &Config::archive_general_id},
    {"panel_title", &Config::panel_title},
    {"panel_description", &Config::panel_description},
    {"panel_color", &Config::panel_color},
    {"panel_footer", &Config::panel_footer},
    {"panel_image", &Config::panel_image},
    {"panel_thumbnail", &Config::panel_thumbnail},
    {"panel_published_channel", &Config::panel_published_channel},
    {"panel_published_message", &Config::panel_published_message},
}};

// The eight ids that the environment fills while no file exists.
constexpr std::array<std::pair<Integer, const char*>, 8> kEnvironment = {{
    {&Config::ticket_category_id, "TICKET_CATEGORY_ID"},
    {&Config::moderator_role_id, "MODERATOR_ROLE_ID"},
    {&Config::ticket_log_channel_id, "TICKET_LOG_CHANNEL_ID"},
    {&Config::archive_membership_id, "ARCHIV_MITGLIEDSCHAFT_ID"},
    {&Config::archive_cooperation_id, "ARCHIV_KOOPERATION_ID"},
    {&Config::archive_press_id, "ARCHIV_PRESSE_ID"},
    {&Config::archive_animal_welfare_id, "ARCHIV_TIERLEID_ID"},
    {&Config::archive_general_id, "ARCHIV_ALLGEMEIN_ID"},
}};

constexpr std::array<std::pair<std::string_view, Integer>, 5> kArchives = {{
    {"Mitgliedschaft", &Config::archive_membership_id},
    {"Kooperation", &Config::archive_cooperation_id},
    {"Presse", &Config::archive_press_id},
    {"Tierleid melden", &Config::archive_animal_welfare_id},
    {"Allgemeine Frage", &Config::archive_general_id},
}};

constexpr std::array<std::pair<Integer, std::string_view>, 3> kRequired = {{
    {&Config::ticket_category_id, "Ticket-Kategorie"},
    {&Config::moderator_role_id, "Moderator-Rolle"},
    {&Config::ticket_log_channel_id, "Ticket-Logkanal"},
}};

constexpr std::string_view kNotAnObject = "Ticket-Konfiguration muss ein JSON-Objekt sein.";

// A value that is not truthy becomes 0 without being parsed. The upper bound applies to the colour
// alone and is inclusive: 16777215 (0xFFFFFF) passes, 16777216 is refused.
std::int64_t integer_value(const kit::Json& value, std::string_view field) {
  if (!kit::truthy(value)) return 0;
  std::int64_t number = 0;
  try {
    number = records::common::whole_number(value);
  } catch (const kit::ValueError&) {
    throw kit::ValueError("Ungueltiger Zahlenwert fuer '" + std::string(field) + "'.");
  }
  if (number < 0) {
    throw kit::ValueError("Wert fuer '" + std::string(field) + "' darf nicht negativ sein.");
  }
  if (field == "panel_color" && number > MAX_PANEL_COLOR) {
    throw kit::ValueError("Die Ticketpanel-Farbe ist ungueltig.");
  }
  return number;
}

// Surrounding blanks are dropped, so a text of blanks alone ends up empty.
std::string text_value(const kit::Json& value) {
  if (!kit::truthy(value)) return {};
  return std::string(kit::strip(records::common::text_of(value)));
}

// The number is returned without a sign check, unlike in integer_value(). With TICKET_CATEGORY_ID
// set to -5 and no file, get() returns -5, but update() throws unless its values replace that id.
std::int64_t environment_id(const char* name) {
  // Blanks alone count as empty, as an unset variable does.
  const std::optional<std::string> raw = env(name);
  if (!raw || kit::strip(*raw).empty()) return 0;
  return env_int(name);
}

}  // namespace

TicketConfiguration TicketConfiguration::from_mapping(const kit::Json& mapping) {
  if (!mapping.is_object()) throw kit::ValueError(std::string(kNotAnObject));
  TicketConfiguration record;
  for (const Field& field : kFields) {
    const std::string key(field.name);
    // Absent and empty differ: without "panel_title" the default title stays, while an empty
    // string there gives an empty title.
    if (!mapping.contains(key)) continue;  // the class default stays
    const kit::Json& value = mapping.at(key);
    std::visit(
        [&](auto member) {
          using Member = std::remove_cvref_t<decltype(record.*member)>;
          // Chosen at compile time for each member type, since the three assignments would not all
          // compile for every member.
          if constexpr (std::is_same_v<Member, std::int64_t>) {
            record.*member = integer_value(value, field.name);
          } else if constexpr (std::is_same_v<Member, std::string>) {
            record.*member = text_value(value);
          } else {
            std::string text = text_value(value);
            // Empty text is stored as no value, which public_() writes as null, so an unset image
            // stays unset through a save and a reload.
            record.*member = text.empty() ? std::nullopt : std::optional(std::move(text));
          }
        },
        field.member);
  }
  return record;
}

kit::Json TicketConfiguration::public_() const {
  kit::Json out = kit::Json::object();
  for (const Field& field : kFields) {
    std::visit(
        [&](auto member) {
          const auto& value = this->*member;
          using Member = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
            out[std::string(field.name)] = value ? kit::Json(*value) : kit::Json();
          } else {
            out[std::string(field.name)] = value;
          }
        },
        field.member);
  }
  return out;
}

// The match is exact, case included: "Presse" finds its channel, "presse" gives 0.
std::int64_t TicketConfiguration::archive_channel_id(std::string_view ticket_type) const {
  for (const auto& [type, member] : kArchives) {
    if (type == ticket_type) return this->*member;
  }
  return 0;
}

std::vector<std::string> TicketConfiguration::missing_required() const {
  std::vector<std::string> missing;
  for (const auto& [member, label] : kRequired) {
    // Only 0 counts as missing. With a category of 5 and the other two at 0, the result is
    // "Moderator-Rolle", "Ticket-Logkanal".
    if (this->*member == 0) missing.emplace_back(label);
  }
  return missing;
}

TicketConfigStore::TicketConfigStore(std::optional<std::filesystem::path> path,
                                     kit::FileSystem& file_system)
    : path_(std::move(path)), file_system_(&file_system) {}

std::filesystem::path TicketConfigStore::path() const {
  if (path_) return *path_;
  return core::KDPaths::user_file(std::string(FILE_NAME));
}

TicketConfiguration TicketConfigStore::defaults() {
  TicketConfiguration record;
  for (const auto& [member, name] : kEnvironment) record.*member = environment_id(name);
  return record;
}

TicketConfiguration TicketConfigStore::get() const {
  std::lock_guard lock(mutex_);
  return get_locked(path());
}

// Expects the caller to hold mutex_. The file is passed in so that update() reads and writes the
// same path even though path() is looked up anew at each call.
TicketConfiguration TicketConfigStore::get_locked(const std::filesystem::path& file) const {
  const std::optional<std::string> text = kit::read_text_file(*file_system_, file);
  // Once the file exists the environment no longer counts, not even for keys it lacks.
  if (!text) return defaults();
  const std::optional<kit::Json> document = kit::parse_json(*text);
  if (!document) {
    throw kit::ValueError("Die Ticket-Konfiguration (" + std::string(FILE_NAME) +
                          ") ist kein gültiges JSON.");
  }
  if (!document->is_object()) throw kit::ValueError(std::string(kNotAnObject));
  return TicketConfiguration::from_mapping(*document);
}

TicketConfiguration TicketConfigStore::update(const kit::Json& values) {
  if (!values.is_object()) throw kit::ValueError(std::string(kNotAnObject));
  std::lock_guard lock(mutex_);
  const std::filesystem::path file = path();
  // Going through public_() gives a complete mapping, so keys the caller leaves out keep their
  // current values instead of falling back to class defaults. On the first update the
  // environment's ids enter the file this way.
  kit::Json merged = get_locked(file).public_();
  // Unknown keys are merged too, but from_mapping() ignores them and they never reach the file.
  for (const auto& [key, value] : values.items()) merged[key] = value;
  const TicketConfiguration record = TicketConfiguration::from_mapping(merged);
  // Normalising and this check both come before the write, so a throw from either leaves the old
  // file as it was.
  records::common::check_nesting(record.public_());
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::ReplaceExtension;  // ticket_config.tmp
  options.create_parent_directories = true;
  kit::atomic_write(*file_system_, file, kit::dump_pretty(record.public_(), 2, true), options);
  return record;
}

TicketConfigStore& ticket_config_store() {
  // Built on first use; the language makes that initialisation thread-safe.
  static TicketConfigStore store;
  return store;
}

}  // namespace kd::bot::tickets
