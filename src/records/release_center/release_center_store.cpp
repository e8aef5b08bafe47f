/*
 * Keeps the release records (components, packages, rollouts, devices, approvals and blockers) in
 * one JSON document on disk. A change takes mutex_, loads the whole document, edits it and writes
 * the whole document back, so no copy is held between calls and an exception before the save
 * leaves the file as it was. Methods whose names end in _locked expect the caller to hold mutex_
 * already. Packages move from registration to publication; device reports and distribution
 * rollouts then look only at published ones. The summary is computed from the same document, while
 * diagnostics, handbooks and the installer contract are read from the environment and the source
 * folder without the lock.
 */
#include "records/release_center/release_center_store.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/crypto.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "kit/uuid.hpp"
#include "records/common/document_file.hpp"
#include "records/common/values.hpp"
#include "records/release_center/values.hpp"

namespace kd::records::release_center {

namespace fs = std::filesystem;
using detail::cut;
using detail::member;
using detail::text_field;
using detail::text_of;
using detail::truthy;
using kit::Json;

using common::collection;
using common::contains;

namespace {

constexpr std::string_view kDamaged = "Die Datei des Release-Centers ist beschaedigt.";

// Accepts lower-case digits only, so callers lower the text first; an upper-case checksum passed
// straight in would be refused.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Reads the channel without regard to case or outer blanks, so " Stable " gives "stable". A
// missing or blank value means "stable", but an unknown one throws instead of falling back,
// because a package or device filed under a wrong channel would never be matched.
std::string channel_of(const Json& object) {
  std::string channel = detail::lower(kit::strip(text_field(object, "channel")));
  if (channel.empty()) {
    channel = "stable";
  }
  if (!contains(CHANNELS, channel)) {
    throw kit::ValueError("Release-Kanal ist ungueltig.");
  }
  return channel;
}

// Tells only whether a value is there and never hands the value out. A variable set to the empty
// string counts as not configured.
bool variable_configured(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Follows the Linux link to the running binary and keeps the last path part, so the folder it runs
// from is not revealed. If the link can't be read the result is an empty string, not an exception.
std::string executable_name() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.filename().string();
}

}  // namespace

ReleaseCenterStore::ReleaseCenterStore(fs::path folder, fs::path source_folder,
                                       const kit::Clock& clock, kit::FileSystem& file_system)
    : folder_(std::move(folder)),
      source_folder_(std::move(source_folder)),
      clock_(clock),
      fs_(file_system) {}

// Serves two purposes: it is the start document handed to the loader, and its keys tell
// load_locked which collections to check. A new top-level key added here is therefore checked for
// its type on each load unless load_locked erases it first.
Json ReleaseCenterStore::empty() {
  return Json{{"version", 3},
              {"channel", "stable"},
              {"components", Json::object()},
              {"rollouts", Json::object()},
              {"rollbacks", Json::object()},
              {"packages", Json::object()},
              {"devices", Json::object()},
              {"distribution_events", Json::array()},
              {"distribution_config", default_distribution_config()},
              {"acceptances", Json::object()},
              {"review_checks", Json::object()},
              {"blockers", Json::object()},
              {"warning_decisions", Json::object()},
              {"lts",
               {{"branch", "lts/10.x"},
                {"security_updates", true},
                {"migration_policy",
                 "Rueckwaertskompatible 10.x-Migrationen; destruktive Aenderungen erst in "
                 "11.x."}}}};
}

Json ReleaseCenterStore::load_locked() {
  Json document = common::load_document(fs_, path(), empty(), kDamaged);
  // The records and the event list: one of another type is damage, never an empty start. The
  // distribution settings and the LTS line read as their defaults instead.
  Json collections = empty();
  // These two are taken out of the check because a wrong type in them must not make the whole
  // document count as damaged.
  collections.erase("distribution_config");
  collections.erase("lts");
  common::require_collections(document, collections, kDamaged);
  document["distribution_config"] = merge_distribution_config(document["distribution_config"]);
  // Raises an older or missing version number to 3 and keeps a higher one: 2 becomes 3, 5 stays 5.
  // The raised number reaches the disk only with the next save.
  document["version"] = std::max<std::int64_t>(3, detail::whole_number(document["version"]));
  return document;
}

void ReleaseCenterStore::save_locked(const Json& document) {
  common::save_document(fs_, path(), document, kit::TempName::ReplaceExtension);
}

// Shared path for the simple records: one entry is set under its key and the document is saved in
// a single locked step. An existing entry with the same key is replaced as a whole, not merged, so
// the caller has to pass a complete record.
void ReleaseCenterStore::store_record(const char* name, const std::string& key,
                                      const Json& record) {
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  collection(document, name)[key] = record;
  save_locked(document);
}

// Changes only the document in memory; the caller saves it together with the record the event
// belongs to, so that both reach the disk in one write.
void ReleaseCenterStore::append_event(Json& document, Json event) const {
  Json& events = document["distribution_events"];
  if (!events.is_array()) {
    events = Json::array();
  }
  events.push_back(std::move(event));
  // Events are appended at the end, so the oldest stand in front and go first. One event above the
  // limit erases exactly one entry; a longer list loaded from disk is cut down to the limit in one
  // go.
  if (events.size() > kMaxDistributionEvents) {
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(
                                                      events.size() - kMaxDistributionEvents));
  }
}

