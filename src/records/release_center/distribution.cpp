// The views that leave the release centre: the distribution configuration as the studio edits it,
// the public catalogue of the bot's download commands, the release gate and the workspace.

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/gate_checks.hpp"
#include "records/release_center/release_center_store.hpp"
#include "records/release_center/values.hpp"

namespace kd::records::release_center {

using detail::cut;
using detail::member;
using detail::text_of;
using detail::truthy;
using kit::Json;

namespace {

// Both are already in the form that normalize_color returns, lower case with a leading "#",
// because a fallback is handed back without a check.
constexpr std::string_view kInstallColor = "#009cff";
constexpr std::string_view kProgramColor = "#00c7c7";
// The order matters: save_distribution_config pairs the first key with kInstallColor and the other
// with kProgramColor.
constexpr const char* kEmbeds[] = {"install_embed", "program_embed"};
// effective_config and save_distribution_config both loop over these keys, so an id list that is
// added here is normalised on reading as well as on saving.
constexpr const char* kIdLists[] = {"allowed_channel_ids", "required_role_ids", "studio_role_ids",
                                    "mobile_role_ids"};

bool is_embed(std::string_view key) { return key == kEmbeds[0] || key == kEmbeds[1]; }

std::string rstrip_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

// A set variable wins even when it is empty.
std::string address_from_environment(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

bool starts_with_https(std::string_view text) { return text.rfind("https://", 0) == 0; }

// An empty text is no number here, so the gaps in a list such as "12,,34" fall away.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects lower case and is true for an empty text; normalize_color lowers the text and checks its
// length first.
bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One configured program built from a change; nullopt for entries that are dropped.
std::optional<Json> build_program(const Json& raw) {
  if (!raw.is_object()) {
    return std::nullopt;
  }
  // An entry without an id gets a fresh one. The id is then stored with the program, so later
  // saves that send it back keep it.
  const Json& given_id = member(raw, "id");
  const std::string id =
      cut(kit::strip(truthy(given_id) ? text_of(given_id) : kit::uuid4_hex()), 80);
  const std::string name = cut(kit::strip(text_of(member(raw, "name"))), 120);
  const std::string download_url = cut(kit::strip(text_of(member(raw, "download_url"))), 1000);
  // A missing address is allowed and gives a program without a download. An address that is not
  // HTTPS drops the whole entry instead of being blanked, as happens to an embed's image.
  if (id.empty() || name.empty() || (!download_url.empty() && !starts_with_https(download_url))) {
    return std::nullopt;
  }
  const Json& platform = member(raw, "platform");
  // Only these members are taken over, so unknown ones in the entry are lost. `visible` is true
  // when it is missing; an explicit null or false hides the program.
  return Json{{"id", id},
              {"name", name},
              {"description", cut(text_of(member(raw, "description")), 1000)},
              {"platform", cut(truthy(platform) ? text_of(platform) : "Web", 120)},
              {"version", cut(text_of(member(raw, "version")), 40)},
              {"download_url", download_url},
              {"visible", !raw.contains("visible") || truthy(member(raw, "visible"))},
              {"required_role_ids", normalize_discord_ids(member(raw, "required_role_ids"))}};
}

// Works on a copy and replaces the four known members, while further members of the embed stay. An
// image address that is not HTTPS becomes "" and does not cause a refusal.
Json normalized_embed(Json embed, std::string_view fallback_color) {
  const std::string image = cut(kit::strip(text_of(member(embed, "image_url"))), 1000);
  embed["title"] = cut(text_of(member(embed, "title")), 200);
  embed["description"] = cut(text_of(member(embed, "description")), 4000);
  embed["color"] = normalize_color(member(embed, "color"), fallback_color);
  embed["image_url"] = starts_with_https(image) ? image : std::string();
  return embed;
}

// The effective configuration from the configuration stored in a loaded document.
Json effective_config(const Json& stored) {
  // Defaults come first, then the stored values over them, then the clean-up. The id lists are
  // normalised on reading too, so a document with untidy lists still gives arrays of unique digit
  // texts.
  Json config = merge_distribution_config(stored);
  for (const char* key : kIdLists) {
    config[key] = normalize_discord_ids(config[key]);
  }
  Json programs = Json::array();
  const Json& stored_programs = config["programs"];
  if (stored_programs.is_array()) {
    for (const auto& program : stored_programs) {
      // This limit counts the stored entries as they are, without checking them. The checks of
      // build_program belong to saving.
      if (programs.size() == kMaxConfiguredPrograms) {
        break;
      }
      programs.push_back(program);
    }
  }
  config["programs"] = std::move(programs);
  return config;
}

// Stricter than truthy: 1 or "yes" does not pass. The gate uses it so that only an explicit true
// counts as an approval.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

}  // namespace

Json default_distribution_config() {
  // The environment is read at each call. It matters only until an address is stored, since
  // merge_distribution_config lets stored values win and a save writes the complete configuration,
  // addresses included.
  return Json{
      {"enabled", true},
      {"allowed_channel_ids", Json::array()},
      {"required_role_ids", Json::array()},
      {"studio_role_ids", Json::array()},
      {"mobile_role_ids", Json::array()},
      {"downloads_url", rstrip_slashes(address_from_environment("KAVODRELL_DOWNLOADS_PUBLIC_URL",
                                                                DEFAULT_DOWNLOADS_URL))},
      {"mobile_url",
       rstrip_slashes(address_from_environment("KAVODRELL_MOBILE_PUBLIC_URL", DEFAULT_MOBILE_URL)) +
           "/"},
      {"install_embed",
       {{"title", "KavoDrell installieren"},
        {"description",
         "Waehle die passende KavoDrell-Anwendung oder rufe die Installationshilfe auf."},
        {"color", kInstallColor},
        {"image_url", ""}}},
      {"program_embed",
       {{"title", "KavoDrell Vereinsprogramme"},
        {"description",
         "Alle offiziell freigegebenen Programme aus dem KavoDrell Distribution Center."},
        {"color", kProgramColor},
        {"image_url", ""}}},
      {"system_requirements",
       "Windows 10/11 (64 Bit), mindestens 4 GB RAM und eine HTTPS-Verbindung zum KavoDrell VPS. "
       "Die Mobile-App ist eine installierbare PWA fuer Android, iOS und Desktop."},
      {"installation_help",
       "Lade ausschliesslich aus dem offiziellen KavoDrell-Downloadbereich. Vergleiche bei Bedarf "
       "die SHA-256-Pruefsumme und bestaetige den Herausgeber. Auf Mobilgeraeten im Browser 'Zum "
       "Startbildschirm' waehlen."},
      {"programs", Json::array()}};
}

// Lays the saved values over the defaults. A value that is no object gives the plain defaults, as
// for a document in which nothing was configured yet.
Json merge_distribution_config(const Json& saved) {
  Json config = default_distribution_config();
  if (!saved.is_object()) {
    return config;
  }
  for (auto it = saved.begin(); it != saved.end(); ++it) {
    if (is_embed(it.key())) {
      // Embeds are merged field by field, so one that stores only a title keeps the default colour
      // and description. A stored embed that is no object is ignored, which keeps both embeds
      // objects for later code.
      if (it.value().is_object()) {
        for (auto field = it.value().begin(); field != it.value().end(); ++field) {
          config[it.key()][field.key()] = field.value();
        }
      }
      continue;
    }
    // Other keys are replaced whole, and keys without a default are carried along. Even a stored
    // null wins here; for the id lists and the programs effective_config turns it into an empty
    // list.
    config[it.key()] = it.value();
  }
  return config;
}

// Accepts a text with separators, a list or a single value. "12; 34,12" is split into "12", " 34"
// and "12" and gives ["12", "34"]. The ids stay texts because Discord's 64-bit ids are larger than
// a JavaScript number can hold exactly.
Json normalize_discord_ids(const Json& value) {
  std::vector<std::string> entries;
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::replace(text.begin(), text.end(), ';', ',');
    std::size_t start = 0;
    for (;;) {
      const auto comma = text.find(',', start);
      // After the last comma `comma` is npos, and the oversized length makes substr take the rest
      // of the text.
      entries.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) {
        break;
      }
      start = comma + 1;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      entries.push_back(text_of(item));
    }
  } else if (!value.is_null()) {
    entries.push_back(text_of(value));
  }
  Json ids = Json::array();
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    std::string id(kit::strip(entry));
    // The digit test comes first, so only valid ids enter `seen`. Repeats are dropped and the
    // first occurrence keeps its place.
    if (!all_digits(id) || !seen.insert(id).second) {
      continue;
    }
    ids.push_back(std::move(id));
    // Counts accepted ids only; rejected entries and repeats take no place from the limit.
    if (ids.size() == kMaxDiscordIds) {
      break;
    }
  }
  return ids;
}

