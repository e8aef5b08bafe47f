/*
 * Answers two slash commands and a selection menu with program details and download links. Each
 * request loads the catalogue anew and passes the same access check before content is shown, so
 * changed releases or rights also apply to a menu that is already open. The JSON is read through
 * small helpers that turn missing fields into defaults. The menu and the commands point back to
 * the one DistributionCenter, which the bot must own before they are registered.
 */
#include "bot/cogs/distribution_center.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "bot/ui/notifications.hpp"
#include "core/system/paths.hpp"
#include "discord/commands.hpp"
#include "discord/message.hpp"
#include "kit/fs.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs {

namespace {

namespace fs = std::filesystem;
namespace limits = discord::limits;

constexpr std::string_view kFooter = "KavoDrell Distribution Center · offizieller HTTPS-Download";

// Returns a reference into the given object, or to a shared null value when the key is missing or
// the value is no object. Calls can therefore be nested without checks in between. The object must
// outlive the result, which is why callers keep the catalogue in a local variable.
const kit::Json& member(const kit::Json& object, std::string_view key) {
  static const kit::Json kNone;
  if (!object.is_object()) return kNone;
  const auto it = object.find(key);
  return it == object.end() ? kNone : *it;
}

// Makes ids comparable whether the JSON holds them as text or as numbers: 42 and "42" both give
// 42. Null, and so a missing member, gives empty text.
std::string text_of(const kit::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// An empty text gets the fallback just as a missing one does.
std::string text_or(const kit::Json& value, std::string_view fallback) {
  std::string text = text_of(value);
  return text.empty() ? std::string(fallback) : text;
}

// Cuts by code points, so a character of several bytes is not split.
std::string cut(std::string_view text, std::size_t limit) {
  return std::string(kit::truncate_code_points(text, limit));
}

bool is_https(std::string_view address) { return address.starts_with("https://"); }

void refuse(discord::Interaction& interaction, std::string text) {
  ui::send_ephemeral(interaction, discord::MessagePayload(std::move(text)));
}

void answer(discord::Interaction& interaction, discord::Embed embed,
            std::shared_ptr<discord::View> view = nullptr) {
  ui::send_ephemeral(interaction, discord::MessagePayload::of(std::move(embed), std::move(view)));
}

// The first program of the catalogue with `id`, or an empty record.
const kit::Json& program_of(const kit::Json& catalog, std::string_view id) {
  // An unknown id ends up here. Reading the empty record yields no roles and no address, so
  // show_install_option reports the program as not yet released.
  static const kit::Json kEmpty = kit::Json::object();
  const kit::Json& programs = member(catalog, "programs");
  if (!programs.is_array()) return kEmpty;
  for (const kit::Json& program : programs) {
    if (text_of(member(program, "id")) == id) return program;
  }
  return kEmpty;
}

// Programs are visible by default: only a `visible` entry that is present and counts as false
// hides one.
bool is_visible(const kit::Json& program) {
  return !program.is_object() || !program.contains("visible") || kit::truthy(program["visible"]);
}

discord::Embed plain_embed(std::string title, const std::string& body) {
  discord::Embed embed;
  embed.title = cut(title, limits::kEmbedTitle);
  // An empty body becomes "-", so the embed still shows that nothing is recorded.
  embed.description = cut(body.empty() ? std::string("-") : body, limits::kEmbedDescription);
  embed.color = DistributionCenter::DEFAULT_COLOR;
  return embed;
}

std::string code_block(const std::string& text) { return "```" + text + "```"; }

// Discord takes no link button whose address is longer than this; such a program is listed
// without one.
bool fits_a_link_button(const std::string& address) {
  return kit::code_point_length(address) <= discord::limits::kButtonUrl;
}

// The number in this text repeats the limit in fits_a_link_button and has to be changed along with
// it.
constexpr const char* kAddressTooLong =
    "Die Download-Adresse ist zu lang fuer einen Discord-Link (hoechstens 512 Zeichen).";

}  // namespace

fs::path distribution_control_root() {
  const char* configured = std::getenv("KAVODRELL_CONTROL_DATA");
  // An empty value counts as unset, as for every other store of the control data root.
  if (configured == nullptr || *configured == '\0') return fs::path(DEFAULT_CONTROL_DATA);
  return fs::path(configured);
}

InstallSelect::InstallSelect(DistributionCenter& center)
    : discord::Select(discord::ComponentType::string_select), center_(center) {
  placeholder = "Was moechtest du aufrufen?";
  min_values = 1;
  max_values = 1;
  struct Choice {
    const char* label;
    const char* value;
    const char* emoji;
  };
  // The second column is what show_install_option compares against, so both must change together.
  // "version" has no branch of its own there and is served by the code at its end.
  static constexpr Choice kChoices[] = {
      {"KavoDrell Studio installieren", "studio", "🖥️"},
      {"KavoDrell Mobile installieren", "mobile", "📱"},
      {"Systemanforderungen", "requirements", "⚙️"},
      {"Installationshilfe", "help", "🛟"},
      {"Aktuelle Version und Pruefsumme", "version", "🔐"},
  };
  for (const Choice& choice : kChoices) {
    discord::SelectOption option = discord::select_option(choice.label, choice.value);
    option.emoji = choice.emoji;
    options.push_back(std::move(option));
  }
}

void InstallSelect::on_interaction(discord::Interaction& interaction) {
  // front() on an empty list is undefined, so an interaction without a selection is ignored.
  if (!values.empty()) center_.show_install_option(interaction, values.front());
}

InstallView::InstallView(DistributionCenter& center) : discord::View(kDistributionViewTimeout) {
  add_item(std::make_shared<InstallSelect>(center));
}

DistributionLinkView::DistributionLinkView(const Links& links)
    : discord::View(kDistributionViewTimeout) {
  // The cap applies to the list before filtering, so links that are skipped below still count
  // towards it.
  const std::size_t count = std::min(links.size(), MAX_LINKS);
  for (std::size_t position = 0; position < count; ++position) {
    const auto& [label, address] = links[position];
    if (!is_https(address) || !fits_a_link_button(address)) continue;
    auto button = discord::Button::link(cut(label, limits::kButtonLabel), address);
    // The row follows from the place in the list, not from the number of buttons added. With five
    // to a row, position 7 gives 7 / 5 = 1, the second row. A skipped link leaves its place
    // unused, and no row gets more than its width.
    button->row = static_cast<int>(position / limits::kRowWidth);
    add_item(std::move(button));
  }
}

DistributionCenter::DistributionCenter(fs::path control_root)
    : root_(std::move(control_root)), store_(root_ / "release-center", core::KDPaths::program()) {}

kit::Json DistributionCenter::catalog() {
  const fs::path folder = root_ / "studio-release";
  // Starts as an empty object, so each failure below leaves a usable manifest for the store.
  kit::Json manifest = kit::Json::object();
  try {
    if (const auto text = kit::read_text_file(folder / "manifest.json")) {
      std::optional<kit::Json> parsed = kit::parse_json(*text);
      // Only an object is a manifest; any other JSON counts as none.
      if (parsed && parsed->is_object()) manifest = std::move(*parsed);
    }
  } catch (const std::exception&) {
    // An unreadable manifest counts as none: the studio then shows no version and no checksum.
  }
  std::error_code ec;
  // The overload with an error code does not throw: a missing folder or a failed query just gives
  // false.
  const bool installer = fs::is_regular_file(folder / "KavoDrellStudioSetup.exe", ec);
  return store_.public_catalog(manifest, installer);
}

bool DistributionCenter::has_any_role(const discord::Interaction& interaction,
                                      const kit::Json& required) {
  // No list, or an empty one, means no restriction. Otherwise one match is enough.
  if (!required.is_array() || required.empty()) return true;
  std::vector<std::string> held;
  if (interaction.member) {
    for (discord::Snowflake id : interaction.member->role_ids) held.push_back(std::to_string(id));
  }
  // Everyone holds the guild's @everyone role, whose id is the guild's.
  if (interaction.guild_id) held.push_back(std::to_string(*interaction.guild_id));
  // Ids are compared as text, so the list may hold them as strings or numbers. Outside a guild and
  // without a member nothing is held, and a list with entries refuses.
  for (const kit::Json& id : required) {
    const std::string wanted = text_of(id);
    for (const std::string& mine : held) {
      if (mine == wanted) return true;
    }
  }
  return false;
}

// Checks the switch, then the channel, then the roles, and stops at the first refusal. Each
// refusal has already been answered here, so callers just return on false; a second answer would
// be wrong.
bool DistributionCenter::_command_allowed(discord::Interaction& interaction,
                                          const kit::Json& catalog) {
  if (!kit::truthy(member(catalog, "enabled"))) {
    refuse(interaction, "Das KavoDrell Distribution Center ist derzeit deaktiviert.");
    return false;
  }
  const kit::Json& channels = member(catalog, "allowed_channel_ids");
  // An empty channel list allows the command everywhere.
  if (channels.is_array() && !channels.empty()) {
    const std::string here =
        interaction.channel_id ? std::to_string(*interaction.channel_id) : std::string();
    const bool allowed = std::any_of(channels.begin(), channels.end(),
                                     [&](const kit::Json& id) { return text_of(id) == here; });
    if (!allowed) {
      refuse(interaction, "Dieser Befehl ist in diesem Kanal nicht freigegeben.");
      return false;
    }
  }
  if (!has_any_role(interaction, member(catalog, "required_role_ids"))) {
    refuse(interaction, "Du besitzt keine Rolle fuer diesen Downloadbereich.");
    return false;
  }
  return true;
}

std::uint32_t DistributionCenter::_color(const kit::Json& value) {
  // `text` below is a view into this string, so it has to be a named variable that lives as long
  // as the view.
  const std::string raw = text_of(value);
  std::string_view text = kit::strip(raw);
  while (text.starts_with('#')) text.remove_prefix(1);
  // "#1A2b3C" gives 0x1A2B3C, while "#fff" has only three digits and gives the default colour.
  const bool hex =
      text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
  if (!hex) return DEFAULT_COLOR;
  // The check above leaves six hexadecimal digits, at most 0xFFFFFF, so stoul can neither throw
  // nor exceed 32 bits.
  return static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 16));
}

