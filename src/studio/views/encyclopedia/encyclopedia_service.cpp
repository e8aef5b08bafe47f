/*
 * Runs each server request of the encyclopedia as a background operation and turns its answer into
 * a signal. Every request method goes through operation(), which pairs a work step using the
 * server client with a done step that emits the answer; a failure comes out as requestFailed with
 * the operation's name, species and request number. The work steps capture copies and not the
 * service. Loading the workspace also keeps a cache file, reduced to published content and bound
 * to one account, which stands in when the server does not answer. Image previews are kept as
 * files and downloaded only when absent.
 */
#include "studio/views/encyclopedia/encyclopedia_service.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/system/paths.hpp"
#include "kit/cancel.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/text.hpp"
#include "link/offline_cache.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/file_errors.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::encyclopedia {

namespace fs = std::filesystem;
using kit::Json;

namespace {

// One writer (and no reader) at a time across every service of the process, so two loads never
// interleave their writes of the one cache file.
std::mutex& cache_mutex() {
  // A local static is built once, on first use, even when two threads arrive here together.
  static std::mutex mutex;
  return mutex;
}

// The member's value, or `fallback` when the key is missing.
Json member_or(const Json& object, const char* key, Json fallback) {
  // A key that is there with null counts as present: {"title_image": null} gives null and not the
  // fallback.
  const auto it = object.find(key);
  return it == object.end() ? std::move(fallback) : *it;
}

std::string text_of(const Json& value) { return common::cell_text(value).toStdString(); }

// The cache of `owner`, or nothing: a missing, unreadable or foreign file, or one that is no
// JSON object, is no cache.
std::optional<Json> read_cache(const fs::path& file, const std::string& owner) {
  // The lock covers the whole read, so a load never sees the file while another one is writing it.
  // Apart from a cancellation, every failure in here ends as "no cache", and the caller decides
  // what that means.
  try {
    std::lock_guard lock(cache_mutex());
    const std::optional<std::string> text = kit::read_text_file(file);
    if (!text) return std::nullopt;
    std::optional<Json> cache = kit::parse_json(*text);
    if (!cache || !cache->is_object()) return std::nullopt;
    const auto it = cache->find("owner");
    // The cache has one file name for all accounts, so this field is what separates them: after a
    // change of account the file counts as absent until a load of the new account has written its
    // own.
    if (it == cache->end() || !it->is_string() || it->get_ref<const std::string&>() != owner) {
      return std::nullopt;
    }
    // The owner belongs to the file only; without it the object has the shape of a workspace
    // payload.
    cache->erase("owner");
    return cache;
  } catch (const kit::Cancelled&) {
    // A cancelled load must end as cancelled; taken for an unreadable cache, it would go on with
    // the caller's fallback.
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

// Replaces the cache with what may be shown without the server. The payload must hold "session"
// and "animals", as it is const and the lookups cannot add them; load_workspace sets both before
// the call.
void write_cache(const fs::path& file, const std::string& owner, const Json& payload) {
  Json animals = Json::array();
  for (const Json& record : payload["animals"]) {
    Json kept = EncyclopediaStudioService::cached_record(record);
    // cached_record gives null for a record without published content, so drafts never reach the
    // file.
    if (!kept.is_null()) animals.push_back(std::move(kept));
  }
  Json cache = Json::object();
  cache["owner"] = owner;
  cache["session"] = EncyclopediaStudioService::cached_session(payload["session"]);
  cache["animals"] = std::move(animals);
  // The file is stored as an offline payload already; load_workspace sets the flag again when it
  // hands the cache out.
  cache["offline"] = true;

  // The write goes through a temporary file, so a failure halfway leaves the former cache in
  // place. Mode 0600 lets only the user's own account read the session and records in it. The
  // parent directories are requested here because the constructor makes none.
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::ReplaceExtension;
  options.mode = 0600;
  options.create_parent_directories = true;
  // Taken only after the content is built, so other loads wait for the file write alone.
  std::lock_guard lock(cache_mutex());
  try {
    kit::atomic_write(file, kit::dump_pretty(cache, 2, true), options);
  } catch (const fs::filesystem_error& error) {
    // Named by the cache file, not by its temporary sibling.
    throw kit::ValueError(common::file_error_sentence(
        "Der Offline-Cache der Tier-Enzyklopädie kann nicht gespeichert werden: ", file, error));
  }
}

// The text of the error being handled, as a plain error (a file error in the users' words).
[[noreturn]] void rethrow_as_text() {
  // Works only inside a catch block, because the text comes from the exception being handled
  // there.
  throw std::runtime_error(common::failure_text().toStdString());
}

// Also decides which actions exist: action() sends nothing for a verb that has no text here, so a
// new action needs its sentence in this function first.
QString action_success(const QString& action) {
  if (action == QLatin1String("submit")) {
    return QStringLiteral("Tierprofil wurde zur Freigabe eingereicht.");
  }
  if (action == QLatin1String("publish")) {
    return QStringLiteral("Tierprofil wurde für Studio und Discord veröffentlicht.");
  }
  if (action == QLatin1String("reject")) {
    return QStringLiteral("Tierprofil wurde zur Überarbeitung zurückgegeben.");
  }
  return {};
}

}  // namespace

EncyclopediaStudioService::EncyclopediaStudioService(QObject* parent)
    : WorkerService(QStringLiteral("KavoDrellEncyclopedia"), THREADS, parent),
      // The folders are made when first written to, not while the page is built.
      cache_file_(core::KDPaths::appdata() / "cache" / "encyclopedia-vps-cache.json"),
      media_folder_(core::KDPaths::appdata() / "cache" / "encyclopedia-media") {}

// Common path of all requests: `work` does the request and `done` gets its result. `name` is the
// word by which a receiver of requestFailed tells the operations apart, so renaming one changes
// what the page has to compare with. Requests without a number of their own pass 0.
template <class Work, class Done>
void EncyclopediaStudioService::operation(const char* name, const QString& animal_id,
                                          quint64 request, const QString& started,
                                          const QString& succeeded, Work work, Done done) {
  run_operation(
      *this, started, succeeded, std::move(work), std::move(done), {},
      // The text follows only while the service survived the named failure.
      [this, failed = QString::fromLatin1(name), animal_id, request](const QString& error) {
        return report(*this, &EncyclopediaStudioService::requestFailed, failed, animal_id, request,
                      error);
      });
}

// The answer has one of three forms. Live: offline and degraded are both false. Session request
// failed: offline is true, and session and animals both come from the cache. Only the list failed:
// degraded is true, with the live session, the cached animals and a warning. Without a usable
// cache the two failure cases end in requestFailed instead of workspaceLoaded.
void EncyclopediaStudioService::load_workspace(quint64 request) {
  // Whose cache this load may read and write: the account signed in when it was asked for.
  const std::string owner = link::OfflineCache::current_owner();
  operation(
      "workspace", {}, request,
      QStringLiteral("Tier-Enzyklopädie wird mit dem VPS synchronisiert ..."),
      QStringLiteral("Tier-Enzyklopädie wurde synchronisiert."),
      [owner, file = cache_file_](link::RemoteControlClient& client) {
        // Declared outside the first try because the second one needs it: a session that was
        // answered is kept even when the list fails.
        Json session;
        try {
          session = client.session_info();
        } catch (const kit::Cancelled&) {
          throw;
        } catch (...) {
          std::optional<Json> cache = read_cache(file, owner);
          // Passes on the session error itself; the exceptions read_cache handled inside are
          // finished by now and do not replace it.
          if (!cache) throw;
          (*cache)["offline"] = true;
          (*cache)["degraded"] = false;
          // The flags and the warning are set for this load, whatever the file holds. The session
          // in it had editing and publishing switched off by cached_session when it was written.
          cache->erase("warning");
          return std::move(*cache);
        }
        try {
          const Json listed = client.encyclopedia_animals();
          // For an answer that is no object the iterator is end(), so the check below gives an
          // empty list instead of an error.
          const auto animals = listed.is_object() ? listed.find("animals") : listed.end();
          Json payload = Json::object();
          payload["session"] = session;
          payload["animals"] =
              animals != listed.end() && animals->is_array() ? *animals : Json::array();
          payload["offline"] = false;
          payload["degraded"] = false;
          // Inside the try on purpose of the flow: an error while writing goes to the catch below
          // too, and its sentence about the cache file becomes the warning.
          write_cache(file, owner, payload);
          return payload;
        } catch (const kit::Cancelled&) {
          throw;
        } catch (...) {
          const QString warning = common::failure_text();
          std::optional<Json> cache = read_cache(file, owner);
          if (!cache) rethrow_as_text();
          const Json cached = member_or(*cache, "animals", Json::array());
          Json payload = Json::object();
          payload["session"] = session;
          // Only the animals come from the cache here. Its session is left aside, since the live
          // one holds the account's present capabilities.
          payload["animals"] = cached.is_array() ? cached : Json::array();
          payload["offline"] = false;
          payload["degraded"] = true;
          payload["warning"] = warning.toStdString();
          return payload;
        }
      },
      [this, request](const Json& payload) { Q_EMIT workspaceLoaded(payload, request); });
}

// The species named in a failure is read from the payload's own "id", as there is no separate
// parameter for it.
void EncyclopediaStudioService::save_record(const Json& payload, quint64 request) {
  operation(
      "save", common::cell_text(member_or(payload, "id", Json())), request,
      QStringLiteral("Tierprofil wird als Entwurf gespeichert ..."),
      QStringLiteral("Tierprofil wurde als Entwurf gespeichert."),
      [payload](link::RemoteControlClient& client) {
        return client.save_encyclopedia_animal(payload);
      },
      [this, request](const Json& record) { Q_EMIT recordSaved(record, request); });
}

void EncyclopediaStudioService::action(const QString& animal_id, const QString& action,
                                       std::int64_t base_revision, const QString& reason,
                                       quint64 request) {
  const QString succeeded = action_success(action);
  // For an unknown verb nothing is sent, and neither an answer nor a failure follows for
  // `request`; a caller that waits for that number would wait forever.
  if (succeeded.isEmpty()) return;
  operation(
      "action", animal_id, request, QStringLiteral("Veröffentlichungsstatus wird aktualisiert ..."),
      succeeded,
      [id = animal_id.toStdString(), verb = action.toStdString(), base_revision,
       why = reason.toStdString()](link::RemoteControlClient& client) {
        return client.encyclopedia_action(id, verb, base_revision, why);
      },
      [this, request](const Json& record) { Q_EMIT recordActioned(record, request); });
}

void EncyclopediaStudioService::delete_record(const QString& animal_id, quint64 request) {
  operation(
      "delete", animal_id, request, QStringLiteral("Tierprofil wird sicher entfernt ..."),
      QStringLiteral("Tierprofil wurde in den wiederherstellbaren Papierkorb verschoben."),
      [id = animal_id.toStdString()](link::RemoteControlClient& client) {
        return client.delete_encyclopedia_animal(id);
      },
      [this, request](const Json& answer) { Q_EMIT recordDeleted(answer, request); });
}

void EncyclopediaStudioService::load_history(const QString& animal_id, quint64 request) {
  operation(
      "history", animal_id, request, QStringLiteral("Änderungsverlauf wird geladen ..."),
      QStringLiteral("Änderungsverlauf wurde geladen."),
      [id = animal_id.toStdString()](link::RemoteControlClient& client) {
        return client.encyclopedia_history(id);
      },
      [this, id = animal_id.toStdString(), request](const Json& answer) {
        // An answer that is no object becomes one with only the species, and an "animal_id" in the
        // answer is replaced by the one asked for, so a receiver can rely on that key.
        Json payload = answer.is_object() ? answer : Json::object();
        payload["animal_id"] = id;
        Q_EMIT historyLoaded(payload, request);
      });
}

// The revision is not part of the server call. It comes back in the answer just as the caller gave
// it, and with the species it is what the answer is matched by, since this request has no number.
void EncyclopediaStudioService::load_quality(const QString& animal_id, std::int64_t revision) {
  operation(
      "quality", animal_id, 0, QStringLiteral("Redaktionelle Pflichtprüfung wird ausgeführt ..."),
      QStringLiteral("Redaktionelle Pflichtprüfung wurde abgeschlossen."),
      [id = animal_id.toStdString()](link::RemoteControlClient& client) {
        return client.encyclopedia_quality(id);
      },
      [this, id = animal_id.toStdString(), revision](const Json& answer) {
        Json payload = answer.is_object() ? answer : Json::object();
        payload["animal_id"] = id;
        payload["revision"] = revision;
        Q_EMIT qualityLoaded(payload);
      });
}

void EncyclopediaStudioService::review_record(const QString& animal_id, std::int64_t revision,
                                              const QString& decision, const QString& reason,
                                              quint64 request) {
  // The decision is tied to one revision by base_revision. The answer is passed on unchanged,
  // unlike the quality check's, so the request number is what links it to the species.
  Json body = Json::object();
  body["base_revision"] = revision;
  body["decision"] = decision.toStdString();
  body["reason"] = reason.toStdString();
  operation(
      "review", animal_id, request,
      QStringLiteral("Fachliche Entscheidung wird revisionsgenau protokolliert ..."),
      QStringLiteral("Fachliche Entscheidung wurde protokolliert."),
      [id = animal_id.toStdString(), body = std::move(body)](link::RemoteControlClient& client) {
        return client.review_encyclopedia(id, body);
      },
      [this, request](const Json& answer) { Q_EMIT reviewCompleted(answer, request); });
}

// A success arrives as recordActioned, the same signal as for action(), but a failure is named
// "publish" and not "action". Receivers therefore need one handler for the answer and two names
// for the failures.
void EncyclopediaStudioService::publish_reviewed(const QString& animal_id, std::int64_t revision,
                                                 quint64 request) {
  operation(
      "publish", animal_id, request,
      QStringLiteral("Geprüfte Revision wird für Studio, Discord und Orvane veröffentlicht ..."),
      QStringLiteral("Die identische geprüfte Revision wurde zentral veröffentlicht."),
      [id = animal_id.toStdString(), revision](link::RemoteControlClient& client) {
        return client.publish_reviewed_encyclopedia(id, revision);
      },
      [this, request](const Json& record) { Q_EMIT recordActioned(record, request); });
}

void EncyclopediaStudioService::compare_revisions(const QString& animal_id, std::int64_t before,
                                                  std::int64_t after, quint64 request) {
  operation(
      "compare", animal_id, request, QStringLiteral("Revisionen werden verglichen ..."),
      QStringLiteral("Revisionsvergleich wurde geladen."),
      [id = animal_id.toStdString(), before, after](link::RemoteControlClient& client) {
        return client.compare_encyclopedia(id, before, after);
      },
      [this, id = animal_id.toStdString(), request](const Json& answer) {
        Json payload = answer.is_object() ? answer : Json::object();
        payload["animal_id"] = id;
        Q_EMIT compareLoaded(payload, request);
      });
}

// The answer is a record like that of a save and arrives as recordSaved; only the request number,
// or the name "restore" on failure, tells the two apart.
void EncyclopediaStudioService::restore_revision(const QString& animal_id, std::int64_t revision,
                                                 std::int64_t base_revision, quint64 request) {
  operation(
      "restore", animal_id, request,
      QStringLiteral("Revision wird als neuer Entwurf wiederhergestellt ..."),
      QStringLiteral("Die frühere Revision wurde als neuer, prüfbarer Entwurf wiederhergestellt."),
      [id = animal_id.toStdString(), revision, base_revision](link::RemoteControlClient& client) {
        return client.restore_encyclopedia(id, revision, base_revision);
      },
      [this, request](const Json& record) { Q_EMIT recordSaved(record, request); });
}

void EncyclopediaStudioService::load_migration_report() {
  operation(
      "migration", {}, 0, QStringLiteral("Migrationsbericht wird geladen ..."),
      QStringLiteral("Migrationsbericht wurde geladen."),
      [](link::RemoteControlClient& client) { return client.encyclopedia_migration_report(); },
      [this](const Json& answer) { Q_EMIT migrationReportLoaded(answer); });
}

void EncyclopediaStudioService::upload_media(const QString& path, const Json& metadata,
                                             const QString& slot, const QString& animal_id) {
  operation(
      "upload", animal_id, 0, QStringLiteral("Enzyklopädie-Bild wird auf den VPS übertragen ..."),
      QStringLiteral("Bild wurde zentral gespeichert."),
      [file = fs::path(path.toStdString()), metadata](link::RemoteControlClient& client) {
        // The file is read during the work step, so a file that has gone since it was chosen fails
        // here and is reported as a failed "upload".
        return common::in_words("Datei kann nicht gelesen werden: ",
                                [&] { return client.upload_encyclopedia_media(file, metadata); });
      },
      [this, slot = slot.toStdString(), animal_id = animal_id.toStdString()](const Json& media) {
        // The slot and the species travel around the server call and are added to its answer: they
        // say where the image belongs, also when the editor shows another species by then.
        Json payload = Json::object();
        payload["slot"] = slot;
        payload["media"] = media;
        payload["animal_id"] = animal_id;
        Q_EMIT mediaUploaded(payload);
      });
}

void EncyclopediaStudioService::download_preview(const Json& media, const QString& slot,
                                                 const QString& animal_id) {
  // Key and file name are worked out before the work starts and from the same media object, so the
  // reported media_id and the file belong together.
  const std::string media_id = media_key(media);
  const fs::path target = media_folder_ / preview_file_name(media);
  operation(
      "preview", animal_id, 0, QStringLiteral("Bildvorschau wird geladen ..."),
      QStringLiteral("Bildvorschau ist bereit."),
      // No client is built while the file is there: a cached preview needs no server.
      [media_id, target]() {
        // If the check itself fails, exists() gives false, and the download is tried instead of
        // the preview failing here.
        std::error_code ignored;
        if (!fs::exists(target, ignored)) {
          common::in_words("Bildvorschau kann nicht gespeichert werden: ", [&] {
            link::RemoteControlClient::from_saved_config().download_encyclopedia_media(media_id,
                                                                                       target);
          });
        }
        return Json(target.string());
      },
      [this, slot = slot.toStdString(), animal_id = animal_id.toStdString(),
       media_id](const Json& path) {
        Json payload = Json::object();
        payload["slot"] = slot;
        payload["path"] = path;
        payload["animal_id"] = animal_id;
        payload["media_id"] = media_id;
        Q_EMIT previewDownloaded(payload);
      });
}

// "media_id" goes before "id", and an empty value moves on to the next key: {"media_id": null,
// "id": "a7"} gives "a7". Without either the key is empty.
std::string EncyclopediaStudioService::media_key(const Json& media) {
  if (!media.is_object()) return {};
  for (const char* key : {"media_id", "id"}) {
    const auto it = media.find(key);
    if (it != media.end() && kit::truthy(*it)) return text_of(*it);
  }
  return {};
}

// Builds id, dash, up to 16 characters of the checksum and a suffix: id "m1", checksum
// "0123456789abcdef0123" and type "image/png" give "m1-0123456789abcdef.png". With the checksum in
// the name, a changed image gets a new file instead of the old preview.
std::string EncyclopediaStudioService::preview_file_name(const Json& media) {
  std::string checksum;
  std::string content_type;
  if (media.is_object()) {
    checksum = text_of(member_or(media, "checksum", Json()));
    content_type = text_of(member_or(media, "content_type", Json()));
  }
  if (content_type.empty()) content_type = "image/jpeg";
  // Stays for types outside the table: "image/bmp" gives ".img", while a missing type was set to
  // JPEG above and gives ".jpg". The comparison is exact.
  std::string suffix = ".img";
  for (const auto& [type, known] :
       {std::pair{"image/png", ".png"}, std::pair{"image/jpeg", ".jpg"},
        std::pair{"image/gif", ".gif"}, std::pair{"image/webp", ".webp"}}) {
    if (content_type == type) suffix = known;
  }
  std::string name =
      media_key(media) + "-" + std::string(kit::truncate_code_points(checksum, 16)) + suffix;
  // Separators would turn the name into a path with folders; "a/b" becomes "a_b", so the file lies
  // directly in the media folder.
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  // A media id longer than the file system takes is shortened, keeping the image's suffix.
  return kit::fit_file_name(name);
}

// Reduces a record to its published state, or gives null when it has none. A record at draft
// revision 7 whose published part is revision 5 is cached as revision 5 with status "published",
// and nothing of the draft goes along.
Json EncyclopediaStudioService::cached_record(const Json& record) {
  if (!record.is_object()) return nullptr;
  const auto published = record.find("published");
  // A record never published carries an empty object.
  if (published != record.end() && published->is_object() && !published->empty()) {
    Json projection = Json::object();
    projection["schema_version"] = member_or(record, "schema_version", "2.0");
    projection["id"] = member_or(record, "id", nullptr);
    projection["revision"] = member_or(*published, "revision", 0);
    projection["workflow_status"] = "published";
    projection["animal"] = member_or(*published, "animal", Json::object());
    projection["title_image"] = member_or(*published, "title_image", nullptr);
    projection["gallery"] = member_or(*published, "gallery", Json::array());
    projection["published_at"] = member_or(*published, "published_at", nullptr);
    projection["published_by"] = member_or(*published, "published_by", nullptr);
    projection["checksum"] = member_or(*published, "checksum", nullptr);
    return projection;
  }
  // Reached when there is no published part to project from: a record that is itself marked as
  // published is kept whole.
  const auto status = record.find("workflow_status");
  if (status != record.end() && *status == "published") return record;
  return nullptr;
}

// Gives a copy for use without the server: reading is on, editing and publishing are off whatever
// the session said, and its other members stay. Anything but an object starts as an empty one, so
// the three flags are there in every case.
Json EncyclopediaStudioService::cached_session(const Json& session) {
  Json copy = session.is_object() ? session : Json::object();
  const auto it = copy.find("capabilities");
  // A list (or anything else) gives no flags to switch off: only the three remain.
  Json capabilities = it != copy.end() && it->is_object() ? *it : Json::object();
  capabilities["encyclopedia_read"] = true;
  capabilities["encyclopedia_edit"] = false;
  capabilities["encyclopedia_publish"] = false;
  copy["capabilities"] = std::move(capabilities);
  return copy;
}

}  // namespace kd::studio::views::encyclopedia