Json ReleaseCenterStore::register_component(std::string_view name, std::string_view version,
                                            std::string_view channel, std::string_view actor) {
  // The blank check strips the text, but the record and its key take the text as it was passed in.
  if (kit::strip(name).empty() || kit::strip(version).empty()) {
    throw kit::ValueError("Komponentenname und Version sind erforderlich.");
  }
  // The name inside the record is shortened while the key keeps its full length, so two names that
  // differ only after character 100 stay separate entries. Any channel other than "test" is stored
  // as "stable" without an error, unlike in channel_of.
  Json component{{"name", cut(name, 100)},
                 {"version", cut(version, 40)},
                 {"channel", channel == "test" ? "test" : "stable"},
                 {"reported_by", actor},
                 {"reported_at", kit::now_iso(clock_)}};
  store_record("components", std::string(name), component);
  return component;
}

Json ReleaseCenterStore::create_rollout(std::string_view version, std::string_view channel,
                                        const Json& compatibility, std::string_view actor) {
  // The fallback runs the other way from register_component: only an exact "stable" is stored as
  // such, and everything else becomes "test", so a mistyped channel does not plan a stable
  // rollout.
  Json rollout{{"id", kit::uuid4_hex()},
               {"version", cut(version, 40)},
               {"channel", channel == "stable" ? "stable" : "test"},
               {"compatibility", compatibility.is_null() ? Json::object() : compatibility},
               {"state", "planned"},
               {"created_by", actor},
               {"created_at", kit::now_iso(clock_)}};
  store_record("rollouts", rollout["id"].get<std::string>(), rollout);
  return rollout;
}

Json ReleaseCenterStore::record_rollback(std::string_view rollout_id, bool succeeded,
                                         std::string_view evidence, std::string_view actor) {
  // Only the SHA-256 of the evidence is stored. The text itself can't be recovered from the
  // document, but someone who kept it can show that it matches.
  Json rollback{{"id", kit::uuid4_hex()}, {"rollout_id", rollout_id},
                {"succeeded", succeeded}, {"evidence_fingerprint", kit::sha256_hex(evidence)},
                {"recorded_by", actor},   {"recorded_at", kit::now_iso(clock_)}};
  store_record("rollbacks", rollback["id"].get<std::string>(), rollback);
  return rollback;
}