discord::Embed DistributionCenter::_embed(const kit::Json& record,
                                          std::string_view fallback_title) {
  discord::Embed embed;
  embed.title = cut(text_or(member(record, "title"), fallback_title), limits::kEmbedTitle);
  const std::string description = text_of(member(record, "description"));
  if (!description.empty()) embed.description = cut(description, limits::kEmbedDescription);
  embed.color = _color(member(record, "color"));
  const std::string image = text_of(member(record, "image_url"));
  if (is_https(image)) embed.set_image(image);
  embed.set_footer(std::string(kFooter));
  return embed;
}

void DistributionCenter::install(discord::Interaction& interaction) {
  const kit::Json current = catalog();
  if (!_command_allowed(interaction, current)) return;
  answer(interaction, _embed(member(current, "install_embed"), "KavoDrell installieren"),
         std::make_shared<InstallView>(*this));
}

void DistributionCenter::show_install_option(discord::Interaction& interaction,
                                             std::string_view value) {
  // The choice may come long after the menu was sent, so the catalogue and the access rules are
  // read again here instead of being carried over from install.
  const kit::Json current = catalog();
  if (!_command_allowed(interaction, current)) return;

  if (value == "studio" || value == "mobile") {
    const bool mobile = value == "mobile";
    const kit::Json& program = program_of(current, mobile ? MOBILE_ID : STUDIO_ID);
    // A program's own roles come on top of those for the whole command. They are checked before
    // the address, so a user without the role does not learn whether a download exists.
    if (!has_any_role(interaction, member(program, "required_role_ids"))) {
      return refuse(interaction,
                    "Deine Discord-Rollen sind fuer diesen Download nicht freigegeben.");
    }
    const std::string address = text_of(member(program, "download_url"));
    if (address.empty()) {
      return refuse(interaction, "Dieses Programm ist noch nicht zum Download freigegeben.");
    }
    std::string description = text_of(member(program, "description"));
    if (mobile) {
      // Appended before the check for an empty description, so the mobile entry has its steps even
      // if the catalogue has no text for it.
      description +=
          "\n\n**Android:** Browsermenue → App installieren.\n"
          "**iOS/iPadOS:** Teilen → Zum Home-Bildschirm.\n"
          "**Desktop:** Installationssymbol in der Adressleiste verwenden.";
    }
    discord::Embed embed;
    embed.title = cut(text_or(member(program, "name"), "KavoDrell"), limits::kEmbedTitle);
    if (!description.empty()) embed.description = cut(description, limits::kEmbedDescription);
    embed.color = _color(member(member(current, "install_embed"), "color"));
    embed.add_field("Plattform",
                    cut(text_or(member(program, "platform"), "-"), limits::kEmbedFieldValue), true);
    embed.add_field("Version",
                    cut(text_or(member(program, "version"), "-"), limits::kEmbedFieldValue), true);
    const std::string sha256 = text_of(member(program, "sha256"));
    if (!sha256.empty()) {
      embed.add_field("SHA-256", cut(code_block(sha256), limits::kEmbedFieldValue), false);
    }
    // The details are still sent when the address does not fit; a field then explains why the
    // button is missing.
    if (!fits_a_link_button(address)) {
      embed.add_field("Download", kAddressTooLong, false);
      return answer(interaction, std::move(embed), nullptr);
    }
    return answer(interaction, std::move(embed),
                  std::make_shared<DistributionLinkView>(
                      DistributionLinkView::Links{{"Offiziell oeffnen", address}}));
  }
  if (value == "requirements") {
    return answer(interaction, plain_embed("KavoDrell Systemanforderungen",
                                           text_of(member(current, "system_requirements"))));
  }
  if (value == "help") {
    return answer(interaction, plain_embed("KavoDrell Installationshilfe",
                                           text_of(member(current, "installation_help"))));
  }
  // Reached by "version" and by any value not handled above. It reads the catalogue's `current`
  // record and not the program list; if that is missing, the placeholders stand in for version,
  // signature and checksum.
  const kit::Json& studio = member(current, "current");
  const std::string sha256 = text_of(member(studio, "sha256"));
  const std::string body =
      "**KavoDrell Studio " + text_or(member(studio, "version"), "-") + "**\n" +
      "Signaturstatus: `" + text_or(member(member(studio, "signature"), "status"), "unbekannt") +
      "`\n" + "SHA-256:\n" + code_block(sha256.empty() ? "Noch nicht veroeffentlicht" : sha256);
  answer(interaction, plain_embed("Aktuelle Version und Pruefsumme", body));
}