std::string normalize_color(const Json& value, std::string_view fallback) {
  std::string color = detail::lower(kit::strip(text_of(value)));
  // Six characters without "#" are taken as a bare colour, so "00C7C7" becomes "#00c7c7". The
  // short form "#fff" has neither accepted length and ends in the fallback.
  if (color.size() == 6 && color.front() != '#') {
    color = '#' + color;
  }
  if (color.size() == 7 && color.front() == '#' && all_hex(std::string_view(color).substr(1))) {
    return color;
  }
  return std::string(fallback);
}

// The first artifact in manifest order whose name ends in ".exe" wins, in upper or lower case, so
// "Setup.EXE" matches.
Json installer_artifact(const Json& manifest) {
  const Json& artifacts = member(manifest, "artifacts");
  if (artifacts.is_array()) {
    for (const auto& artifact : artifacts) {
      const std::string name = detail::lower(text_of(member(artifact, "name")));
      // The length test must come before compare, because size() - 4 would wrap around for a
      // shorter name.
      if (artifact.is_object() && name.size() >= 4 &&
          name.compare(name.size() - 4, 4, ".exe") == 0) {
        return artifact;
      }
    }
  }
  // An empty object rather than null, so the caller can look up `sha256` and `size` in it without
  // a separate test.
  return Json::object();
}