Json ReleaseCenterStore::decide_acceptance(std::string_view role, bool accepted,
                                           std::string_view note, std::string_view actor) {
  if (!contains(REQUIRED_ROLES, role)) {
    throw kit::ValueError("Abnahmerolle ist ungueltig.");
  }
  // The role is the key, so there is one decision for each role and a later one replaces the
  // earlier, including its note and the name of who decided.
  Json acceptance{{"role", role},
                  {"accepted", accepted},
                  {"note", cut(note, 2000)},
                  {"decided_by", actor},
                  {"decided_at", kit::now_iso(clock_)}};
  store_record("acceptances", std::string(role), acceptance);
  return acceptance;
}

Json ReleaseCenterStore::record_review(std::string_view kind, bool passed,
                                       std::string_view evidence, std::string_view actor) {
  // Limits the keys of "review_checks" to the required kinds; a repeated review of one kind
  // overwrites the last result.
  if (!contains(REQUIRED_REVIEWS, kind)) {
    throw kit::ValueError("Review-Art ist ungueltig.");
  }
  Json review{{"name", kind},
              {"passed", passed},
              {"evidence_fingerprint", kit::sha256_hex(evidence)},
              {"recorded_by", actor},
              {"recorded_at", kit::now_iso(clock_)}};
  store_record("review_checks", std::string(kind), review);
  return review;
}

Json ReleaseCenterStore::save_blocker(std::string_view title, bool resolved, std::string_view note,
                                      std::string_view actor, std::string_view blocker_id) {
  // An empty id opens a new blocker. A given id rewrites that blocker completely, so the title and
  // note must be sent again even when only the resolved flag changes; an id not yet stored creates
  // an entry under it.
  const std::string id = blocker_id.empty() ? kit::uuid4_hex() : std::string(blocker_id);
  Json blocker{{"id", id},
               {"title", cut(title, 300)},
               {"resolved", resolved},
               {"note", cut(note, 2000)},
               {"updated_by", actor},
               {"updated_at", kit::now_iso(clock_)}};
  store_record("blockers", id, blocker);
  return blocker;
}

Json ReleaseCenterStore::decide_warning(std::string_view key, std::string_view decision,
                                        std::string_view actor) {
  if (kit::strip(key).empty() || kit::strip(decision).empty()) {
    throw kit::ValueError("Warnung und dokumentierte Entscheidung sind erforderlich.");
  }
  Json record{{"key", cut(key, 200)},
              {"decision", cut(decision, 2000)},
              {"decided_by", actor},
              {"decided_at", kit::now_iso(clock_)}};
  store_record("warning_decisions", std::string(key), record);
  return record;
}

// Public entry that takes the lock. Code that already holds mutex_, such as
// sync_official_installer, has to call the _locked form, since this one would lock the mutex a
// second time.
Json ReleaseCenterStore::register_package(const Json& package, std::string_view actor) {
  std::lock_guard lock(mutex_);
  return register_package_locked(package, actor);
}

// All input is checked before the document is loaded, so a refused package changes neither the
// records nor the event list.
Json ReleaseCenterStore::register_package_locked(const Json& package, std::string_view actor) {
  const std::string version(kit::strip(text_field(package, "version")));
  // Only the file name is kept: a path from the caller never names a place on this server.
  const std::string artifact = detail::base_name(kit::strip(text_field(package, "artifact")));
  if (version.empty() || artifact.empty()) {
    throw kit::ValueError("Version und Paketdatei sind erforderlich.");
  }
  const std::string channel = channel_of(package);
  const std::string checksum = detail::lower(kit::strip(text_field(package, "sha256")));
  // An empty checksum is allowed and leads to a draft; a checksum that is present must be well
  // formed.
  if (!checksum.empty() && !is_sha256_hex(checksum)) {
    throw kit::ValueError("SHA-256-Pruefsumme ist ungueltig.");
  }
  const Json& given_id = member(package, "id");
  // A caller can supply the id to overwrite an earlier record. The new record replaces the old one
  // entirely, so a package that was already released returns to "draft" or "verified" and loses
  // its publication fields until it is published again.
  const std::string id = truthy(given_id) ? text_of(given_id) : kit::uuid4_hex();
  const std::string now = kit::now_iso(clock_);
  // The state follows from the checksum alone: none gives "draft", a well-formed one gives
  // "verified". The artifact file is not opened here. A negative size is stored as 0.
  Json record{{"id", id},
              {"version", cut(version, 40)},
              {"artifact", artifact},
              {"sha256", checksum},
              {"bytes", std::max<std::int64_t>(0, detail::whole_number(member(package, "bytes")))},
              {"channel", channel},
              {"minimum_version", cut(text_field(package, "minimum_version"), 40)},
              {"release_notes", cut(text_field(package, "release_notes"), 5000)},
              {"state", checksum.empty() ? "draft" : "verified"},
              {"registered_by", actor},
              {"registered_at", now}};
  Json document = load_locked();
  collection(document, "packages")[id] = record;
  append_event(document,
               {{"at", now}, {"kind", "package.registered"}, {"package_id", id}, {"actor", actor}});
  save_locked(document);
  return record;
}

