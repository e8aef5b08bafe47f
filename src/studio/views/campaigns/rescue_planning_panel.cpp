/*
 * Shows rescue missions in a list beside a rich-text detail and sends changes along two routes.
 * Loads and the status, timeline and checklist changes share one sync service, while new missions
 * and costs go directly to the client through change. show_loaded stores missions_ and offline_,
 * which the selection, the actions and the button conditions read afterwards. A successful mutate
 * ends in refresh, so the view shows the result of a load and not a local edit. The panel can be
 * destroyed while a message box is open, so code that goes on after one checks a QPointer first.
 */
#include "studio/views/campaigns/rescue_planning_panel.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/money.hpp"
#include "link/rescue_sync.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/campaigns/rescue_mission_dialog.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

const QString kMissionTitle = QStringLiteral("Rettungseinsatz");
const QString kCostTitle = QStringLiteral("Einsatzkosten");
const QString kDash = QStringLiteral("—");

// The state label's colours read on the dark and the light themes alike.
const QString kOfflineStyle = QStringLiteral("color: #e67e22; font-weight: bold;");
const QString kOnlineStyle = QStringLiteral("color: #27ae60; font-weight: bold;");

// A missing revision or one that is not an integer, such as the string "7", gives nullopt, and
// mutate then passes the change on without a revision.
std::optional<std::int64_t> revision_of(const Json& mission) {
  const Json& revision = member(mission, "revision");
  if (revision.is_number_integer()) return revision.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

// Held by shared_ptr in the panel and in each work callable, so a callable that is still pending
// keeps the service alive after the panel has gone.
class RescuePlanningPanel::Sync final {
 public:
  // The client counts only on the first call; later calls return the service built then. The lock
  // covers this creation, so two callers cannot build two services, but it is released before load
  // or mutate runs on the result. The reference stays valid only while the Sync lives, which is
  // why callers hold the shared_ptr.
  link::RescueSyncService& over(const PanelWork::Owner& client) {
    std::lock_guard lock(mutex_);
    if (!service_) service_ = std::make_unique<link::RescueSyncService>(client);
    return *service_;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<link::RescueSyncService> service_;
};

// Built on first use and kept, so the returned reference stays valid for the rest of the program.
// change_status offers these entries and sends the chosen one unchanged.
const QStringList& RescuePlanningPanel::STATUSES() {
  static const QStringList statuses = {
      QStringLiteral("draft"),    QStringLiteral("alerted"),   QStringLiteral("assembling"),
      QStringLiteral("en_route"), QStringLiteral("on_site"),   QStringLiteral("transporting"),
      QStringLiteral("handover"), QStringLiteral("completed"), QStringLiteral("cancelled")};
  return statuses;
}

RescuePlanningPanel::RescuePlanningPanel(QWidget* parent)
    : CampaignPanel(QStringLiteral("Rettungseinsätze"), parent), sync_(std::make_shared<Sync>()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  state_ = common::plain_label(QStringLiteral("Einsatzplanung wird geladen …"), this);
  create_button_ = new QPushButton(QStringLiteral("＋ Rettungseinsatz"), this);
  sync_button_ = new QPushButton(QStringLiteral("↻ Synchronisieren"), this);
  column->addLayout(header_row(state_, {create_button_, sync_button_}));

  mission_view_ = detail_view(this);
  status_button_ = new QPushButton(QStringLiteral("Status"), this);
  timeline_button_ = new QPushButton(QStringLiteral("Zeitleiste"), this);
  checklist_button_ = new QPushButton(QStringLiteral("Checkliste"), this);
  cost_button_ = new QPushButton(QStringLiteral("Kosten"), this);
  mission_list_ = record_list(this);
  column->addWidget(list_beside_detail(mission_list_,
                                       detail_above_buttons(mission_view_,
                                                            {status_button_, timeline_button_,
                                                             checklist_button_, cost_button_},
                                                            this),
                                       this),
                    1);

  // The row number in the signal is ignored and the record is looked up through selected_mission.
  // Without one the detail is emptied, so no old mission stays on view.
  connect(mission_list_, &QListWidget::currentRowChanged, this, [this] {
    const std::optional<Json> mission = selected_mission();
    mission_view_->setHtml(mission ? mission_detail(*mission) : QString());
  });
  connect(create_button_, &QPushButton::clicked, this, &RescuePlanningPanel::create_mission);
  connect(sync_button_, &QPushButton::clicked, this, &RescuePlanningPanel::refresh);
  connect(status_button_, &QPushButton::clicked, this, &RescuePlanningPanel::change_status);
  connect(timeline_button_, &QPushButton::clicked, this, &RescuePlanningPanel::add_timeline_entry);
  connect(checklist_button_, &QPushButton::clicked, this,
          &RescuePlanningPanel::toggle_checklist_point);
  connect(cost_button_, &QPushButton::clicked, this, &RescuePlanningPanel::add_cost);

  // Creating a mission and adding a cost bypass the sync service and so also need the last load to
  // have been online. The status button needs only its permission, because that change can be
  // queued. The conditions are callables and not values, so they read offline_ as it is when they
  // are evaluated.
  add_button(create_button_, [this] { return allowed("rescue.manage") && !offline_; });
  add_button(sync_button_);
  add_button(status_button_, [] { return allowed("rescue.manage"); });
  add_button(timeline_button_);
  add_button(checklist_button_);
  add_button(cost_button_, [this] { return allowed("rescue.private") && !offline_; });
}

// Captures the shared Sync and not the panel, and uses the same service as mutate, so loads and
// queued changes meet in one place.
PanelWork RescuePlanningPanel::load_work() const {
  return [sync = sync_](const PanelWork::Owner& client) { return sync->over(client).load(); };
}

// Stores the state and sets the label, then reports conflicts, then fills the list. The list comes
// last because selecting its first row renders the detail from missions_.
void RescuePlanningPanel::show_loaded(const Json& workspace) {
  missions_ = records_of(workspace, "missions");
  offline_ = is_true(member(workspace, "offline"));
  if (offline_) {
    // The two states count different things: pending_mutations at the top level when offline,
    // summary.active when online. An offline answer with pending_mutations 2 reads "2 Änderung(en)
    // warten auf Synchronisierung".
    state_->setText(QStringLiteral("🟠 Offline-Arbeitsansicht · %1 Änderung(en) warten auf "
                                   "Synchronisierung")
                        .arg(count_of(workspace, "pending_mutations")));
    state_->setStyleSheet(kOfflineStyle);
  } else {
    state_->setText(QStringLiteral("🟢 %1 aktive Einsätze · synchronisiert")
                        .arg(count_of(member(workspace, "summary"), "active")));
    state_->setStyleSheet(kOnlineStyle);
  }
  // Puts the flag on the label as a dynamic property, so the state can be read without parsing the
  // translated text.
  state_->setProperty("offline", offline_);
  const Json& conflicts = member(workspace, "sync_conflicts");
  // A missing, null or empty conflict list opens no box.
  if (conflicts.is_array() && !conflicts.empty()) {
    // A QPointer turns null when its object is destroyed, while this would keep the old address.
    // The lines after the box use missions_ and widgets of the panel.
    const QPointer<RescuePlanningPanel> alive(this);
    warn(QStringLiteral("Synchronisierungskonflikt"),
         QStringLiteral("Mindestens eine Offline-Änderung kollidiert mit einem neueren "
                        "Serverstand. Der Serverstand wurde geladen; bitte die Änderung fachlich "
                        "erneut prüfen."));
    // The panel may have gone with the box.
    if (!alive) return;
  }
  QStringList lines;
  for (const Json& mission : missions_) {
    lines.append(list_line(mission, {"rescue_number", "title", "status"}));
  }
  set_lines(mission_list_, lines);
  // Each load selects the first mission, and the row change then fills the detail. With no
  // missions the view stays empty; an earlier selection is not restored.
  mission_view_->clear();
  if (!missions_.empty()) mission_list_->setCurrentRow(0);
}

// Returns a copy, so an action keeps working on the mission it started with even if a load
// replaces missions_ while a dialog is open.
std::optional<Json> RescuePlanningPanel::selected_mission() const {
  return current_record(mission_list_, missions_);
}

// Builds the HTML piece by piece. Server text has to pass through rich_lines before it enters the
// markup, and values that share a template are filled in by one arg call, so a percent marker
// inside one is not replaced by the next.
QString RescuePlanningPanel::mission_detail(const Json& mission) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(rich_lines(mission, "title"));
  html += QStringLiteral("<p><b>%1</b> · %2 · %3</p>")
              .arg(rich_lines(mission, "rescue_number"), rich_lines(mission, "status"),
                   rich_lines(mission, "urgency"));
  html += QStringLiteral("<p>%1</p>").arg(rich_lines(mission, "summary"));
  QString meeting = field_text(member(mission, "meeting_point"), "summary");
  if (meeting.isEmpty()) meeting = kDash;
  QString location = field_text(member(mission, "sensitive_location"), "summary");
  // Three cases: a known place is shown, an empty one with sensitive_location_redacted set reads
  // "geschützt", and an empty one without that flag shows a dash. The reader can so tell a
  // withheld place from one that was not given.
  if (location.isEmpty()) {
    location = is_true(member(mission, "sensitive_location_redacted")) ? QStringLiteral("geschützt")
                                                                       : kDash;
  }
  html += QStringLiteral("<p><b>Treffpunkt:</b> %1<br><b>Vertraulicher Fundort:</b> %2</p>")
              .arg(rich_lines(meeting), rich_lines(location));
  html += QStringLiteral("<h3>Checkliste</h3>");
  const std::vector<Json> checklist = records_of(mission, "checklist");
  if (checklist.empty()) {
    html += QStringLiteral("<p>Keine Punkte</p>");
  } else {
    html += QStringLiteral("<ul>");
    for (const Json& point : checklist) {
      html += QStringLiteral("<li>%1 %2</li>")
                  .arg(is_true(member(point, "done")) ? QStringLiteral("✅") : QStringLiteral("⬜"),
                       rich_lines(point, "title"));
    }
    html += QStringLiteral("</ul>");
  }
  html += QStringLiteral("<h3>Zeitleiste</h3>");
  const std::vector<Json> timeline = records_of(mission, "timeline");
  if (timeline.empty()) {
    html += QStringLiteral("<p>Noch keine Einträge</p>");
  } else {
    html += QStringLiteral("<ul>");
    // Runs from the back, so entries stored as a, b, c are listed as c, b, a.
    for (auto entry = timeline.rbegin(); entry != timeline.rend(); ++entry) {
      // An entry without detail text shows its action instead, so the line is not left blank after
      // the colon.
      QString text = field_text(*entry, "detail");
      if (text.isEmpty()) text = field_text(*entry, "action");
      html += QStringLiteral("<li><b>%1</b> · %2: %3</li>")
                  .arg(rich_lines(*entry, "at"), rich_lines(*entry, "actor"), rich_lines(text));
    }
    html += QStringLiteral("</ul>");
  }
  return html;
}

// Id and revision come from the record the user was looking at, not from a newer load, so the
// change carries the state it was based on. The kinds used here are "update", "timeline" and
// "checklist".
void RescuePlanningPanel::mutate(const Json& mission, const std::string& kind,
                                 const Json& payload) {
  const std::string mission_id = field_text(mission, "id").toStdString();
  const std::optional<std::int64_t> revision = revision_of(mission);
  call(
      kMissionTitle,
      [sync = sync_, kind, mission_id, payload, revision](const PanelWork::Owner& client) {
        return sync->over(client).mutate(kind, mission_id, payload, revision);
      },
      [this](const Json& answer) {
        // A queued answer means the change is stored locally and has not reached the server yet,
        // so the user is told before the reload. Any other answer goes straight to refresh.
        if (is_true(member(answer, "queued"))) {
          const QPointer<RescuePlanningPanel> alive(this);
          dialogs::MessageBoxes::information(
              this, QStringLiteral("Offline gespeichert"),
              QStringLiteral("Die Änderung wurde im benutzergetrennten lokalen Cache vorgemerkt "
                             "und beim nächsten Onlinekontakt synchronisiert. Exakte Fundorte "
                             "werden nicht lokal gespeichert."));
          // The panel may have gone with the box.
          if (!alive) return;
        }
        refresh();
      });
}

// Uses change and the client directly, so a new mission is not queued. A cancelled form sends
// nothing.
void RescuePlanningPanel::create_mission() {
  const std::optional<Json> answer = common::ask_form<RescueMissionDialog>(this);
  if (!answer) return;
  const Json payload = *answer;
  change(kMissionTitle, [payload](link::RemoteControlClient& client) {
    return client.create_rescue_mission(payload);
  });
}

void RescuePlanningPanel::change_status() {
  // The mission is taken before the choice opens, and its current status is passed along as the
  // starting key.
  const std::optional<Json> mission = selected_mission();
  if (!mission) return;
  const std::optional<QString> status =
      choose_key(QStringLiteral("Einsatzstatus"), QStringLiteral("Neuer Status"), STATUSES(),
                 field_text(*mission, "status"));
  if (!status) return;
  mutate(*mission, "update", Json{{"status", status->toStdString()}});
}

// Blank text is refused, but other text is sent untrimmed. The author and time are not part of the
// payload.
void RescuePlanningPanel::add_timeline_entry() {
  const std::optional<Json> mission = selected_mission();
  const std::optional<QString> text = dialogs::Prompts::get_multiline_text(
      this, QStringLiteral("Zeitleiste"), QStringLiteral("Beobachtung, Übergabe oder Rückmeldung"));
  if (!mission || !text || text->trimmed().isEmpty()) return;
  mutate(*mission, "timeline", Json{{"detail", text->toStdString()}});
}

void RescuePlanningPanel::toggle_checklist_point() {
  const std::optional<Json> mission = selected_mission();
  if (!mission) return;
  const std::vector<Json> checklist = records_of(*mission, "checklist");
  if (checklist.empty()) return;
  // Entries keep the order of the checklist, so the chosen index leads back to the point. An open
  // point "Box" is offered as "○ Box" and a finished one as "✓ Box".
  QStringList entries;
  for (const Json& point : checklist) {
    entries.append((is_true(member(point, "done")) ? QStringLiteral("✓ ") : QStringLiteral("○ ")) +
                   field_text(point, "title"));
  }
  const std::optional<int> chosen = dialogs::Prompts::get_item(
      this, QStringLiteral("Checkliste"), QStringLiteral("Punkt umschalten"), entries, 0);
  // By position: points of one title stay apart.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(checklist.size())) return;
  const Json& point = checklist[static_cast<std::size_t>(*chosen)];
  // Sends the wanted state and not a flip command: a point loaded with done false goes out with
  // done true, so applying the same change twice gives the same result. The id is passed on as
  // JSON and keeps its type.
  mutate(*mission, "checklist",
         Json{{"checklist_id", member(point, "id")}, {"done", !is_true(member(point, "done"))}});
}

// The mission id is taken before the prompts open. Cancel at either prompt or a blank description
// ends the action without a request.
void RescuePlanningPanel::add_cost() {
  const std::optional<Json> mission = selected_mission();
  if (!mission) return;
  const std::string mission_id = field_text(*mission, "id").toStdString();
  const std::optional<QString> description =
      dialogs::Prompts::get_text(this, kCostTitle, QStringLiteral("Beschreibung"));
  if (!description || description->trimmed().isEmpty()) return;
  // Typed as people write money; up to 999.999,00 €, refused beyond it, never cut.
  const std::optional<std::int64_t> amount = common::ask_amount(
      this, kCostTitle, QStringLiteral("Betrag in EUR"), kit::MoneyRange{0, 99'999'900});
  if (!amount) return;
  // The amount travels as whole cents, so 12,50 € is sent as 1250 and no rounding of fractions can
  // creep in.
  const Json cost{{"description", description->toStdString()}, {"amount_cents", *amount}};
  change(kCostTitle, [mission_id, cost](link::RemoteControlClient& client) {
    return client.add_rescue_cost(mission_id, cost);
  });
}

}  // namespace kd::studio::views::campaigns
