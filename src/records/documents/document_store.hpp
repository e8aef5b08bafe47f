#pragma once

// The association's document store: one index of records with role rights, review state and
// versions, one file per version, plus folders, templates, the download log and whole-store
// backups under the same root.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.hpp"
#include "kit/errors.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::documents {

// A missing read, edit, approve, download or delete right.
class DocumentAccessError final : public kit::PermissionError {
 public:
  using kit::PermissionError::PermissionError;
};

// The role keys that document rights know; member and guest are not among them. Sorted, which is
// also the order of the permission matrix.
inline constexpr std::array<std::string_view, 6> DOCUMENT_ROLES = {
    "admin", "board", "moderator", "press", "secretary", "treasurer"};
inline constexpr std::array<std::string_view, 6> DEFAULT_READ_ROLES = DOCUMENT_ROLES;
inline constexpr std::array<std::string_view, 2> DEFAULT_EDIT_ROLES = {"admin", "secretary"};
inline constexpr std::array<std::string_view, 3> DEFAULT_APPROVE_ROLES = {"admin", "board",
                                                                          "secretary"};

inline constexpr std::array<std::string_view, 20> ALLOWED_SUFFIXES = {
    ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods",  ".rtf",
    ".txt", ".md",  ".csv",  ".jpg", ".jpeg", ".png", ".gif",  ".bmp", ".webp", ".svg"};

inline constexpr std::size_t MAX_DOCUMENT_BYTES = 104'857'600;

// The optional parts of a new document. Empty role lists take the defaults.
struct CreateOptions {
  std::string title;
  std::string category;
  std::vector<std::string> tags;
  std::vector<std::string> read_roles;
  std::vector<std::string> edit_roles;
  std::vector<std::string> approve_roles;
  std::vector<std::string> download_roles;
  kit::Json permissions = kit::Json::object();
  std::string folder_id;
  kit::Json links = kit::Json::object();
  kit::Json retention = kit::Json::object();
  std::string expires_at;
};

struct ListOptions {
  std::string user_id;
  // nullopt: every folder; the empty text: only documents without a folder.
  std::optional<std::string> folder_id;
  bool favorites_only = false;
  bool include_archived = false;
};

// Where a version's file lies, and a copy of its version entry.
struct ContentLocation {
  std::filesystem::path path;
  kit::Json version;
};

class DocumentStore final {
 public:
  // Sets the paths only; nothing is created before the first write.
  explicit DocumentStore(std::filesystem::path root, const kit::Clock& clock = kit::system_clock(),
                         kit::FileSystem& file_system = kit::real_file_system());

  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Records, rights and files.
  kit::Json create(std::string_view filename, std::string_view content, std::string_view actor,
                   const CreateOptions& options = {});
  kit::Json get(std::string_view document_id, const std::vector<std::string>& roles,
                std::string_view user_id = "", std::string_view action = "read");
  std::vector<kit::Json> list(const std::vector<std::string>& roles, std::string_view search = "",
                              const ListOptions& options = {});
  ContentLocation content_path(std::string_view document_id, const std::vector<std::string>& roles,
                               std::optional<std::int64_t> version = std::nullopt,
                               std::string_view user_id = "");
  kit::Json add_version(std::string_view document_id, std::string_view filename,
                        std::string_view content, std::string_view actor,
                        const std::vector<std::string>& roles, std::string_view user_id = "");
  kit::Json set_favorite(std::string_view document_id, std::string_view user_id, bool favorite,
                         const std::vector<std::string>& roles);
  static bool can_edit(const kit::Json& record, const std::vector<std::string>& roles,
                       std::string_view user_id = "");
  // True when the roles hold admin or one of the allowed roles.
  static bool _has_role(const std::vector<std::string>& roles,
                        const std::vector<std::string>& allowed);

  // Metadata, review and trash.
  kit::Json update(std::string_view document_id, const kit::Json& changes, std::string_view actor,
                   const std::vector<std::string>& roles, std::string_view user_id = "");
  kit::Json submit(std::string_view document_id, std::string_view actor,
                   const std::vector<std::string>& roles, std::string_view user_id = "");
  kit::Json review(std::string_view document_id, std::string_view actor,
                   const std::vector<std::string>& roles, std::string_view user_id, bool approved,
                   std::string_view note = "");
  kit::Json delete_document(std::string_view document_id, std::string_view actor,
                            const std::vector<std::string>& roles, std::string_view user_id = "");
  kit::Json permission_matrix(std::string_view document_id);

  // Folders, templates, download log, backup.
  std::vector<kit::Json> list_folders();
  kit::Json create_folder(std::string_view name, std::string_view actor,
                          std::string_view parent_id = "");
  static std::vector<kit::Json> default_templates();
  std::vector<kit::Json> list_templates();
  kit::Json create_template(const kit::Json& data, std::string_view actor);
  kit::Json instantiate_template(std::string_view template_id, std::string_view actor,
                                 std::string_view title = "",
                                 const std::vector<std::string>& read_roles = {},
                                 const std::vector<std::string>& edit_roles = {},
                                 std::string_view folder_id = "");
  // `version` must read as a whole number (an integer, or a text of one).
  kit::Json record_download(std::string_view document_id, const kit::Json& version,
                            std::string_view actor_id, std::string_view actor_name,
                            std::string_view result = "completed");
  std::vector<kit::Json> download_history(std::string_view document_id = "");
  std::filesystem::path backup_to(const std::filesystem::path& destination);
  void restore_from(const std::filesystem::path& source);

 private:
  struct Index {
    kit::Json top;  // the whole file, kept for keys this store does not know
    kit::Json documents;
  };

  Index read_index_locked();
  void write_index_locked(Index& index);
  kit::Json& record_or_throw(Index& index, std::string_view document_id);
  kit::Json get_locked(std::string_view document_id, const std::vector<std::string>& roles,
                       std::string_view user_id, std::string_view action);
  void write_version_file(std::string_view document_id, std::string_view stored_name,
                          std::string_view content);
  kit::Json read_side_file_locked(const std::filesystem::path& file, std::string_view member);
  void write_side_file_locked(const std::filesystem::path& file, const kit::Json& document);
  std::vector<kit::Json> list_templates_locked();

  std::filesystem::path root_;
  std::filesystem::path index_path_;
  std::filesystem::path files_dir_;
  std::filesystem::path trash_dir_;
  std::filesystem::path folders_path_;
  std::filesystem::path templates_path_;
  std::filesystem::path download_log_path_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  std::mutex mutex_;
};

}  // namespace kd::records::documents