Json ReleaseCenterStore::publish_package(std::string_view package_id, std::string_view actor) {
  std::lock_guard lock(mutex_);
  return publish_package_locked(package_id, actor);
}

// Marks a stored package as released, which is what makes it visible to report_device and
// create_distribution_rollout. Publishing it again is allowed and renews published_at, so it then
// ranks as the newest of its channel.
Json ReleaseCenterStore::publish_package_locked(std::string_view package_id,
                                                std::string_view actor) {
  Json document = load_locked();
  Json& packages = collection(document, "packages");
  const auto it = packages.find(package_id);
  if (it == packages.end() || !it->is_object()) {
    throw kit::ValueError("Release-Paket wurde nicht gefunden.");
  }
  // A reference into the document, so the assignments below change what save_locked writes. The
  // returned value is a separate copy, taken before append_event touches the document.
  Json& package = *it;
  if (text_of(member(package, "sha256")).empty()) {
    throw kit::ValueError("Ein Paket ohne SHA-256-Pruefsumme darf nicht veroeffentlicht werden.");
  }
  const std::string now = kit::now_iso(clock_);
  package["state"] = "released";
  package["published_by"] = actor;
  package["published_at"] = now;
  Json result = package;
  append_event(document, {{"at", now},
                          {"kind", "package.released"},
                          {"package_id", std::string(package_id)},
                          {"actor", actor}});
  save_locked(document);
  return result;
}

// Stores what a device says about itself and works out which version it should run. The text is
// checked and shortened before the lock is taken, to keep the locked part short.
Json ReleaseCenterStore::report_device(const Json& report, std::string_view actor) {
  const std::string device_id = cut(kit::strip(text_field(report, "device_id")), 200);
  if (device_id.empty()) {
    throw kit::ValueError("Geraete-ID fehlt.");
  }
  const std::string channel = channel_of(report);
  const std::string installed = cut(text_field(report, "installed_version"), 40);
  std::string status = text_field(report, "status");
  // An unknown or missing status is read as "current", which lets the version comparison further
  // down still turn it into "update_available".
  if (!contains(DEVICE_STATES, status)) {
    status = "current";
  }
  const std::string name = cut(text_field(report, "name"), 200);
  const std::string platform = cut(text_field(report, "platform"), 200);
  const std::string last_error = cut(text_field(report, "last_error"), 2000);

  std::lock_guard lock(mutex_);
  Json document = load_locked();
  // The newest released package of the channel, by publication time (registration time without
  // one); the first one on a tie.
  const Json* target = nullptr;
  std::string target_at;
  for (const auto& package : collection(document, "packages")) {
    if (text_of(member(package, "state")) != "released" ||
        text_of(member(package, "channel")) != channel) {
      continue;
    }
    const Json& published = member(package, "published_at");
    std::string at = text_of(truthy(published) ? published : member(package, "registered_at"));
    // The null test is needed besides the comparison: a package without any time stamp has an
    // empty text, which is not greater than the empty start value and would otherwise never be
    // chosen. Stamps are compared as text, which gives the order in time as long as they share one
    // format.
    if (target == nullptr || at > target_at) {
      target = &package;
      target_at = std::move(at);
    }
  }
  // Without a released package in the channel the target equals the installed version, so no
  // update is announced.
  std::string target_version = installed;
  if (target != nullptr) {
    target_version = text_of(member(*target, "version"));
    // The versions are compared for equality, not for order: a device on 10.2 with target 10.1 is
    // also marked "update_available". Only "current" is changed, so a device that reports a
    // failure or a running update keeps that status.
    if (target_version != installed && status == "current") {
      status = "update_available";
    }
  }
  Json device{{"id", device_id},
              {"name", name.empty() ? device_id : name},
              {"platform", platform},
              {"installed_version", installed},
              {"target_version", target_version},
              {"channel", channel},
              {"status", status},
              {"last_error", last_error},
              {"reported_by", actor},
              {"last_seen_at", kit::now_iso(clock_)}};
  // Each report replaces the device's previous entry, so an error that is no longer reported
  // disappears with it.
  collection(document, "devices")[device_id] = device;
  save_locked(document);
  return device;
}

