#pragma once

// The encyclopedia page (key "encyclopedia"): the association's shared animal encyclopedia, which
// the server keeps as revisioned records. The species list on the left, the species editor on the
// right, and the editorial workflow: drafts, submission, the quality-gated publication (quality
// check, recorded approval, publication of exactly that revision), returning a revision for rework
// (the review decision first, the action after its answer), the recoverable trash, history,
// comparison and restore, the migration report, new species, and image uploads followed by one
// automatic save.
//
// All server work runs through the page's EncyclopediaStudioService; answers come back in any
// order and are matched by what they were asked for: every change, the workspace, the history and
// a comparison by the request number they went out with (and the species it named), quality
// checks and reviews by animal id and revision, images by slot and species. A failure names its
// request too, so it ends only what it was for.
//
// A record answer never takes away what the editor received meanwhile: what changed since the
// request was sent (typing, an image whose upload answered) stays on top of the answer's record
// and goes with the next save. One save per species is on its way at a time; a further one waits
// for the answer and then goes with the answer's revision; only that save's own failure drops it,
// and the failure box says so. While a save of a species is on its way the editor shows what was
// sent (also when it comes back to the species), and the workflow actions and the restore, which
// would go out with the revision before it, stay off. A workspace load sent before a change was
// answered is not shown but sent again. The automatic save after uploads runs for the species the
// uploads were for: before the editor shows another one, and when the page closes.

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/record_changes.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace kd::studio::views::encyclopedia {

class AnimalEditor;
class EncyclopediaStudioService;

class EncyclopediaDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  enum class HistoryMode { History, Compare, Restore };

  static constexpr int MEDIA_SAVE_DELAY_MS = 900;

  // Builds the page and its service; nothing is loaded before the first on_open.
  explicit EncyclopediaDashboard(QWidget* parent = nullptr);
  ~EncyclopediaDashboard() override;

  // Every navigation reloads the workspace.
  void on_open() override;
  bool has_apply_filter() const override { return true; }
  // "query" into the search field, "filters.animal_id" selects that species when it is listed.
  void apply_filter(const main_window::NavigationContext& context) override;
  bool has_refresh() const override { return true; }
  void refresh() override;
  // Runs a due automatic save first; afterwards the page shows nothing, and the service closes
  // once the saves still on their way have gone out.
  void shutdown() override;

  // Whether the session's capabilities (an object of flags, an object with an "all" list, or a
  // list; "*" grants everything) grant the feature ("encyclopedia_edit", also granted by
  // "encyclopedia.edit").
  static bool _capability_enabled(const kit::Json& capabilities, std::string_view feature);

  // Rebuilds the list sorted by German name and id, keeping `keep` (else the current row)
  // selected. The kept species is loaded into the editor again when `reload` is set or the editor
  // shows another one.
  void load_species(const std::optional<QString>& keep = std::nullopt, bool reload = true);

  // What a record answer keeps of the editor: `answer` with every change of `edited` against
  // `base` on top (objects member by member, anything else as a whole; a member the user removed
  // stays removed).
  static kit::Json keep_changes(const kit::Json& answer, const kit::Json& base,
                                const kit::Json& edited);

  void create_species();
  void delete_species();
  void show_history(HistoryMode mode);

  EncyclopediaStudioService& service() const { return *service_; }
  AnimalEditor* editor() const { return editor_; }
  QListWidget* species_list() const { return list_; }
  QLineEdit* search() const { return search_; }
  QLabel* connection_line() const { return connection_; }
  QTimer* media_save_timer() const { return media_timer_; }
  QPushButton* new_button() const { return new_; }
  QPushButton* history_button() const { return history_; }
  QPushButton* compare_button() const { return compare_; }
  QPushButton* restore_button() const { return restore_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* migration_button() const { return migration_; }
  QPushButton* sync_button() const { return sync_; }
  const std::map<std::string, kit::Json>& records() const { return records_; }
  bool offline() const { return offline_; }
  bool degraded() const { return degraded_; }

 private:
  struct PendingReview {
    std::string animal_id;
    std::int64_t revision = 0;
    QString reason;
    // The review decision's request (rejections).
    quint64 request = 0;
  };
  // A save on its way.
  struct Saving {
    quint64 request = 0;
    // A further save was asked for meanwhile; it goes with the answer's revision.
    bool again = false;
  };
  // What the editor held of a species it no longer shows while the species' save was on its way
  // (or after that save failed): its content and the content it started from.
  struct Left {
    kit::Json content;
    kit::Json base;
  };
  // A change on its way: the species it is for.
  struct Sent {
    std::string animal_id;
    common::RecordChanges::Ticket ticket = 0;
  };
  // The newest history or comparison asked for.
  struct Asked {
    quint64 request = 0;
    QString animal_id;
    HistoryMode mode = HistoryMode::History;
  };

  void build();
  void connect_service();
  void apply_permissions();
  // The buttons that wait while a change of their species is on its way.
  void apply_changing();
  // The animal id of the current row, or empty.
  QString current_id() const;
  void show_current(int row);
  // Loads a record into the editor; a record the editor cannot take clears it and says why.
  void show_in_editor(const kit::Json& record);
  // Before the editor's species goes: a due automatic save runs, and while a save of it is on its
  // way what the editor holds is kept.
  void leave_editor();
  // The animal, title image and gallery the editor would save now; null without a record.
  kit::Json editor_content() const;
  // Sends a save, or lets it wait while one of its species is on its way.
  void send_save(const kit::Json& payload);
  // A change of the species goes out: its request number.
  quint64 begin_change(const QString& animal_id);
  // The change of `request` was answered (`applied`) or failed: the species it was for, or
  // nothing when it is none of this page's changes.
  std::optional<std::string> end_change(quint64 request, bool applied);
  // A request whose answer is a record of the species: what the editor holds now is given.
  void note_request(const QString& animal_id);
  void finish_closing();
  void apply_search();

  void on_workspace(const kit::Json& payload, quint64 request);
  void on_record(const kit::Json& record, quint64 request);
  void on_deleted(const kit::Json& payload, quint64 request);
  void on_action(const QString& animal_id, const QString& action, qint64 revision,
                 const QString& reason);
  void on_quality(const kit::Json& payload);
  void on_review(const kit::Json& payload, quint64 request);
  void on_history(const kit::Json& payload, quint64 request);
  void on_compare(const kit::Json& payload, quint64 request);
  void on_migration_report(const kit::Json& payload);
  void on_uploaded(const kit::Json& payload);
  void on_preview(const kit::Json& payload);
  void on_media_save_due();
  void on_failure(const QString& operation, const QString& animal_id, quint64 request,
                  const QString& error);

  std::map<std::string, kit::Json> records_;
  kit::Json session_ = kit::Json::object();
  bool offline_ = true;
  bool degraded_ = false;
  std::optional<std::string> pending_new_;
  HistoryMode history_mode_ = HistoryMode::History;
  std::optional<PendingReview> pending_publication_;
  // Rejections whose review decision is on its way; each sends its action on its own answer.
  std::vector<PendingReview> pending_rejections_;
  // The species the uploads since the last automatic save were for.
  std::string media_save_for_;
  std::map<std::string, Saving> saving_;
  std::map<std::string, Left> left_;
  // The editor's content as last loaded, sent or given with a request.
  kit::Json clean_;
  quint64 next_request_ = 0;
  // The changes on their way by request, and what they mean for the loads.
  std::map<quint64, Sent> sent_;
  common::RecordChanges changes_;
  // The newest workspace load: only its answer is shown.
  quint64 load_request_ = 0;
  common::RecordChanges::Stamp load_stamp_ = 0;
  std::optional<Asked> history_asked_;
  std::optional<Asked> compare_asked_;
  // After shutdown: nothing is shown, and the service stays open only for these saves.
  bool closing_ = false;
  std::set<quint64> closing_saves_;

  QLabel* connection_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* history_ = nullptr;
  QPushButton* compare_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* migration_ = nullptr;
  QPushButton* sync_ = nullptr;
  AnimalEditor* editor_ = nullptr;
  QTimer* media_timer_ = nullptr;
  // Last: it goes first, with every answer still on its way.
  std::unique_ptr<EncyclopediaStudioService> service_;
};

}  // namespace kd::studio::views::encyclopedia
