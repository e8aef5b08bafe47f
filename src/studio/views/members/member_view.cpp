/*
 * Shows the member directory as counts and a searchable list of cards, and runs the actions the
 * cards ask for. load_members() fills the controller, render() sets the counts and rebuilds the
 * search texts, filter_members() picks the matching rows and show_cards() builds or shows their
 * cards in batches. Rows are known by their index in controller_.members(), which search_texts_,
 * matches_ and card_rows_ share until the next load. Actions go through act() or change(): a local
 * session runs them at once on the GUI thread, a server session hands a copy of the controller to
 * flow_.
 */
#include "studio/views/members/member_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/session/session_manager.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/members/member_card.hpp"
#include "studio/views/members/member_editor.hpp"
#include "studio/widgets/controls/kd_button.hpp"
#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"
#include "studio/widgets/kd_search_bar.hpp"
#include "studio/widgets/kd_stat_card.hpp"

namespace kd::studio::views::members {

namespace {

using common::qtext;
using kit::Json;
using widgets::dialogs::KDConfirmDialog;

const QString kListTitle = QStringLiteral("Mitglieder");
// The record a new member's creation is named for: it changes no card.
const QString kNewMember = QStringLiteral("new:member");
const QString kListLead =
    QStringLiteral("Die zentrale Mitgliederliste konnte nicht geladen werden:");
// As the roles page says it.
const QString kRolesLead = QStringLiteral("Die Rollen konnten nicht geladen werden:");

// A missing key or a value that is no object gives a shared null, so nested lookups such as
// membership and then status need no checks between them.
const Json& member_of(const Json& value, std::string_view key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

QString text_of(const Json& value) { return qtext(id_text(value)); }

// The choices of a status change, in the order offered.
struct StatusChoice {
  const char* key;
  const char* label;
};
// The position counts: change_membership() offers the labels in this order and uses the chosen
// index to read this table again.
constexpr StatusChoice kStatusChoices[] = {{"active", "Aktiv"},
                                           {"inactive", "Inaktiv"},
                                           {"resigned", "Ausgetreten"},
                                           {"application", "Antrag"},
                                           {"rejected", "Abgelehnt"}};

// The history as the information box lists it: newest first, blank lines between the entries.
QString history_text(std::vector<Json> entries) {
  // Compares the times as text, which puts the newest first as long as they share one format that
  // sorts by time. Entries with equal times keep the answer's order, and one without a time goes
  // last.
  std::stable_sort(entries.begin(), entries.end(), [](const Json& left, const Json& right) {
    return id_text(member_of(left, "at")) > id_text(member_of(right, "at"));
  });
  QStringList blocks;
  for (const Json& entry : entries) {
    // An entry without actor and action reads "System" after the time and "-" on the next line; a
    // missing detail adds no line.
    QString actor = text_of(member_of(entry, "actor"));
    if (actor.isEmpty()) actor = QStringLiteral("System");
    QString action = text_of(member_of(entry, "action"));
    if (action.isEmpty()) action = QStringLiteral("-");
    QString block = common::date_time_text(member_of(entry, "at")) + QStringLiteral(" · ") + actor +
                    QLatin1Char('\n') + action;
    const QString detail = text_of(member_of(entry, "detail"));
    if (!detail.isEmpty()) block += QLatin1Char('\n') + detail;
    blocks.append(block);
  }
  return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

MemberView::MemberView(QWidget* parent) : StudioPage(parent), flow_(this, kListTitle) {
  build();
  flow_.set_reload([this] { load_members(); });
  // A card whose member changes offers nothing until the reload after the answer shows it anew.
  flow_.set_on_changing([this] {
    for (KDMemberCard* card : cards_) enable_actions(card);
  });
}

// The destructor's body runs before the members are destroyed, so flow_ is shut down while the
// controller and the card lists its callbacks use still exist.
MemberView::~MemberView() { flow_.shutdown(); }

void MemberView::build() {
  setObjectName(QStringLiteral("membersPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("👥 Mitglieder"), this);
  // The theme gives the colour, so the title stays readable on a light theme.
  title->setObjectName(QStringLiteral("PageTitleBlue"));
  title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));
  header->addWidget(title);
  header->addStretch();
  new_button_ = new widgets::controls::KDPrimaryButton(QStringLiteral("➕ Neues Mitglied"), this);
  connect(new_button_, &QPushButton::clicked, this, &MemberView::new_member);
  header->addWidget(new_button_);
  column->addLayout(header);

  auto* subtitle = new QLabel(QStringLiteral("Verwaltet alle Mitglieder eures Vereins."), this);
  subtitle->setStyleSheet(QStringLiteral("color: #9AA4AE;"));
  column->addWidget(subtitle);

  auto* stats = new QHBoxLayout();
  stats->setSpacing(14);
  total_ = new widgets::KDStatCard(0, QStringLiteral("Mitglieder"), this);
  active_ = new widgets::KDStatCard(0, QStringLiteral("Aktiv"), this);
  pending_ = new widgets::KDStatCard(0, QStringLiteral("Freigabe offen"), this);
  board_ = new widgets::KDStatCard(0, QStringLiteral("Vorstand"), this);
  for (widgets::KDStatCard* card : {total_, active_, pending_, board_}) {
    card->setMinimumHeight(96);
    stats->addWidget(card);
  }
  column->addLayout(stats);

  search_ = new widgets::KDSearchBar(this);
  connect(search_, &widgets::KDSearchBar::text_changed, this, &MemberView::filter_members);
  column->addWidget(search_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  content_ = new QWidget(scroll_);
  content_->setObjectName(QStringLiteral("memberList"));
  // The cards' style sheet is set once on their common parent and reaches every card through it.
  content_->setStyleSheet(QStringLiteral("QWidget#memberList { background: transparent; }") +
                          KDMemberCard::style_sheet());
  card_column_ = new QVBoxLayout(content_);
  card_column_->setContentsMargins(0, 0, 8, 0);
  card_column_->setSpacing(14);
  // The stretch stays the last item and keeps a short list at the top. Cards are inserted before
  // it, so a card's place in the layout equals its index in cards_.
  card_column_->addStretch();
  scroll_->setWidget(content_);
  column->addWidget(scroll_, 1);
  // Near the end of the list the next cards are built.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // Starts one page before the end: with a maximum of 3000 and a page step of 600, the next
    // batch comes from 2400 on.
    if (value >= bar->maximum() - bar->pageStep()) show_more();
  });
}

// Gives nullptr for an unknown key, so callers with a key of their own must test the result.
widgets::KDStatCard* MemberView::stat(const char* key) const {
  const std::string name(key);
  if (name == "total") return total_;
  if (name == "active") return active_;
  if (name == "pending") return pending_;
  if (name == "board") return board_;
  return nullptr;
}

// isHidden() tells the card's own state; isVisible() would also be false for every card while the
// page itself is not on screen.
std::vector<KDMemberCard*> MemberView::visible_cards() const {
  std::vector<KDMemberCard*> visible;
  for (KDMemberCard* card : cards_) {
    if (!card->isHidden()) visible.push_back(card);
  }
  return visible;
}

QString MemberView::name_of(const MemberRow& row) const {
  return text_of(member_of(row, "display_name"));
}

// Runs an operation that only reads and hands its result to `after`. In a server session `op` runs
// later and on a copy of the controller, so it must capture by value whatever it needs.
template <class Op, class After>
void MemberView::act(const QString& title, const QString& lead, Op op, After after) {
  const common::FailureBox failure{title, lead};
  if (!controller_.remote()) {
    using Result = std::invoke_result_t<Op&, MemberController&>;
    std::optional<Result> result;
    try {
      result = op(controller_);
    } catch (...) {
      flow_.warn(link::error_text(), failure);
      return;
    }
    // Called outside the try block, so an exception from `after` is not reported as a failure of
    // the operation.
    after(*result);
    return;
  }
  // The controller builds its own client on the worker.
  flow_.call([controller = controller_, op]() mutable { return op(controller); }, std::move(after),
             failure);
}

// Runs an operation that changes a member and returns whether it did. `reload_always` counts in a
// local session, where false reloads only after a real change; a server session leaves the reload
// to flow_. `record` in turn is used only in a server session, where it names the change in
// flight.
template <class Op>
void MemberView::change(const QString& record, const QString& title, const QString& lead,
                        bool reload_always, Op op) {
  const common::FailureBox failure{title, lead};
  if (!controller_.remote()) {
    bool changed = false;
    try {
      changed = op(controller_);
    } catch (...) {
      flow_.warn(link::error_text(), failure);
      return;
    }
    if (changed || reload_always) load_members();
    return;
  }
  // Named for its record: the member's card stays off until the reload after the answer shows.
  flow_.change_of(
      record, [controller = controller_, op]() mutable { return op(controller); }, nullptr,
      failure);
}

// The one key for a member's changes: change() files them under it, and may_open() and
// enable_actions() look them up by it, so all three must read the same text.
QString MemberView::key_of(const MemberRow& row) { return text_of(member_of(row, "id")); }

bool MemberView::may_open(const MemberRow& row) const { return flow_.may_open(key_of(row)); }

void MemberView::enable_actions(KDMemberCard* card) const {
  // A card is built from a shown answer (while it is shown, too): only its member's change counts.
  const bool open = !flow_.changing(key_of(card->member()));
  for (QPushButton* button : card->buttons()) button->setEnabled(open);
}

void MemberView::on_open() { load_members(); }

void MemberView::load_members() {
  const common::FailureBox failure{kListTitle, kListLead};
  // Asks the session and not controller_.remote(), which still tells the source of the last load.
  // After a switch of session the old answer would put the load on the wrong thread.
  if (core::SessionManager::source() != "remote") {
    // render() is inside the try because the local board count reads the database too.
    // mark_shown() comes last, so it is not reached when the load or the display fails.
    try {
      controller_.load();
      render();
      flow_.mark_shown();
    } catch (...) {
      flow_.warn(link::error_text(), failure);
    }
    return;
  }
  // The worker loads into its own copy, and the GUI thread takes the result over in adopt(). Until
  // then the shown rows stay as they are, and after a failure controller_ still has the previous
  // load.
  flow_.load(
      [controller = controller_]() mutable {
        controller.load();
        return controller;
      },
      [this](const MemberController& loaded) {
        controller_.adopt(loaded);
        render();
      },
      failure);
}

void MemberView::render() {
  // The counts first: a local board count that fails leaves the cards as they were.
  const std::int64_t total = controller_.total_members();
  const std::int64_t active = controller_.active_members();
  const std::int64_t pending = controller_.pending_members();
  const std::int64_t board = controller_.board_members();
  total_->set_value(QVariant::fromValue(total));
  active_->set_value(QVariant::fromValue(active));
  pending_->set_value(QVariant::fromValue(pending));
  board_->set_value(QVariant::fromValue(board));
  // The order matters: reset_cards() makes the search texts for the new rows, and filter_members()
  // then replaces matches_, whose indexes still belong to the old rows. Passing the current search
  // text keeps the search across a reload.
  reset_cards();
  filter_members(search_->text());
}

void MemberView::reset_cards() {
  // Old cards go later: one of them may be handling the click that led here.
  for (KDMemberCard* card : cards_) {
    // deleteLater() frees the card only once control is back in the event loop. Until then it must
    // be out of the layout, where it would shift the places of the new cards, and out of sight.
    card_column_->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  // Both lists are emptied together, since a card and its row index share one position.
  cards_.clear();
  card_rows_.clear();
  const std::vector<MemberRow>& rows = controller_.members();
  search_texts_.clear();
  search_texts_.reserve(rows.size());
  for (const MemberRow& row : rows) {
    const Json& status = member_of(member_of(row, "membership"), "status");
    // One entry per row, at the row's own index. Names and address are lowered once here so that
    // typing does not have to do it; the status stays as it is because it is compared exactly, and
    // has_status tells a missing one apart.
    search_texts_.push_back({text_of(member_of(row, "display_name")).toLower(),
                             text_of(member_of(row, "username")).toLower(),
                             text_of(member_of(row, "email")).toLower(), text_of(status),
                             !status.is_null()});
  }
}

// Returns the row's card and builds it on first use. card_rows_ is kept ascending, so the search
// also gives the place for a new card: with {0, 3, 7} and row 5 it is index 2, which makes {0, 3,
// 5, 7}.
KDMemberCard* MemberView::card_for(std::size_t row) {
  const auto place = std::lower_bound(card_rows_.begin(), card_rows_.end(), row);
  const auto index = static_cast<std::size_t>(place - card_rows_.begin());
  if (place != card_rows_.end() && *place == row) return cards_[index];
  auto* card = new KDMemberCard(controller_.members()[row], content_);
  // The handlers take the row by value. A reload while one of their dialogs is open may delete the
  // card, and a reference into it would then dangle.
  connect(card, &KDMemberCard::edit_requested, this,
          [this](const Json& member) { edit_member(member); });
  connect(card, &KDMemberCard::history_requested, this,
          [this](const Json& member) { show_history(member); });
  connect(card, &KDMemberCard::delete_requested, this,
          [this](const Json& member) { delete_member(member); });
  connect(card, &KDMemberCard::approve_requested, this,
          [this](const Json& member) { approve_member(member); });
  connect(card, &KDMemberCard::reject_requested, this,
          [this](const Json& member) { reject_member(member); });
  connect(card, &KDMemberCard::membership_requested, this,
          [this](const Json& member) { change_membership(member); });
  // A card can be built while its member's change is still on its way, so it has to start with the
  // buttons in the right state.
  enable_actions(card);
  card_column_->insertWidget(static_cast<int>(index), card);
  // `place` is still valid because nothing has touched card_rows_ since the search. Both inserts
  // use the same position and must stay together.
  card_rows_.insert(place, row);
  cards_.insert(cards_.begin() + static_cast<std::ptrdiff_t>(index), card);
  return card;
}

void MemberView::show_cards() {
  // Showing a card lays out its column at once, unless the column's layout is off: it is, while
  // the cards change, and lays them all out in one pass afterwards.
  card_column_->setEnabled(false);
  // Marks the rows to show by row index, not by card. With limit_ 2 and matches_ {1, 4, 6}, rows 1
  // and 4 are marked; row 6 waits for show_more(), and a card built for it earlier is hidden.
  std::vector<bool> wanted(search_texts_.size(), false);
  const std::size_t count = std::min(limit_, matches_.size());
  for (std::size_t index = 0; index < count; ++index) {
    wanted[matches_[index]] = true;
    card_for(matches_[index]);
  }
  // Only cards whose state changes are touched: the others keep their place in the layout.
  for (std::size_t index = 0; index < cards_.size(); ++index) {
    const bool show = wanted[card_rows_[index]];
    if (cards_[index]->isHidden() == show) cards_[index]->setVisible(show);
  }
  card_column_->setEnabled(true);
  // Lays the column out now instead of on the next pass of the event loop.
  card_column_->activate();
}

// Works on the search texts alone and builds no card itself. The query is lowered like the texts:
// "MÜL" becomes "mül" and finds "Anna Müller".
void MemberView::filter_members(const QString& text) {
  query_ = text.toLower();
  matches_.clear();
  for (std::size_t row = 0; row < search_texts_.size(); ++row) {
    const SearchText& each = search_texts_[row];
    // With a status filter set, a row without a status never matches; without one the status plays
    // no part.
    if (!status_filter_.isEmpty() && (!each.has_status || each.status != status_filter_)) continue;
    if (query_.isEmpty() || each.display_name.contains(query_) || each.username.contains(query_) ||
        each.email.contains(query_)) {
      matches_.push_back(row);
    }
  }
  // Each new filter pass, also the one after a reload, starts again with a single batch.
  limit_ = kBatch;
  show_cards();
}

// Keeps the matches and only raises the limit, which may pass their number because show_cards()
// caps it. If kBatch were 20, 45 matches would be shown as 20, 40 and then 45, and further calls
// would do nothing.
void MemberView::show_more() {
  if (limit_ >= matches_.size()) return;
  limit_ += kBatch;
  show_cards();
}

// Sets both filters from the context every time: a status or query that is missing or no string
// becomes empty, so nothing of an earlier navigation stays active.
void MemberView::apply_filter(const main_window::NavigationContext& context) {
  const Json& status = member_of(member_of(context, "filters"), "status");
  status_filter_ = status.is_string() ? qtext(status.get_ref<const std::string&>()) : QString();
  const Json& query = member_of(context, "query");
  const QString text = query.is_string() ? qtext(query.get_ref<const std::string&>()) : QString();
  {
    // One filter pass, also when the text stays the same.
    const QSignalBlocker quiet(search_->edit());
    search_->edit()->setText(text);
  }
  filter_members(text);
}

// Warns by itself when it returns false, so a caller only has to leave.
bool MemberView::roles_readable(const MemberEditor& editor, const QString& title) const {
  // Only the local members' roles come from the local role list.
  if (controller_.remote() || editor.roles_error().isEmpty()) return true;
  flow_.warn(editor.roles_error(), common::FailureBox{title, kRolesLead});
  return false;
}

void MemberView::new_member() {
  const QString title = QStringLiteral("Mitglied anlegen");
  const QString lead = QStringLiteral("Das Mitglied konnte nicht angelegt werden:");
  dialogs::OwnedDialog<MemberEditor> editor(std::nullopt, this);
  if (!roles_readable(*editor, title)) return;
  const std::optional<Json> asked = editor->ask();
  if (!asked) return;
  const Json entered = *asked;
  // Does not go through change(), because the local path has two steps on two threads. The list is
  // reloaded only when create_local() reports a stored member; a failure of either step shows the
  // same title and lead.
  if (!controller_.remote()) {
    // The password's hash is made on the page's tasks; the account is stored on this thread,
    // which owns the local database.
    flow_.call([entered] { return MemberController::hash_password(entered); },
               [this, entered, title, lead](const std::string& password_hash) {
                 bool created = false;
                 try {
                   created = controller_.create_local(entered, password_hash);
                 } catch (...) {
                   flow_.warn(link::error_text(), common::FailureBox{title, lead});
                   return;
                 }
                 if (created) load_members();
               },
               common::FailureBox{title, lead});
    return;
  }
  change(kNewMember, title, lead, false,
         [entered](MemberController& controller) { return controller.create(entered); });
}

void MemberView::edit_member(MemberRow row) {
  // The card's row is older than a save of it on its way.
  if (!may_open(row)) return;
  const QString title = QStringLiteral("Mitglied bearbeiten");
  dialogs::OwnedDialog<MemberEditor> editor(row, this);
  // Its Save would take every role of the member away.
  if (!roles_readable(*editor, title)) return;
  const std::optional<Json> entered = editor->ask();
  if (!entered) return;
  // Read before the row is moved into the operation below, which leaves it without its id.
  const QString key = key_of(row);
  change(key, title, QStringLiteral("Das Konto konnte nicht gespeichert werden:"), false,
         [row = std::move(row), entered = *entered](MemberController& controller) {
           return controller.update(row, entered);
         });
}

void MemberView::approve_member(MemberRow row) {
  const QString message = QStringLiteral("Soll das Konto\n\n") + name_of(row) +
                          QStringLiteral("\n\nfür KavoDrell Studio freigegeben werden?");
  if (!KDConfirmDialog::confirm(this, QStringLiteral("Konto freigeben"), message)) return;
  const QString key = key_of(row);
  // Passes true for reload_always: in a local session the list is read again even if approve()
  // reports no change. An exception still ends in the warning without a reload.
  change(key, QStringLiteral("Konto freigeben"), QStringLiteral("Die Freigabe ist fehlgeschlagen:"),
         true,
         [row = std::move(row)](MemberController& controller) { return controller.approve(row); });
}

void MemberView::reject_member(MemberRow row) {
  const QString message = QStringLiteral("Soll die Registrierung von\n\n") + name_of(row) +
                          QStringLiteral("\n\nabgelehnt werden?");
  if (!KDConfirmDialog::confirm(this, QStringLiteral("Konto ablehnen"), message)) return;
  const QString key = key_of(row);
  change(key, QStringLiteral("Konto ablehnen"), QStringLiteral("Die Ablehnung ist fehlgeschlagen:"),
         true,
         [row = std::move(row)](MemberController& controller) { return controller.reject(row); });
}

// Asks for status, note and confirmation in turn; leaving any of the three ends the call before
// anything is sent.
void MemberView::change_membership(MemberRow row) {
  // The choice starts at the row's status: not while a change of the member is on its way.
  if (!may_open(row)) return;
  const QString title = QStringLiteral("Vereinsstatus ändern");
  const QString name = name_of(row);
  QStringList labels;
  // The preselected entry. A status of "resigned" gives 2; a missing status is taken as "active",
  // and one that is not in the table stays at 0, which is "active" as well.
  int current = 0;
  std::string status = id_text(member_of(member_of(row, "membership"), "status"));
  if (status.empty()) status = "active";
  for (const StatusChoice& choice : kStatusChoices) {
    if (status == choice.key) current = static_cast<int>(labels.size());
    labels.append(QString::fromUtf8(choice.label));
  }
  const std::optional<int> chosen = dialogs::Prompts::get_item(
      this, title, QStringLiteral("Neuer Status für ") + name + QLatin1Char(':'), labels, current);
  // Keeps the index within kStatusChoices, which has one entry for each label.
  if (!chosen || *chosen < 0 || *chosen >= labels.size()) return;
  const std::optional<QString> note =
      dialogs::Prompts::get_text(this, title, QStringLiteral("Interne Notiz (optional):"));
  // No value means the prompt was cancelled; an empty note is a valid answer and goes on.
  if (!note) return;
  const StatusChoice& choice = kStatusChoices[*chosen];
  const QString message =
      name + QStringLiteral(" erhält den Status „") + QString::fromUtf8(choice.label) +
      QStringLiteral(
          "“.\n\nDas Studio-Konto bleibt davon getrennt und angemeldet. Ein "
          "Rollenabgleich erfolgt nur über eine ausdrücklich bestätigte Sammelaktion.");
  if (!KDConfirmDialog::confirm(this, QStringLiteral("Vereinsstatus bestätigen"), message)) return;
  const QString key = key_of(row);
  change(key, title, QStringLiteral("Der Status konnte nicht geändert werden:"), true,
         [row = std::move(row), status = std::string(choice.key),
          text = note->toStdString()](MemberController& controller) {
           return controller.update_membership(row, status, text);
         });
}

void MemberView::delete_member(MemberRow row) {
  const QString message = QStringLiteral("Soll das Mitglied\n\n") + name_of(row) +
                          QStringLiteral("\n\nwirklich gelöscht werden?");
  if (!KDConfirmDialog::confirm(this, QStringLiteral("Mitglied löschen"), message)) return;
  const QString key = key_of(row);
  // With false, a local session keeps the list as it is when remove() reports that nothing was
  // deleted.
  change(key, QStringLiteral("Mitglied löschen"),
         QStringLiteral("Das Konto konnte nicht gelöscht werden:"), false,
         [row = std::move(row)](MemberController& controller) { return controller.remove(row); });
}

// Uses act() and not change(): reading the history alters nothing, so no card is switched off and
// the list is not reloaded.
void MemberView::show_history(MemberRow row) {
  // Taken out first, since the row moves into the operation while the answer's title still needs
  // the name.
  const QString name = name_of(row);
  act(
      QStringLiteral("Mitgliedshistorie"),
      QStringLiteral("Die Historie konnte nicht geladen werden:"),
      [row = std::move(row)](MemberController& controller) { return controller.history(row); },
      [this, name](const std::vector<Json>& entries) {
        if (entries.empty()) {
          dialogs::MessageBoxes::information(
              this, QStringLiteral("Mitgliedshistorie"),
              QStringLiteral("Für diese Vereinsmitgliedschaft liegt noch keine Historie vor."));
          return;
        }
        dialogs::MessageBoxes::information(this, QStringLiteral("Historie · ") + name,
                                           history_text(entries));
      });
}

}  // namespace kd::studio::views::members