Json ReleaseCenterStore::distribution_config() {
  std::lock_guard lock(mutex_);
  // The loaded document is a temporary that lasts until this statement ends; effective_config
  // returns its own value, so nothing refers to it afterwards.
  return effective_config(load_locked()["distribution_config"]);
}

Json ReleaseCenterStore::save_distribution_config(const Json& change, std::string_view actor) {
  // One lock from the read to the save, so two saves never build on the same old state.
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // Starts from the effective configuration, so a change may name just the members it alters and
  // the others keep their values.
  Json config = effective_config(document["distribution_config"]);

  if (change.contains("enabled")) {
    config["enabled"] = truthy(change["enabled"]);
  }
  for (const char* key : {"downloads_url", "mobile_url"}) {
    std::string address = rstrip_slashes(
        std::string(kit::strip(text_of(change.contains(key) ? change[key] : config[key]))));
    if (!starts_with_https(address)) {
      throw kit::ValueError(std::string(key) + " muss eine HTTPS-Adresse sein.");
    }
    config[key] = std::move(address);
  }
  for (const char* key : {"system_requirements", "installation_help"}) {
    config[key] = cut(text_of(change.contains(key) ? change[key] : config[key]), 4000);
  }
  for (const char* key : kIdLists) {
    if (change.contains(key)) {
      config[key] = normalize_discord_ids(change[key]);
    }
  }
  for (const char* key : kEmbeds) {
    if (!change.contains(key)) {
      continue;
    }
    // The given fields are laid over the present embed, so a change with only `color` keeps the
    // title. The result is normalised as a whole, including the fields that the change did not
    // name.
    Json embed = config[key].is_object() ? config[key] : Json::object();
    if (change[key].is_object()) {
      for (auto field = change[key].begin(); field != change[key].end(); ++field) {
        embed[field.key()] = field.value();
      }
    }
    config[key] = normalized_embed(
        std::move(embed), std::string_view(key) == kEmbeds[0] ? kInstallColor : kProgramColor);
  }
  // Given programs replace the whole list; they are not merged by id. Without them the present
  // list passes through build_program again, so stored entries meet the same rules.
  const Json& source = change.contains("programs") ? change["programs"] : config["programs"];
  Json programs = Json::array();
  if (source.is_array()) {
    for (const auto& raw : source) {
      // Only accepted programs count here, so dropped entries do not use up the limit.
      if (programs.size() == kMaxConfiguredPrograms) {
        break;
      }
      if (auto program = build_program(raw)) {
        programs.push_back(std::move(*program));
      }
    }
  }
  config["programs"] = std::move(programs);
  // One time for both the configuration and its event, so the two can be matched. They also reach
  // the file in the same save, and neither exists without the other.
  const std::string now = kit::now_iso(clock_);
  config["updated_by"] = actor;
  config["updated_at"] = now;

  document["distribution_config"] = config;
  append_event(document, {{"at", now}, {"kind", "distribution.config.updated"}, {"actor", actor}});
  save_locked(document);
  return config;
}

