#pragma once

// The encyclopedia page's one road to the server. Every operation runs on the service's own four
// threads with a fresh client from the saved connection and answers by signal on the GUI thread:
// its result signal, then the success text; or its failure (requestFailed, naming the operation,
// the species and the request it was for), then the failure text.
//
// The operations that change a record, and the reads whose answer belongs to one request (the
// workspace, the history, a comparison, a review), take a request number from the caller and
// give it back with their answer and their failure, so that a page matches each answer and each
// failure to what it asked for and one failing operation never ends another one's.
//
// The service also keeps the last synchronised published state of the encyclopedia in the per-user
// cache folder (encyclopedia-vps-cache.json), so the page can still show it, read-only, while the
// server cannot be reached ("offline"), and can show the list from it when the session answers
// but the list does not ("degraded"). The cache belongs to the account that wrote it and holds
// nothing but published records and a session copy whose edit and publish flags are forced off.
//
// Downloaded previews lie in encyclopedia-media beside it, one file per media id and checksum,
// fetched only while missing.

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>

#include "kit/json.hpp"
#include "studio/views/common/worker_service.hpp"

namespace kd::studio::views::encyclopedia {

class EncyclopediaStudioService final : public common::WorkerService {
  Q_OBJECT
 public:
  static constexpr int THREADS = 4;

  // Starts nothing: the threads start with the first operation.
  explicit EncyclopediaStudioService(QObject* parent = nullptr);

  // encyclopedia-vps-cache.json in the per-user cache folder, fixed at construction.
  const std::filesystem::path& cache_file() const { return cache_file_; }
  // The folder of the preview files.
  const std::filesystem::path& media_folder() const { return media_folder_; }

  // The session, then the list; without a session answer the cache (offline), without a list
  // (or when the cache cannot be written) the fresh session with the cached records (degraded).
  void load_workspace(quint64 request = 0);
  // PUT to the record when the payload's base_revision is set and not zero, else POST.
  void save_record(const kit::Json& payload, quint64 request = 0);
  // "submit", "publish" or "reject"; any other action is refused here, before anything is sent or
  // emitted.
  void action(const QString& animal_id, const QString& action, std::int64_t base_revision,
              const QString& reason = {}, quint64 request = 0);
  void delete_record(const QString& animal_id, quint64 request = 0);
  // The answer names the species it was asked for (animal_id).
  void load_history(const QString& animal_id, quint64 request = 0);
  // The check's species and the revision it is asked for come back with the answer.
  void load_quality(const QString& animal_id, std::int64_t revision);
  void review_record(const QString& animal_id, std::int64_t revision, const QString& decision,
                     const QString& reason = {}, quint64 request = 0);
  void publish_reviewed(const QString& animal_id, std::int64_t revision, quint64 request = 0);
  // The answer names the species it was asked for (animal_id).
  void compare_revisions(const QString& animal_id, std::int64_t before, std::int64_t after,
                         quint64 request = 0);
  void restore_revision(const QString& animal_id, std::int64_t revision, std::int64_t base_revision,
                        quint64 request = 0);
  void load_migration_report();
  // `animal_id` is the species the image is for; it comes back with the answer.
  void upload_media(const QString& path, const kit::Json& metadata, const QString& slot,
                    const QString& animal_id);
  // Downloads the image only while its preview file is missing; the answer names the file, the
  // slot, the species and the media id it was asked for.
  void download_preview(const kit::Json& media, const QString& slot, const QString& animal_id);

  // The id by which an encyclopedia image is fetched and recognised: its media_id, else its id,
  // as text; empty without either.
  static std::string media_key(const kit::Json& media);
  // "{media id}-{first 16 checksum characters}{suffix by content type}", with every separator
  // replaced, so the file always lies directly in the preview folder; shortened by
  // kit::fit_file_name when the file system would not take it.
  static std::string preview_file_name(const kit::Json& media);
  // What the cache keeps of a listed record: its published projection, the record itself when it
  // is a published view, else nothing (null).
  static kit::Json cached_record(const kit::Json& record);
  // The session as the cache keeps it: read on, edit and publish off.
  static kit::Json cached_session(const kit::Json& session);

 Q_SIGNALS:
  // `request`: the number the operation was asked with (0 without one).
  void workspaceLoaded(const kd::kit::Json& payload, quint64 request);
  // The answer of a save or of a restore.
  void recordSaved(const kd::kit::Json& record, quint64 request);
  // The answer of a workflow action or of a reviewed publication.
  void recordActioned(const kd::kit::Json& record, quint64 request);
  void recordDeleted(const kd::kit::Json& payload, quint64 request);
  void historyLoaded(const kd::kit::Json& payload, quint64 request);
  // The server's answer with animal_id and revision as asked for.
  void qualityLoaded(const kd::kit::Json& payload);
  void reviewCompleted(const kd::kit::Json& payload, quint64 request);
  void compareLoaded(const kd::kit::Json& payload, quint64 request);
  void migrationReportLoaded(const kd::kit::Json& payload);
  // {slot, media, animal_id}
  void mediaUploaded(const kd::kit::Json& payload);
  // {slot, path, animal_id, media_id}
  void previewDownloaded(const kd::kit::Json& payload);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  // Every failure, before operationFailed: the operation ("workspace", "save", "action",
  // "delete", "history", "quality", "review", "publish", "compare", "restore", "migration",
  // "upload", "preview"), the species it was for (empty: none) and its request number.
  void requestFailed(const QString& operation, const QString& animal_id, quint64 request,
                     const QString& error);
  void operationFailed(const QString& text);

 private:
  // The form of every operation: the started text now, then on the GUI thread `done(answer)`
  // followed by the success text, or requestFailed with `name`, `animal_id` and `request`
  // followed by the failure text.
  template <class Work, class Done>
  void operation(const char* name, const QString& animal_id, quint64 request,
                 const QString& started, const QString& succeeded, Work work, Done done);

  std::filesystem::path cache_file_;
  std::filesystem::path media_folder_;
};

}  // namespace kd::studio::views::encyclopedia
