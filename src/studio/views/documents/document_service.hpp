#pragma once

// The document centre's only road to the server: each operation makes one call of a fresh client
// from the saved connection on the service's own three threads ("KavoDrellDocuments…") and
// reports by signals on the GUI thread: the started text when called, then either the result
// signal and the success text, or the failure text alone. The service keeps no data between calls.
//
// Of overlapping list loads only the newest one reports (its answer, its success or its failure):
// an older answer that arrives later would otherwise replace what the user asked for last.
//
// Downloads land in temp/documents/<id>/v<version>-<name> of the per-user folder; the folders
// there are the user's own (0700), and a symbolic link in their place is refused, so no other user
// of the machine reads an opened document.

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"
#include "studio/views/common/worker_service.hpp"

namespace kd::studio::views::documents {

class DocumentStudioService final : public common::WorkerService {
  Q_OBJECT
 public:
  static constexpr int THREADS = 3;

  explicit DocumentStudioService(QObject* parent = nullptr);

  // GET /v1/documents; no folder sends no folder_id at all, "" an empty one.
  void load(const std::string& query = {}, std::optional<std::string> folder_id = std::nullopt,
            bool favorites_only = false, bool include_archived = false);
  void load_templates();
  void load_pdf_templates();
  void create_from_pdf_template(const std::string& template_id, const kit::Json& payload);
  void create_folder(const std::string& name, const std::string& parent_id = {});
  void create_from_template(const std::string& template_id, const kit::Json& payload);
  void favorite(const std::string& document_id, bool favorite);
  // The file is opened on the worker thread; one that cannot be read fails the operation.
  void upload(const std::filesystem::path& path, const kit::Json& metadata);
  void add_version(const std::string& document_id, const std::filesystem::path& path);
  void update(const std::string& document_id, const kit::Json& metadata);
  // Moves the document to the server's restorable trash.
  void delete_document(const std::string& document_id);
  void submit_review(const std::string& document_id);
  void review(const std::string& document_id, bool approved, const std::string& note = {});
  // The record's latest version, or the listed entry of `version`; the answer names the file.
  void download(const kit::Json& record, std::optional<std::int64_t> version = std::nullopt);

  // Whether a change of the document (an update, a new version, a favourite, a review step or its
  // removal) was sent and its answer has not been delivered yet.
  bool changing(const std::string& document_id) const { return changing_.contains(document_id); }

  // Where a download of `record` goes (see above): the id is exactly one folder name and the file
  // name the last part of the version's `filename`, each shortened by kit::fit_file_name when the
  // file system would not take it.
  static std::filesystem::path download_destination(const kit::Json& record,
                                                    std::optional<std::int64_t> version);

 Q_SIGNALS:
  void documentsLoaded(const kd::kit::Json& answer);
  void templatesLoaded(const kd::kit::Json& answer);
  void pdfTemplatesLoaded(const kd::kit::Json& answer);
  void documentSaved(const kd::kit::Json& answer);
  void documentDeleted(const kd::kit::Json& answer);
  // {document_id, version (null when none was asked for), path}.
  void documentDownloaded(const kd::kit::Json& result);
  void operationStarted(const QString& text);
  void operationSucceeded(const QString& text);
  void operationFailed(const QString& text);

 private:
  // The steps every operation takes: nothing when closed, the started text, the call on the
  // pool, then `signal` with its answer and the success text, or the failure text. Only the
  // newest call of a `generation` counter reports.
  template <class Work>
  void submit(const QString& started, Work work,
              void (DocumentStudioService::*signal)(const kit::Json&), const QString& succeeded,
              const std::uint64_t* generation = nullptr);

  // submit() for a change of one document: counted as changing until its outcome is delivered.
  template <class Work>
  void change_of(const std::string& document_id, const QString& started, Work work,
                 void (DocumentStudioService::*signal)(const kit::Json&), const QString& succeeded);
  void settle(const std::string& document_id);

  std::uint64_t loads_ = 0;
  std::map<std::string, int> changing_;
};

}  // namespace kd::studio::views::documents