Json ReleaseCenterStore::create_distribution_rollout(std::string_view package_id,
                                                     std::int64_t wave_percent,
                                                     std::string_view actor) {
  // Values out of range are moved to the nearest limit instead of being refused: 0 becomes 1 and
  // 250 becomes 100.
  const std::int64_t wave = std::clamp<std::int64_t>(wave_percent, 1, 100);
  std::lock_guard lock(mutex_);
  Json document = load_locked();
  const Json& packages = collection(document, "packages");
  const auto it = packages.find(package_id);
  if (it == packages.end() || text_of(member(*it, "state")) != "released") {
    throw kit::ValueError("Nur veroeffentlichte Pakete koennen ausgerollt werden.");
  }
  const std::string now = kit::now_iso(clock_);
  // Shares the "rollouts" collection with create_rollout but has other fields: it starts as
  // "active" and carries a package_id and a wave. Version and channel are copied, so later changes
  // to the package don't alter the rollout.
  Json rollout{{"id", kit::uuid4_hex()},
               {"package_id", std::string(package_id)},
               {"version", member(*it, "version")},
               {"channel", member(*it, "channel")},
               {"wave_percent", wave},
               {"state", "active"},
               {"created_by", actor},
               {"created_at", now}};
  const std::string id = rollout["id"];
  collection(document, "rollouts")[id] = rollout;
  append_event(document,
               {{"at", now}, {"kind", "rollout.started"}, {"rollout_id", id}, {"actor", actor}});
  save_locked(document);
  return rollout;
}