void DistributionCenter::programm(discord::Interaction& interaction) {
  const kit::Json current = catalog();
  if (!_command_allowed(interaction, current)) return;

  // Holds pointers into `current`, which must stay alive and unchanged until the embed is filled.
  std::vector<const kit::Json*> kept;
  const kit::Json& programs = member(current, "programs");
  if (programs.is_array()) {
    for (const kit::Json& program : programs) {
      // Hidden programs and those for other roles are left out without a hint, so the user sees
      // only what applies to them.
      if (is_visible(program) && has_any_role(interaction, member(program, "required_role_ids"))) {
        kept.push_back(&program);
      }
    }
  }

  discord::Embed embed = _embed(member(current, "program_embed"), "KavoDrell Vereinsprogramme");
  DistributionLinkView::Links links;
  // Discord allows only a limited number of fields per embed; programs beyond it are not listed.
  const std::size_t shown = std::min(kept.size(), limits::kEmbedFields);
  for (std::size_t i = 0; i < shown; ++i) {
    const kit::Json& program = *kept[i];
    const std::string name = text_of(member(program, "name"));
    std::string field_name =
        cut(name + " · " + text_or(member(program, "version"), "-"), limits::kEmbedFieldName);
    const std::string address = text_of(member(program, "download_url"));
    // The note's length is taken off the limit before the cut, so a long description cannot push
    // it out. The note has 83 characters with its line break, which leaves 1024 - 83 = 941 for the
    // rest.
    const std::string note =
        fits_a_link_button(address) ? std::string() : std::string("\n") + kAddressTooLong;
    std::string field_value = cut(text_or(member(program, "description"), "-") + "\nPlattform: **" +
                                      text_or(member(program, "platform"), "-") + "**",
                                  limits::kEmbedFieldValue - kit::code_point_length(note)) +
                              note;
    // Discord refuses a message over 6000 characters: the list ends before the field that would
    // pass them.
    if (embed.total_length() + kit::code_point_length(field_name) +
            kit::code_point_length(field_value) >
        limits::kEmbedTotal) {
      // With 5900 characters used, a field of 100 still fits at exactly 6000, and one of 101 ends
      // the list. Stopping here instead of trying shorter programs keeps the catalogue's order
      // without gaps.
      break;
    }
    embed.add_field(std::move(field_name), std::move(field_value), false);
    // Collected only after the field was added, so each link belongs to a program in the list.
    if (!address.empty()) links.emplace_back(name.empty() ? "Oeffnen" : name, address);
  }
  if (kept.empty()) {
    // Replaces whatever description the catalogue gave the embed, since no list follows it.
    embed.description = "Fuer deine Rollen sind derzeit keine Programme freigegeben.";
  }
  // Without links no view is built, so the message carries no empty row of buttons.
  answer(interaction, std::move(embed),
         links.empty() ? nullptr : std::make_shared<DistributionLinkView>(links));
}

void setup_distribution_center(discord::Bot& bot) {
  auto extension = std::make_unique<DistributionCenter>(distribution_control_root());
  // Read before the move below, which leaves `extension` empty. The bot then owns the object, and
  // both callbacks rely on it staying there as long as the commands can be called.
  DistributionCenter* center = extension.get();
  bot.add_extension(std::move(extension));  // first: the commands below point into it

  discord::AppCommand install;
  install.name = "install";
  install.description = "KavoDrell Studio oder Mobile sicher installieren";
  install.guild_only = true;
  install.callback = [center](discord::Interaction& interaction) { center->install(interaction); };
  bot.tree().add_command(std::move(install));

  discord::AppCommand programm;
  programm.name = "programm";
  programm.description = "Alle freigegebenen KavoDrell Vereinsprogramme";
  // The access rules rest on a guild's roles and channels, so the command is offered only there.
  programm.guild_only = true;
  programm.callback = [center](discord::Interaction& interaction) {
    center->programm(interaction);
  };
  bot.tree().add_command(std::move(programm));
}

}  // namespace kd::bot::cogs
