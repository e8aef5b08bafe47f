#pragma once

// The association's document centre (key "documents"): a searchable table of the documents the
// server lets the user read, filtered by folder, favourites and archive, a detail pane with the
// selected document's metadata, roles and versions, and the actions on it (preview, new version,
// details and rights, favourite, archive, review and deletion to the server's trash). New
// documents come from the file dialog, the drop zone, a document template or an association PDF
// template. Every server call goes through the page's DocumentStudioService; the page's own role
// checks decide which actions it offers, and the server checks every call again.

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::documents {

class DocumentDropZone;
class DocumentStudioService;

class DocumentsDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  // The file-dialog filter of uploads and new versions.
  static const QString& DOCUMENT_FILTER();
  static constexpr int SEARCH_DELAY_MS = 350;

  // The actions on the selected document, in the order of their buttons.
  enum Action {
    Preview,
    NewVersion,
    Details,
    Favorite,
    Archive,
    Submit,
    Approve,
    SendBack,
    Delete,
  };

  explicit DocumentsDashboard(QWidget* parent = nullptr);
  ~DocumentsDashboard() override;

  // Reloads the list at every navigation to the page.
  void on_open() override { refresh(); }
  bool has_apply_filter() const override { return true; }
  // The context's filters.document_id becomes the document to select after the next list; its
  // query the search text. Then the list is reloaded at once.
  void apply_filter(const main_window::NavigationContext& context) override;
  bool has_refresh() const override { return true; }
  void refresh() override;
  void shutdown() override;

  // The label of a record's review status ("Freigegeben" without one).
  static QString review_label(const kit::Json& record);

  // The actions (each on the table's current document; without one they do nothing).
  void open_preview();
  void add_version();
  void edit_details();
  void toggle_favorite();
  void toggle_archive();
  void submit_review();
  void review(bool approved);
  void delete_document();
  void create_folder();
  void create_from_template();
  void create_pdf();
  void upload_documents();
  // One metadata dialog and one upload per regular file, in the given order.
  void upload_files(const QStringList& paths);

  // The parts tests reach.
  DocumentStudioService& service() const { return *service_; }
  QLabel* status_label() const { return status_; }
  QLineEdit* search_field() const { return search_; }
  QComboBox* folder_box() const { return folder_box_; }
  QCheckBox* favorites_check() const { return favorites_; }
  QCheckBox* archive_check() const { return archived_; }
  QPushButton* sync_button() const { return sync_; }
  DocumentDropZone* drop_zone() const { return drop_zone_; }
  common::RecordTable* table() const { return table_; }
  QLabel* detail_title() const { return detail_title_; }
  QLabel* detail_text() const { return detail_text_; }
  QLabel* version_text() const { return version_text_; }
  QPushButton* action_button(Action action) const { return actions_[action]; }
  QTimer* search_timer() const { return search_timer_; }
  const QString& pending_document_id() const { return pending_id_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  // The title's colour for the current theme.
  void restyle();
  void show_documents(const kit::Json& answer);
  void rebuild_folders(const kit::Json& folders);
  void show_selected();
  void enable_actions(const std::optional<kit::Json>& record);
  void choose_template(const kit::Json& answer);
  void choose_pdf_template(const kit::Json& answer);
  void open_downloaded(const kit::Json& result);
  void failed(const QString& error);
  // The current document, or nothing.
  std::optional<kit::Json> current() const;
  // The selected record when a form or a change may work on it: nothing while a change of it is
  // on its way or the reload after a change has not been shown yet (its data may be older).
  std::optional<kit::Json> changeable() const;
  bool may_change(const kit::Json& record) const;
  // A change went out: the selection's actions follow at once.
  void sent();

  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* folder_box_ = nullptr;
  QCheckBox* favorites_ = nullptr;
  QCheckBox* archived_ = nullptr;
  QPushButton* sync_ = nullptr;
  DocumentDropZone* drop_zone_ = nullptr;
  QSplitter* splitter_ = nullptr;
  common::RecordTable* table_ = nullptr;
  QLabel* detail_title_ = nullptr;
  QLabel* detail_text_ = nullptr;
  QLabel* version_text_ = nullptr;
  std::array<QPushButton*, 9> actions_{};
  QTimer* search_timer_ = nullptr;

  // The folder objects of the last list, for the metadata dialog.
  kit::Json folders_ = kit::Json::array();
  // The document to select once a list with documents arrives (a navigation's hint).
  QString pending_id_;
  // Last: it goes first, so no outcome reaches the page's widgets while they are taken apart.
  // A change was answered and the reload after it is not shown yet.
  bool awaiting_reload_ = false;
  std::unique_ptr<DocumentStudioService> service_;
};

}  // namespace kd::studio::views::documents