// Registers and publishes the installer described by a manifest, or returns the entry already
// stored for the same build. Repeating the call with an unchanged manifest therefore adds neither
// a package nor events.
Json ReleaseCenterStore::sync_official_installer(const Json& manifest, std::string_view actor) {
  const Json artifact = installer_artifact(manifest);
  const std::string version(kit::strip(text_of(member(manifest, "version"))));
  const Json& manifest_sha = member(manifest, "sha256");
  const std::string checksum =
      detail::lower(text_of(truthy(manifest_sha) ? manifest_sha : member(artifact, "sha256")));
  // A manifest without a version or a full-length checksum yields null, not an error. Only the
  // length is tested here; 64 characters that are not hexadecimal get past this line and make
  // register_package_locked throw.
  if (version.empty() || kit::code_point_length(checksum) != 64) {
    return nullptr;
  }
  // Check and registration under one lock: two syncs of one build never register it twice.
  std::lock_guard lock(mutex_);
  {
    const Json document = load_locked();
    // Stored versions are cut to 40 characters, so the manifest's version is cut the same way
    // before comparing. Without that, a longer version would never match its own record and would
    // be registered again on each call.
    const std::string stored_version = cut(version, 40);
    for (const auto& package : member(document, "packages")) {
      if (text_of(member(package, "version")) == stored_version &&
          text_of(member(package, "sha256")) == checksum) {
        return package;
      }
    }
  }
  const Json& manifest_size = member(manifest, "size");
  const Json& artifact_size = member(artifact, "size");
  const Json& manifest_channel = member(manifest, "channel");
  // The manifest's own size wins over the one of the artifact; if neither is set, the package is
  // stored with 0 bytes.
  const Json size = truthy(manifest_size)   ? manifest_size
                    : truthy(artifact_size) ? artifact_size
                                            : Json(0);
  const Json registered = register_package_locked(
      {{"version", version},
       {"artifact", "KavoDrellStudioSetup-" + version + ".exe"},
       {"sha256", checksum},
       {"bytes", size},
       {"channel", truthy(manifest_channel) ? manifest_channel : Json("stable")},
       {"release_notes", "Offizieller, vom KavoDrell-Build erzeugter Windows-Installer."}},
      actor);
  // Registration has already been saved at this point, and publishing loads the document again to
  // find the new id. The two steps are separate writes: if this one throws, the package stays on
  // disk as "verified".
  return publish_package_locked(registered["id"].get<std::string>(), actor);
}

// Works on whatever document it is given and takes no lock, so it can run with or without mutex_
// held.
Json ReleaseCenterStore::summary_of(const Json& document) const {
  std::int64_t released = 0;
  for (const auto& package : member(document, "packages")) {
    released += text_of(member(package, "state")) == "released" ? 1 : 0;
  }
  std::int64_t devices = 0;
  std::int64_t current = 0;
  std::int64_t pending = 0;
  std::int64_t failed = 0;
  for (const auto& device : member(document, "devices")) {
    ++devices;
    // A status outside these groups is counted in the total only, so current, pending and failed
    // need not add up to the number of devices.
    const std::string status = text_of(member(device, "status"));
    current += status == "current" ? 1 : 0;
    pending += status == "updating" || status == "update_available" ? 1 : 0;
    failed += status == "failed" ? 1 : 0;
  }
  Json events = Json::array();
  const Json& stored = member(document, "distribution_events");
  if (stored.is_array()) {
    // Returns at most 50 events, newest first. With 120 stored, the loop takes index 119 first and
    // index 70 last.
    const std::size_t shown = std::min<std::size_t>(stored.size(), 50);
    for (std::size_t i = 0; i < shown; ++i) {
      events.push_back(stored[stored.size() - 1 - i]);
    }
  }
  // Sorted so that the output does not depend on the order in which the channels are declared.
  std::vector<std::string_view> channels(CHANNELS.begin(), CHANNELS.end());
  std::sort(channels.begin(), channels.end());
  return Json{{"channels", channels},       {"released_packages", released},
              {"devices", devices},         {"current", current},
              {"pending", pending},         {"failed", failed},
              {"events", std::move(events)}};
}

Json ReleaseCenterStore::distribution_summary(const std::optional<Json>& document) {
  // A caller that already has the document passes it in, which avoids both the second read and the
  // lock. Without one, mutex_ is taken here, so a caller that holds it must not use that form.
  if (document) {
    return summary_of(*document);
  }
  std::lock_guard lock(mutex_);
  return summary_of(load_locked());
}