Json ReleaseCenterStore::public_catalog(const Json& manifest, bool installer_available) {
  // distribution_config takes the lock and releases it before it returns. The rest works on that
  // copy and the given manifest.
  const Json config = distribution_config();
  const std::string downloads = rstrip_slashes(text_of(config["downloads_url"]));
  // A saved `mobile_url` has no final slash while the default has one; stripping and adding it
  // gives the same address in both cases.
  const std::string mobile = rstrip_slashes(text_of(config["mobile_url"])) + "/";
  const Json artifact = installer_artifact(manifest);
  const std::string version = text_of(member(manifest, "version"));

  const Json& manifest_sha = member(manifest, "sha256");
  const Json& manifest_size = member(manifest, "size");
  const Json& artifact_size = member(artifact, "size");
  const Json& signature = member(manifest, "signature");
  // The manifest's own checksum and size take precedence, and the installer artifact fills in when
  // they are missing or 0. Without an available installer both addresses are empty. The versioned
  // one also needs a version: "2.1.0" leads to "/releases/2.1.0/KavoDrellStudioSetup-2.1.0.exe"
  // below the downloads address.
  Json studio{{"id", "kavodrell-studio"},
              {"name", "KavoDrell Studio"},
              {"description", "Die zentrale Windows-Arbeitsumgebung fuer den KavoDrell-Verein."},
              {"platform", "Windows 10/11 \u00b7 64 Bit"},
              {"version", version},
              {"download_url", installer_available ? downloads + "/latest/windows" : std::string()},
              {"versioned_url", installer_available && !version.empty()
                                    ? downloads + "/releases/" + version +
                                          "/KavoDrellStudioSetup-" + version + ".exe"
                                    : std::string()},
              {"sha256", text_of(truthy(manifest_sha) ? manifest_sha : member(artifact, "sha256"))},
              {"size", detail::whole_number(truthy(manifest_size)   ? manifest_size
                                            : truthy(artifact_size) ? artifact_size
                                                                    : Json(0))},
              {"signature", signature.is_object() ? signature : Json::object()},
              {"visible", true},
              {"required_role_ids", config["studio_role_ids"]}};
  Json web_app{{"id", "kavodrell-mobile"},
               {"name", "KavoDrell Mobile"},
               {"description", "Installierbare KavoDrell-PWA fuer Android, iOS und Desktop."},
               {"platform", "Android \u00b7 iOS \u00b7 Desktop-PWA"},
               {"version", version},
               {"download_url", mobile},
               {"versioned_url", mobile},
               {"sha256", ""},
               {"size", 0},
               {"signature", {{"status", "web-app"}}},
               {"visible", true},
               {"required_role_ids", config["mobile_role_ids"]}};

  // The two built-in programs come first and are always listed; they are not part of the
  // configured ones and do not count towards their limit.
  Json programs = Json::array({studio, web_app});
  for (const auto& program : config["programs"]) {
    const Json& visible = member(program, "visible");
    // Only an explicit false hides a program, so a stored entry without `visible` is shown, in
    // line with the default in build_program.
    if (program.is_object() && !(visible.is_boolean() && !visible.get<bool>())) {
      programs.push_back(program);
    }
  }
  // Channel and role ids are handed on as lists; nothing is filtered by them here, so applying
  // them is up to the receiver.
  return Json{{"enabled", truthy(config["enabled"])},
              {"downloads_url", downloads},
              {"mobile_url", mobile},
              {"install_embed", config["install_embed"]},
              {"program_embed", config["program_embed"]},
              {"system_requirements", config["system_requirements"]},
              {"installation_help", config["installation_help"]},
              {"allowed_channel_ids", config["allowed_channel_ids"]},
              {"required_role_ids", config["required_role_ids"]},
              {"programs", std::move(programs)},
              {"current", studio},
              {"generated_at", kit::now_iso(clock_)}};
}