Json ReleaseCenterStore::diagnostics(std::string_view application_version,
                                     const Json& reliability_gate, const Json& security_gate) {
  struct utsname system {};
  std::string platform;
  std::string architecture;
  // If the call fails, platform and architecture stay empty and the report is still produced.
  if (::uname(&system) == 0) {
    platform = std::string(system.sysname) + "-" + system.release;
    architecture = system.machine;
  }
  // Reports true or false for each variable. The values must not be added here, because the result
  // states that it contains no secrets.
  Json configured = Json::object();
  for (const char* name :
       {"DISCORD_TOKEN", "KAVODRELL_DISCORD_CLIENT_ID", "KAVODRELL_SECURITY_AUDIT_KEY",
        "KAVODRELL_BACKUP_TARGET", "KAVODRELL_CODE_SIGN_CERT_SHA1"}) {
    configured[name] = variable_configured(name);
  }
  // The two closing flags are fixed values, not the result of a check, and the two gates are
  // passed through unchanged. A field added here has to agree with those flags.
  return Json{{"generated_at", kit::now_iso(clock_)},
              {"application_version", application_version},
              {"runtime_version", "C++ " + std::to_string(__cplusplus) + ", " + __VERSION__},
              {"platform", platform},
              {"architecture", architecture},
              {"executable", executable_name()},
              {"configured", std::move(configured)},
              {"reliability_gate", reliability_gate},
              {"security_gate", security_gate},
              {"contains_secrets", false},
              {"contains_private_content", false}};
}

Json ReleaseCenterStore::handbooks() {
  const fs::path folder = source_folder_ / "deploy" / "handbooks";
  std::vector<fs::path> files;
  std::error_code error;
  // The error code form keeps a missing folder from throwing: the loop does not start and the list
  // is empty. An error during the walk ends it, and the files found so far are still listed.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from the loop's error code, so an entry whose type can't be read is skipped
    // without ending the walk.
    std::error_code type_error;
    const std::string name = it->path().filename().string();
    // The length test comes first because size() - 3 would wrap around for a shorter name and
    // compare would throw.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0 &&
        it->is_regular_file(type_error)) {
      files.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting gives the same list on each call.
  std::sort(files.begin(), files.end());
  Json list = Json::array();
  for (const auto& file : files) {
    const std::string content = kit::read_text_file_or_throw(fs_, file);
    list.push_back({{"name", file.filename().string()},
                    {"bytes", content.size()},
                    {"sha256", kit::sha256_hex(content)}});
  }
  return list;
}

// Describes the installer files in "releases" in four fields and returns early with the defaults
// as soon as something is missing, so "signed" and "delta" stay false unless the manifest could be
// read as an object.
Json ReleaseCenterStore::installer_contract() {
  const fs::path releases = source_folder_ / "releases";
  Json state{{"present", false}, {"signed", false}, {"delta", false}, {"fallback", ""}};
  std::optional<std::string> text;
  try {
    text = kit::read_text_file(fs_, releases / INSTALLER_MANIFEST);
  } catch (const fs::filesystem_error&) {
    // A file system error while reading counts as a manifest that is there but can't be used,
    // which keeps it distinct from one that does not exist.
    state["present"] = true;
    return state;
  }
  if (!text) {
    return state;
  }
  state["present"] = true;
  // Text that isn't valid JSON becomes null, fails the object test below and ends as present with
  // nothing else set.
  const Json manifest = kit::parse_json(*text).value_or(Json());
  if (!manifest.is_object()) {
    return state;
  }
  // Names from the manifest are looked up in "releases" only.
  auto present_in_releases = [&](const Json& name) {
    const std::string file = detail::base_name(text_of(name));
    // The empty test is needed because joining an empty name gives the "releases" folder itself,
    // which would count as an existing file.
    return !file.empty() && fs_.exists(releases / file);
  };
  const Json& signature = member(manifest, "signature");
  const Json& delta = member(manifest, "delta");
  // Both halves must hold: the manifest has to say "signed" and the named signature file has to
  // exist. The signature's content is not examined here. The delta flag follows the same pattern
  // with its artifact.
  state["signed"] = text_of(member(signature, "status")) == "signed" &&
                    present_in_releases(member(signature, "file"));
  state["delta"] =
      truthy(member(delta, "supported")) && present_in_releases(member(delta, "artifact"));
  state["fallback"] = text_of(member(delta, "fallback"));
  return state;
}

}  // namespace kd::records::release_center