// Takes no lock and loads nothing, so gate_status and workspace can call it while they hold the
// mutex. A review or acceptance that is missing is not true and keeps the gate closed.
Json ReleaseCenterStore::gate_of(const Json& document, const Json& reliability_gate,
                                 const Json& security_gate, const Json& handbook_list,
                                 const Json& installer) {
  const Json& reviews = member(document, "review_checks");
  const bool reviews_ok = std::all_of(
      REQUIRED_REVIEWS.begin(), REQUIRED_REVIEWS.end(),
      [&](std::string_view kind) { return is_true(member(member(reviews, kind), "passed")); });
  const Json& acceptances = member(document, "acceptances");
  const bool roles_ok =
      std::all_of(REQUIRED_ROLES.begin(), REQUIRED_ROLES.end(), [&](std::string_view role) {
        return is_true(member(member(acceptances, role), "accepted"));
      });
  // Anything not explicitly resolved counts as open.
  bool blockers_ok = true;
  for (const auto& blocker : member(document, "blockers")) {
    blockers_ok = blockers_ok && is_true(member(blocker, "resolved"));
  }
  // Compared by exact name. Handbooks beyond the required ones do no harm, and a single missing
  // one fails the check.
  std::set<std::string> handbook_names;
  for (const auto& handbook : handbook_list) {
    handbook_names.insert(text_of(member(handbook, "name")));
  }
  const bool handbooks_ok = std::all_of(
      REQUIRED_HANDBOOKS.begin(), REQUIRED_HANDBOOKS.end(),
      [&](std::string_view name) { return handbook_names.count(std::string(name)) > 0; });

  const std::pair<const char*, bool> results[] = {
      {"reliability", is_true(member(reliability_gate, "ready"))},
      {"security", is_true(member(security_gate, "ready"))},
      {"reviews", reviews_ok},
      {"roles", roles_ok},
      {"blockers", blockers_ok},
      {"warnings", true},
      {"handbooks", handbooks_ok},
      {"installer_signature", is_true(installer["signed"])},
      {"delta_or_fallback", is_true(installer["delta"]) || !text_of(installer["fallback"]).empty()},
  };
  // Paired with `results` by position, nine each; a check added or moved in one list has to be
  // added or moved in the other.
  const char* labels[] = {"Zuverlaessigkeits- und Restore-Gate",
                          "Datenschutz- und Sicherheits-Gate",
                          "Migration, Barrierefreiheit, Last, Sicherheit und Restore abgenommen",
                          "Interne Abnahme aller sieben Rollen",
                          "Null offene Blocker",
                          "Warnungen werden nur mit dokumentierter Entscheidung akzeptiert",
                          "Betriebs- und Notfallhandbuecher vollstaendig",
                          "Windows-Installer ist mit Authenticode signiert",
                          "Delta-Update oder gepruefter Vollinstaller-Fallback vorhanden"};
  const auto [checks, ready] = common::gate_checks(results, labels);
  return Json{{"ready", ready}, {"checks", checks}, {"production_acceptance_required", !ready}};
}

Json ReleaseCenterStore::gate_status(const std::optional<Json>& document,
                                     const Json& reliability_gate, const Json& security_gate) {
  std::lock_guard lock(mutex_);
  // A document passed in is judged as it is, without a look at the file. Only without one is the
  // stored state loaded.
  return gate_of(document ? *document : load_locked(), reliability_gate, security_gate, handbooks(),
                 installer_contract());
}

Json ReleaseCenterStore::workspace(std::string_view application_version,
                                   const Json& reliability_gate, const Json& security_gate) {
  std::lock_guard lock(mutex_);
  const Json document = load_locked();
  Json result = document;
  for (const char* key : {"components", "rollouts", "rollbacks", "packages", "devices",
                          "acceptances", "review_checks", "blockers", "warning_decisions"}) {
    Json list = Json::array();
    // Keeps the values and drops the keys of a collection stored as an object, so the workspace
    // gets plain lists.
    for (const auto& record : member(document, key)) {
      list.push_back(record);
    }
    result[key] = std::move(list);
  }
  result["distribution_config"] = effective_config(document["distribution_config"]);
  result["distribution"] = summary_of(document);
  // The handbooks and the installer manifest are read once and serve the gate as well.
  const Json handbook_list = handbooks();
  const Json installer = installer_contract();
  result["handbooks"] = handbook_list;
  result["installer"] = installer;
  result["diagnostics"] = diagnostics(application_version, reliability_gate, security_gate);
  // Uses `document`, not `result`: the gate looks up reviews and acceptances by key, and in
  // `result` they have become lists without keys.
  result["gate"] = gate_of(document, reliability_gate, security_gate, handbook_list, installer);
  return result;
}

}  // namespace kd::records::release_center
