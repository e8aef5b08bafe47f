/*
 * Shows the start page: metric cards, panels, quick access and a sync line, filled from one JSON
 * payload. build() creates the widgets and registers each card in frames_; refresh() picks the
 * source, and its outcome reaches _loaded(), which chooses between the fresh answer, the stored
 * snapshot and the last or fallback payload. render() writes the chosen payload into the widgets
 * and ends in _apply_preferences(), which places the cards by the saved order and shows those that
 * are permitted and not hidden. A saved customisation stays in saved_preferences_ until the next
 * successful load, so no older snapshot undoes it.
 */
#include "studio/views/dashboard/dashboard.hpp"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/logging/logger.hpp"
#include "core/remote/dashboard.hpp"
#include "core/session/session_manager.hpp"
#include "kit/cancel.hpp"
#include "kit/json_numbers.hpp"
#include "kit/money.hpp"
#include "link/offline_cache.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/global_search_dialog.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/dashboard/dashboard_customize_dialog.hpp"
#include "studio/views/dashboard/overview_chart.hpp"

namespace kd::studio::views::dashboard {

namespace {

using common::qtext;
using common::rich_escape;
using common::text_or;
using kit::Json;

// One row of the metric table. The key ties the card to frames_, metrics_ and CAPABILITIES();
// route and filters are what a click on the number sends along.
struct MetricSpec {
  const char* key;
  const char* icon;
  const char* title;
  const char* accent;
  const char* route;
  Json filters;
};

// Built on first use and left unchanged afterwards. The click handlers keep pointers to its
// entries, so the vector must not grow or be reordered at run time.
const std::vector<MetricSpec>& METRICS() {
  static const std::vector<MetricSpec> metrics = {
      {"members", "👥", "Aktive Mitglieder", "#4b9cff", "members", {{"status", "active"}}},
      {"animals", "🐾", "Tier-Enzyklopädie", "#1ddbd0", "encyclopedia", Json::object()},
      {"donations",
       "♥",
       "Spenden diesen Monat",
       "#1ee0ad",
       "finance",
       {{"tab", "donations"}, {"period", "month"}}},
      {"tickets",
       "🎟",
       "Offene Tickets",
       "#ca64ff",
       "discord",
       {{"tab", "tickets"}, {"status", "open"}}},
      {"plans",
       "➤",
       "Geplante Posts",
       "#4c9cff",
       "drellfeed",
       {{"tab", "plan"}, {"status", "scheduled"}}},
      {"workflows", "🤝", "Offene Vorgänge", "#22d9c8", "workflows", {{"status", "active"}}},
  };
  return metrics;
}

struct PanelSpec {
  const char* key;
  const char* title;
  const char* action;
  const char* route;
};

// A panel added here also needs a body in build() and an entry in CAPABILITIES(), because both are
// read with at(), which throws on a missing key. It needs a place in kMainOrder or kLowerOrder
// too, unless build() puts it into the page itself, as it does with the chat.
constexpr std::array<PanelSpec, 7> kPanels = {{
    {"finance-overview", "Vereinsübersicht", "Finanzen öffnen", "finance"},
    {"tasks", "Nächste Aufgaben", "Alle Vorgänge", "workflows"},
    {"social-plan", "Social-Media-Plan", "Plan öffnen", "drellfeed"},
    {"community", "Discord & Community", "Öffnen", "discord"},
    {"finance-summary", "Finanzen", "Öffnen", "finance"},
    {"media", "Media Library", "Öffnen", "media"},
    {"chat", "Interner Studio Chat", "Zum Studio Chat", "chat"},
}};

// The capability each widget needs besides "*".
const std::map<QString, std::string>& CAPABILITIES() {
  // _apply_preferences() looks up the key of each registered frame here with at(), so metric keys
  // and panel keys both need an entry.
  static const std::map<QString, std::string> capabilities = {
      {"members", "members.read"},
      {"animals", "encyclopedia.read"},
      {"donations", "finance.read"},
      {"tickets", "tickets.read"},
      {"plans", "social.read"},
      {"workflows", "workflows.read"},
      {"finance-overview", "finance.read"},
      {"tasks", "workflows.read"},
      {"social-plan", "social.read"},
      {"community", "discord.read"},
      {"finance-summary", "finance.read"},
      {"media", "social.edit"},
      {"chat", "chat.read"},
  };
  return capabilities;
}

// Each of these three lists is the default order and also the set of keys its grid may hold. A
// saved order can rearrange cards within a list but cannot move one to another grid. "chat" is in
// none of them, since it sits directly in the page column.
const std::vector<QString> kMetricOrder = {"members", "animals", "donations",
                                           "tickets", "plans",   "workflows"};
const std::vector<QString> kMainOrder = {"finance-overview", "tasks", "social-plan"};
const std::vector<QString> kLowerOrder = {"community", "finance-summary", "media"};

// Looks a key up without throwing: a value that is no object, or lacks the key, gives a shared
// null. Calls can therefore be nested through absent levels. The result refers into the value
// passed in, so that value has to outlive it.
const Json& member(const Json& value, const char* key) {
  static const Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

// Gives a shared empty array for anything that is no array, so callers can loop over the result or
// ask its size without a check of their own.
const Json& list_of(const Json& value, const char* key) {
  static const Json empty = Json::array();
  const Json& found = member(value, key);
  return found.is_array() ? found : empty;
}

// The base card of that id, or null. A card whose id is no text is no card of any id.
const Json& base_card(const Json& payload, const char* id) {
  static const Json none;
  for (const Json& card : list_of(member(payload, "base"), "cards")) {
    const Json& card_id = member(card, "id");
    if (card_id.is_string() && card_id.get_ref<const std::string&>() == id) return card;
  }
  return none;
}

// A card's value or detail as text ("Keine offenen", a count); nothing when missing or empty.
std::optional<QString> card_text(const Json& card, const char* key) {
  const QString text = common::cell_text(member(card, key));
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// A count from the server; one past what a count can be (1e29) counts as none, so neither the cast
// nor the sum of two can overflow.
long long count_of(const Json& value) {
  return kit::whole_number(value, -kit::MAX_EXACT_JSON_INTEGER, kit::MAX_EXACT_JSON_INTEGER)
      .value_or(0);
}

// Entries that are no text are skipped, and a missing list gives an empty result, so preferences
// that were never saved behave like empty ones.
std::vector<QString> keys_of(const Json& preferences, const char* name) {
  std::vector<QString> keys;
  for (const Json& key : list_of(preferences, name)) {
    if (key.is_string()) keys.push_back(qtext(key.get_ref<const std::string&>()));
  }
  return keys;
}

// The keys of `order` that belong to `group`, then the rest of `group` in its order.
std::vector<QString> arranged(const std::vector<QString>& order,
                              const std::vector<QString>& group) {
  // The result holds each key of the group exactly once, whatever the saved order contains. With
  // the metric group, an order of plans, chat, plans, members gives plans, members, animals,
  // donations, tickets, workflows: the foreign key and the repeat fall out. _apply_preferences()
  // relies on this when it indexes the three main panels.
  std::vector<QString> result;
  for (const QString& key : order) {
    if (std::find(group.begin(), group.end(), key) != group.end() &&
        std::find(result.begin(), result.end(), key) == result.end()) {
      result.push_back(key);
    }
  }
  for (const QString& key : group) {
    if (std::find(result.begin(), result.end(), key) == result.end()) result.push_back(key);
  }
  return result;
}

// Stands in as the button text for a module key without an entry in MODULE_LABELS(): "archive"
// becomes "Archive".
QString capitalised(const QString& key) {
  if (key.isEmpty()) return key;
  return key.left(1).toUpper() + key.mid(1);
}

// Empties a layout; its widgets go later, so one that is handling a click is not destroyed under
// it.
void clear_layout(QLayout* layout) {
  // takeAt() hands the item over to the caller and returns null once the layout is empty, which
  // ends the loop. Stretches are items without a widget, so for them just the item is deleted.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // A widget without a parent counts as a window of its own, so it is hidden before it is
      // detached.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

QLabel* wrapped_label(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setWordWrap(true);
  return label;
}

// The session member's display name, else the user name, else "KavoDrell".
QString display_name() {
  const std::optional<core::SessionMember> member = core::SessionManager::current_member();
  if (!member) return QStringLiteral("KavoDrell");
  QString name = text_or(*member, "display_name");
  if (name.isEmpty()) name = text_or(*member, "username");
  return name.isEmpty() ? QStringLiteral("KavoDrell") : name;
}

// Takes the first role of the session as the one to show. No roles at all reads "Gast", a first
// role without any name "Mitglied".
QString role_label() {
  const std::vector<core::RoleObject> roles = core::SessionManager::current_roles();
  if (roles.empty()) return QStringLiteral("Gast");
  QString label = text_or(roles.front(), "display_name");
  if (label.isEmpty()) label = text_or(roles.front(), "name");
  return label.isEmpty() ? QStringLiteral("Mitglied") : label;
}

// The dashboard workspace; a confirmed answer is kept as the member's snapshot on the way.
Json load_workspace(link::RemoteControlClient& client, const std::string& owner) {
  // Stays outside the try block: a failed request has to reach the caller as a failed load, while
  // a failed save below is merely logged.
  Json answer = client.dashboard_workspace();
  try {
    const Json& confirmed = member(answer, "confirmed_at");
    // The snapshot carries the server's confirmation time just when that is a non-empty text;
    // otherwise it is saved without one.
    link::OfflineCache::save(
        "dashboard", answer,
        confirmed.is_string() && !confirmed.get_ref<const std::string&>().empty()
            ? std::optional<std::string>(confirmed.get<std::string>())
            : std::nullopt,
        owner);
  } catch (const kit::Cancelled&) {
    // A cancellation is no storage error. Without this handler the catch-all below would log it
    // and the cancelled load would go on as if it had succeeded.
    throw;
  } catch (...) {
    // The fresh answer still counts; only the next offline start lacks it.
    core::Logger::warning("Dashboard-Snapshot konnte nicht gespeichert werden: " +
                          link::error_text().toStdString());
  }
  return answer;
}

// What a timer or a button asks for while a load runs is dropped, so a slow server never piles
// up refreshes.
// The record the customisation is named for.
const QString kPreferences = QStringLiteral("preferences");

// Single-flight loading is what lets the timer, the sync button and on_open() all call refresh()
// without coordinating with each other.
common::FlowOptions dashboard_flow() {
  common::FlowOptions options;
  options.load_mode = common::LoadMode::SingleFlight;
  return options;
}

}  // namespace

Dashboard::Dashboard(QWidget* parent)
    : StudioPage(parent), flow_(this, QStringLiteral("Dashboard"), dashboard_flow()) {
  // Has to run before the button is registered with flow_, because it creates customize_button_.
  build();
  // The dialog edits what the last answer brought: not before one was shown, and not while a
  // customisation is on its way (its answer is what is stored then).
  flow_.add_form_button(customize_button_, {}, [] { return kPreferences; });
  // Created stopped; on_open() starts it, so a page that has not been opened does not poll.
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshIntervalMs);
  connect(timer_, &QTimer::timeout, this, &Dashboard::refresh);
}

// The callbacks given to flow_ capture this page and write to its widgets, so the flow is shut
// down while the members still exist.
Dashboard::~Dashboard() { flow_.shutdown(); }

void Dashboard::build() {
  setObjectName(QStringLiteral("dashboardPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  // metric_card() and panel() use content_ as the parent of their frames, so it is set before
  // either is called.
  content_ = content;
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(18);

  // 1. Title, search, bell and the user.
  auto* top = new QHBoxLayout();
  auto* title = new QLabel(content);
  title->setTextFormat(Qt::RichText);
  title->setText(
      QStringLiteral("<b><span style=\"color:#1e9cff\">KavoDrell</span></b> "
                     "Tierschutz n.e.V Studio"));
  title->setStyleSheet(QStringLiteral("font-size: 22px;"));
  top->addWidget(title);
  top->addStretch();
  search = new QLineEdit(content);
  search->setObjectName(QStringLiteral("search"));
  search->setPlaceholderText(QStringLiteral("Suche (Mitglieder, Tiere, Inhalte …)"));
  search->setMaximumWidth(450);
  search->setMinimumWidth(260);
  connect(search, &QLineEdit::returnPressed, this,
          [this] { _open_global_search(search->text().trimmed()); });
  top->addWidget(search);
  bell_ = new QPushButton(QStringLiteral("🔔 0"), content);
  bell_->setCursor(Qt::PointingHandCursor);
  connect(bell_, &QPushButton::clicked, this,
          [this] { Q_EMIT navigation_requested(QStringLiteral("workflows")); });
  top->addWidget(bell_);
  user_label_ = new QLabel(content);
  user_label_->setTextFormat(Qt::RichText);
  // The names are data inside rich text, so they are escaped; otherwise a "<" in a name would be
  // read as markup.
  user_label_->setText(QStringLiteral("<b>%1</b><br><span style=\"color:#829aaf\">%2</span>")
                           .arg(rich_escape(display_name()), rich_escape(role_label())));
  top->addWidget(user_label_);
  column->addLayout(top);

  // 2. The sync state and the two tools.
  auto* tools = new QHBoxLayout();
  sync_label_ = common::plain_label(QStringLiteral("◌ Verbindung wird geprüft …"), content);
  sync_label_->setStyleSheet(QStringLiteral("color: #829aaf;"));
  tools->addWidget(sync_label_);
  tools->addStretch();
  sync_button_ = new QPushButton(QStringLiteral("↻ Jetzt synchronisieren"), content);
  connect(sync_button_, &QPushButton::clicked, this, &Dashboard::refresh);
  tools->addWidget(sync_button_);
  customize_button_ = new QPushButton(QStringLiteral("⚙ Dashboard anpassen"), content);
  connect(customize_button_, &QPushButton::clicked, this, &Dashboard::_customize);
  tools->addWidget(customize_button_);
  column->addLayout(tools);

  // 3. The greeting, set once.
  greeting_ = new QLabel(content);
  greeting_->setTextFormat(Qt::RichText);
  greeting_->setText(QStringLiteral("Willkommen zurück, <span style=\"color:#159cff\">%1</span> 👋")
                         .arg(rich_escape(display_name())));
  greeting_->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold;"));
  column->addWidget(greeting_);

  // 4. Quick access, filled by the first outcome.
  quick_row_ = new QWidget(content);
  quick_layout_ = new QHBoxLayout(quick_row_);
  quick_layout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(quick_row_);

  // 5. The metric cards.
  metric_grid_ = new QGridLayout();
  metric_grid_->setSpacing(12);
  // Six equal columns, also when only some cards are shown.
  for (int column_index = 0; column_index < 6; ++column_index) {
    metric_grid_->setColumnStretch(column_index, 1);
  }
  // The cards are merely created and registered here. They enter the grid in _apply_preferences(),
  // which knows their order.
  for (const MetricSpec& spec : METRICS()) metric_card(QString::fromUtf8(spec.key));
  column->addLayout(metric_grid_);

  // 6. and 7. The panels.
  chart_ = new OverviewChart(content);
  legend_ = common::plain_label(QStringLiteral("Einnahmen  —   Ausgaben  --"), content);
  auto* finance_body = new QWidget(content);
  auto* finance_column = new QVBoxLayout(finance_body);
  finance_column->setContentsMargins(0, 0, 0, 0);
  finance_column->addWidget(chart_, 1);
  finance_column->addWidget(legend_);
  tasks_column_ = new QWidget(content);
  // The layout belongs to the widget it is created on. render_tasks() gets it back through
  // layout(), so no pointer is kept; plan_row_ and chat_row_ work the same way.
  new QVBoxLayout(tasks_column_);
  plan_row_ = new QWidget(content);
  new QHBoxLayout(plan_row_);
  community_text_ = wrapped_label(QStringLiteral("Wird geladen …"), content);
  finance_text_ = wrapped_label(QStringLiteral("Wird geladen …"), content);
  media_text_ = wrapped_label(QStringLiteral("Wird geladen …"), content);
  chat_row_ = new QWidget(content);
  new QHBoxLayout(chat_row_);
  // Pairs each panel key with the widget its frame will wrap. A key of kPanels that is missing
  // here would make the at() in the loop below throw.
  const std::map<QString, QWidget*> bodies = {{"finance-overview", finance_body},
                                              {"tasks", tasks_column_},
                                              {"social-plan", plan_row_},
                                              {"community", community_text_},
                                              {"finance-summary", finance_text_},
                                              {"media", media_text_},
                                              {"chat", chat_row_}};
  for (const PanelSpec& spec : kPanels) {
    const QString key = QString::fromUtf8(spec.key);
    panel(key, bodies.at(key));
  }
  main_grid_ = new QGridLayout();
  main_grid_->setSpacing(12);
  column->addLayout(main_grid_);
  lower_grid_ = new QGridLayout();
  lower_grid_->setSpacing(12);
  column->addLayout(lower_grid_);

  // 8. Chat across the width.
  column->addWidget(frames_.at(QStringLiteral("chat")));
  column->addStretch();

  // Comes last because it needs the grids, the quick access row and a registered frame for each
  // key. It puts the cards in place and hides those the session may not see before any answer has
  // arrived.
  _apply_preferences();
}

// The key must be one from METRICS(), as it is in the loop in build(). The frame is registered
// under it in frames_ for placement and visibility, and the two changeable parts in metrics_ for
// render().
QFrame* Dashboard::metric_card(const QString& key) {
  const MetricSpec* spec = nullptr;
  for (const MetricSpec& each : METRICS()) {
    if (key == QLatin1String(each.key)) spec = &each;
  }
  auto* frame = new QFrame(content_);
  frame->setObjectName(QStringLiteral("DashboardCard"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 14, 16, 14);
  auto* head = new QLabel(frame);
  head->setTextFormat(Qt::RichText);
  head->setText(QStringLiteral("<span style=\"color:%1\">%2</span>  %3")
                    .arg(QLatin1String(spec->accent), QString::fromUtf8(spec->icon),
                         QString::fromUtf8(spec->title)));
  // Five or six cards share the row beside the sidebar: a long title takes a second line.
  head->setWordWrap(true);
  column->addWidget(head);
  auto* value = new QPushButton(QStringLiteral("–"), frame);
  value->setObjectName(QStringLiteral("metricValue"));
  value->setFlat(true);
  value->setCursor(Qt::PointingHandCursor);
  value->setStyleSheet(
      QStringLiteral("QPushButton { font-size: 26px; font-weight: bold; text-align: left;"
                     " border: none; background: transparent; padding: 0; }"
                     "QPushButton:hover { color: %1; }")
          .arg(QLatin1String(spec->accent)));
  // The captured pointer stays valid for as long as the button lives, because it refers into the
  // static table of METRICS().
  connect(value, &QPushButton::clicked, this, [this, spec] {
    const QString route = QString::fromUtf8(spec->route);
    // The target page receives the card's filters with an empty query. A click on the tickets
    // number, for example, goes to "discord" with tab "tickets" and status "open".
    Q_EMIT navigation_context_requested(
        route, Json{{"module", spec->route}, {"query", ""}, {"filters", spec->filters}});
  });
  column->addWidget(value);
  QLabel* detail = common::plain_label(QStringLiteral("Live-Daten"), frame);
  detail->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(spec->accent));
  detail->setWordWrap(true);
  column->addWidget(detail);
  frames_[key] = frame;
  metrics_[key] = Metric{value, detail};
  return frame;
}

// The key must be one from kPanels. The body moves from the page content into the new frame and is
// destroyed with it. Like a metric card, the frame is registered in frames_, but its number-free
// body has no entry in metrics_.
QFrame* Dashboard::panel(const QString& key, QWidget* body) {
  const PanelSpec* spec = nullptr;
  for (const PanelSpec& each : kPanels) {
    if (key == QLatin1String(each.key)) spec = &each;
  }
  auto* frame = new QFrame(content_);
  frame->setObjectName(QStringLiteral("DashboardCard"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(18, 14, 18, 16);
  auto* header = new QHBoxLayout();
  QLabel* title = common::plain_label(QString::fromUtf8(spec->title), frame);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
  header->addWidget(title);
  header->addStretch();
  auto* action = new QPushButton(QString::fromUtf8(spec->action), frame);
  action->setFlat(true);
  action->setCursor(Qt::PointingHandCursor);
  action->setStyleSheet(
      QStringLiteral("QPushButton { color: #4fc3f7; border: none; background: transparent; }"
                     "QPushButton:hover { text-decoration: underline; }"));
  // Unlike the metric cards, a panel sends its route alone, without filters.
  connect(action, &QPushButton::clicked, this,
          [this, spec] { Q_EMIT navigation_requested(QString::fromUtf8(spec->route)); });
  header->addWidget(action);
  column->addLayout(header);
  body->setParent(frame);
  // The body shows the card's own surface, whatever the theme paints plain widgets with.
  body->setObjectName(QStringLiteral("DashboardCardBody"));
  body->setStyleSheet(QStringLiteral("#DashboardCardBody { background: transparent; }"));
  column->addWidget(body, 1);
  frames_[key] = frame;
  return frame;
}

// Gives null for a key without a frame. The lookup uses find(), so asking for an unknown key does
// not add an entry to frames_, which _apply_preferences() walks through.
QFrame* Dashboard::widget_frame(const QString& key) const {
  const auto found = frames_.find(key);
  return found == frames_.end() ? nullptr : found->second;
}

// Gives null for an unknown key and also for a panel key, since metrics_ is filled by
// metric_card() alone.
QPushButton* Dashboard::metric_value(const QString& key) const {
  const auto found = metrics_.find(key);
  return found == metrics_.end() ? nullptr : found->second.value;
}

QLabel* Dashboard::metric_detail(const QString& key) const {
  const auto found = metrics_.find(key);
  return found == metrics_.end() ? nullptr : found->second.detail;
}

// Three sources are possible: a guest gets the fallback in the offline state, a session that is
// not remote gets the fallback shown as a success, and a remote session asks the server. Whichever
// applies, the payload is shown through _loaded().
void Dashboard::refresh() {
  // The guest has no server account: the page shows its fallback and sends nothing.
  if (core::SessionManager::is_guest()) {
    // Has the shape of a failed load without a snapshot. The empty error text keeps the sync line
    // free of a reason.
    _loaded(false, Json{{"error", ""}, {"cache", nullptr}});
    // No load runs through flow_ on this path, so the flow has to be told that the page shows
    // something.
    flow_.mark_shown();
    return;
  }
  if (core::SessionManager::source() != "remote") {
    _loaded(true, _fallback());
    flow_.mark_shown();
    return;
  }
  // Read once here and copied into both callbacks, so the snapshot is saved and read under the
  // member who was signed in when the refresh began, even if the session changes meanwhile.
  const std::string owner = link::OfflineCache::current_owner();
  // A failed load shows the member's snapshot (read on the worker), or the fallback, in the sync
  // line: no box.
  flow_.set_offline(
      [owner](const QString&) {
        std::optional<Json> envelope = link::OfflineCache::load("dashboard", owner);
        // Without a snapshot this gives a null value, in which _loaded() finds no payload and
        // moves on to the last or fallback one.
        return envelope ? std::move(*envelope) : Json();
      },
      [this](const QString& error, const Json& cache) {
        _loaded(false, Json{{"error", error.toStdString()}, {"cache", cache}});
      });
  // Success and failure both end in _loaded(). Its flag tells it whether the payload is the
  // workspace itself or the pair of error and cache.
  flow_.load([owner](link::RemoteControlClient& client) { return load_workspace(client, owner); },
             [this](const Json& answer) { _loaded(true, answer); });
}

void Dashboard::on_open() {
  // The first load does not wait for the timer. Starting a timer that already runs restarts its
  // interval, so opening the page again does not lead to a second refresh shortly after.
  refresh();
  timer_->start();
}

// Builds a payload from the session's roles alone, with "base" as its single part. render() then
// finds no members, finance, plans or workflows and shows a dash for the first two and 0 for the
// others.
Json Dashboard::_fallback() const {
  Json roles = Json::array();
  for (const core::RoleObject& role : core::SessionManager::current_roles()) {
    // A role counts by its key, else by its name in lower case, and is skipped when it has neither
    // as text. A role with the key "admin" and one that has just the name "Redaktion" give "admin"
    // and "redaktion".
    if (role.contains("key") && role["key"].is_string()) {
      roles.push_back(role["key"]);
    } else if (role.contains("name") && role["name"].is_string()) {
      roles.push_back(qtext(role["name"].get_ref<const std::string&>()).toLower().toStdString());
    }
  }
  // The role list handed on is not left empty: a session without a usable role is treated as a
  // guest.
  if (roles.empty()) roles.push_back("guest");
  return Json{{"base", core::remote::dashboard_for(Json{{"roles", std::move(roles)}})}};
}

void Dashboard::set_sync_state(const QString& text, const char* colour) {
  sync_label_->setText(text);
  sync_label_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(colour));
}

// On success the payload is a workspace. On failure it holds "error" and "cache", where the cache
// may be null or an envelope with "payload" and "confirmed_at".
void Dashboard::_loaded(bool success, const Json& payload) {
  if (success) {
    // What the server answers now holds the customisation too.
    saved_preferences_.reset();
    // Kept for a later failure that finds no snapshot, so the page can go on showing the last
    // answer.
    last_payload_ = payload;
    set_sync_state(QStringLiteral("● Synchronisiert · bestätigter Stand ") +
                       _format_time(member(payload, "confirmed_at")),
                   "#20bfa9");
    render(last_payload_);
    return;
  }
  const Json& cache = member(payload, "cache");
  // A stored snapshot takes precedence over last_payload_, which stays as it is. An envelope whose
  // payload is no object is treated like a missing one.
  if (member(cache, "payload").is_object()) {
    set_sync_state(QStringLiteral("● Offline · letzter bestätigter Stand ") +
                       _format_time(member(cache, "confirmed_at")),
                   "#ffb74d");
    const Json shown = cache["payload"];
    render(shown);
    return;
  }
  // Empty just when nothing has been shown through this path or a success before. The fallback is
  // stored, so repeated failures show the same payload.
  if (last_payload_.empty()) last_payload_ = _fallback();
  QString text = QStringLiteral("● Offline · noch kein bestätigter VPS-Stand");
  const QString error = text_or(payload, "error");
  if (!error.isEmpty()) text += QStringLiteral(" · ") + error;
  set_sync_state(text, "#ef5350");
  const Json shown = last_payload_;
  render(shown);
}

// Fills the whole page from one payload. Missing parts turn into null or an empty list through
// member() and list_of(), so a full answer, a snapshot and the small fallback all take the same
// path.
void Dashboard::render(const Json& payload) {
  const Json& preferences = member(payload, "preferences");
  // A snapshot kept before a customisation of this session is older than its answer.
  preferences_ = saved_preferences_        ? *saved_preferences_
                 : preferences.is_object() ? preferences
                                           : Json::object();

  // Metrics.
  const Json& active = member(member(member(payload, "members"), "summary"), "active");
  // A dash stands for "not known". A count of 0 is a number and is shown as 0.
  metrics_["members"].value->setText(active.is_number() ? common::cell_text(active)
                                                        : QStringLiteral("–"));
  metrics_["members"].detail->setText(QStringLiteral("Vereinskonten mit aktivem Status"));
  const Json& encyclopedia = base_card(payload, "encyclopedia");
  metrics_["animals"].value->setText(
      card_text(encyclopedia, "value").value_or(QStringLiteral("Verfügbar")));
  metrics_["animals"].detail->setText(QStringLiteral("Gemeinsamer Wissensbestand"));
  const Json& finance = member(payload, "finance");
  // An empty finance object is treated like a missing one, so a member without access sees the
  // notice below instead of sums of 0 €.
  const bool has_finance = finance.is_object() && !finance.empty();
  metrics_["donations"].value->setText(has_finance ? _money(member(finance, "donations_month"))
                                                   : QStringLiteral("–"));
  metrics_["donations"].detail->setText(QStringLiteral("Gebuchte Spenden im aktuellen Monat"));
  const Json& tickets = base_card(payload, "open-tickets");
  metrics_["tickets"].value->setText(card_text(tickets, "value").value_or(QStringLiteral("–")));
  metrics_["tickets"].detail->setText(
      card_text(tickets, "detail").value_or(QStringLiteral("Discord-Support")));
  const Json& plans = list_of(member(payload, "plans"), "plans");
  metrics_["plans"].value->setText(QString::number(plans.size()));
  metrics_["plans"].detail->setText(QStringLiteral("Redaktions- und Veröffentlichungsplan"));
  const Json& workflow_summary = member(member(payload, "workflows"), "summary");
  // Work in progress still counts as unfinished: 4 open and 3 in progress show 7. A part that is
  // missing adds 0.
  const long long open_work = count_of(member(workflow_summary, "open")) +
                              count_of(member(workflow_summary, "in_progress"));
  metrics_["workflows"].value->setText(QString::number(open_work));
  metrics_["workflows"].detail->setText(QStringLiteral("Offen und in Bearbeitung"));
  // Sent with each render, offline ones included, so the badge follows the payload on screen. The
  // fallback has no workflows and sends 0.
  Q_EMIT workflow_badge_changed(open_work);

  // Chart and legend.
  chart_->set_months(list_of(finance, "months"));
  // The legend under the chart and the finance panel show the same three sums, so both are
  // switched together.
  if (has_finance) {
    legend_->setText(QStringLiteral("Einnahmen %1   ·   Ausgaben %2   ·   Ergebnis %3")
                         .arg(_money(member(finance, "income")), _money(member(finance, "expense")),
                              _money(member(finance, "balance"))));
    finance_text_->setText(QStringLiteral("Einnahmen  %1\nAusgaben   %2\nErgebnis   %3")
                               .arg(_money(member(finance, "income")),
                                    _money(member(finance, "expense")),
                                    _money(member(finance, "balance"))));
  } else {
    legend_->setText(QStringLiteral("Finanzübersicht nur für Administration und Kassenwart"));
    finance_text_->setText(QStringLiteral("Vertraulicher Bereich\nAdministration und Kassenwart"));
  }

  // These three empty their container and build it anew, so a second render does not add to the
  // first.
  render_tasks(payload);
  render_plans(payload);
  community_text_->setText(
      card_text(tickets, "value").value_or(QStringLiteral("Keine Ticketdaten")) +
      QStringLiteral("\n") +
      card_text(tickets, "detail").value_or(QStringLiteral("Community und Support")));
  media_text_->setText(QStringLiteral("%1 geplante Social-Inhalte\nBilder, Videos und Dokumente "
                                      "zentral verwalten")
                           .arg(plans.size()));
  render_chats(payload);
  // Comes after preferences_ was replaced above, since order, visibility and the quick access row
  // are all read from it.
  _apply_preferences();
}

// Collects up to three appointments and up to five workflows and keeps the first six lines. With
// three appointments and five workflows the last two workflows drop out; with one appointment all
// five fit.
void Dashboard::render_tasks(const Json& payload) {
  QLayout* layout = tasks_column_->layout();
  clear_layout(layout);
  QStringList lines;
  int appointments = 0;
  for (const Json& item : list_of(member(payload, "calendar"), "items")) {
    if (appointments++ == 3) break;
    const QString starts = text_or(item, "starts_at");
    // In an ISO text the date takes ten characters and the "T" one, so the five from index 11 are
    // hours and minutes: "18:30" from a time part of "18:30:00". A shorter text gives an empty
    // time, not an error.
    lines.append(
        QStringLiteral("◷ %1  %2")
            .arg(starts.mid(11, 5), text_or(item, "title", QStringLiteral("Vereinstermin"))));
  }
  int work = 0;
  for (const Json& item : list_of(member(payload, "workflows"), "items")) {
    // The counter is raised after the comparison, so the sixth item ends the loop and five have
    // been added.
    if (work++ == 5) break;
    QString title = text_or(item, "title");
    if (title.isEmpty()) title = text_or(item, "name", QStringLiteral("Vorgang"));
    lines.append(QStringLiteral("○ ") + title);
  }
  while (lines.size() > 6) lines.removeLast();
  if (lines.isEmpty()) {
    layout->addWidget(
        wrapped_label(QStringLiteral("Heute keine Termine oder offenen Aufgaben"), tasks_column_));
    return;
  }
  for (const QString& line : lines) {
    QLabel* label = wrapped_label(line, tasks_column_);
    label->setStyleSheet(
        QStringLiteral("padding: 6px 0; border-bottom: 1px solid rgba(130, 154, 175, 70);"));
    layout->addWidget(label);
  }
}

// Shows the first four plans in the order of the payload, without sorting them. The plans card
// counts the whole list, so its number can be higher than the cards shown here.
void Dashboard::render_plans(const Json& payload) {
  QLayout* layout = plan_row_->layout();
  clear_layout(layout);
  const Json& plans = list_of(member(payload, "plans"), "plans");
  if (plans.empty()) {
    layout->addWidget(wrapped_label(QStringLiteral("Noch keine geplanten Beiträge"), plan_row_));
    return;
  }
  int shown = 0;
  for (const Json& plan : plans) {
    if (shown++ == 4) break;
    // The first ten characters of an ISO time are its date. Without "scheduled_at" the plan's
    // "date" is used, and without that the word "Geplant".
    QString when = text_or(plan, "scheduled_at").left(10);
    if (when.isEmpty()) when = text_or(plan, "date").left(10);
    if (when.isEmpty()) when = QStringLiteral("Geplant");
    QString title = text_or(plan, "title");
    if (title.isEmpty()) title = text_or(plan, "topic", QStringLiteral("Social Post"));
    auto* card = new QFrame(plan_row_);
    card->setObjectName(QStringLiteral("Card"));
    auto* column = new QVBoxLayout(card);
    QLabel* date = common::plain_label(when, card);
    date->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(date);
    // The title is cut to 28 characters to keep four cards side by side narrow; the label wraps
    // what is left.
    column->addWidget(wrapped_label(title.left(28), card));
    layout->addWidget(card);
  }
}

// Shows the first three conversations as cards with a name and the start of the last message, or a
// hint when there are none.
void Dashboard::render_chats(const Json& payload) {
  QLayout* layout = chat_row_->layout();
  clear_layout(layout);
  const Json& conversations = list_of(member(payload, "chat"), "conversations");
  if (conversations.empty()) {
    layout->addWidget(wrapped_label(
        QStringLiteral("Noch keine Chats – starte eine private Nachricht oder Gruppe."),
        chat_row_));
    return;
  }
  int shown = 0;
  for (const Json& conversation : conversations) {
    if (shown++ == 3) break;
    QString name = text_or(conversation, "name");
    if (name.isEmpty()) {
      QStringList people;
      for (const Json& person : list_of(conversation, "members")) {
        // The limit counts names found, not members looked at, so a member without any name is
        // passed over and the next one can still fill the place.
        if (people.size() == 2) break;
        QString person_name = text_or(person, "display_name");
        if (person_name.isEmpty()) person_name = text_or(person, "username");
        if (!person_name.isEmpty()) people.append(person_name);
      }
      name = people.isEmpty() ? QStringLiteral("Direktchat") : people.join(QStringLiteral(", "));
    }
    // Cut to 55 characters before it is escaped below. The other way round, the cut could fall
    // inside an entity such as "&amp;" and leave a broken piece on screen.
    const QString text = text_or(member(conversation, "last_message"), "text",
                                 QStringLiteral("Noch keine Nachricht"))
                             .left(55);
    auto* card = new QFrame(chat_row_);
    card->setObjectName(QStringLiteral("Card"));
    auto* column = new QVBoxLayout(card);
    auto* label = new QLabel(card);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Both texts go in with a single arg() call, which fills the places in one pass. With two
    // chained calls, a "%2" inside the name would be taken for the place of the message.
    label->setText(QStringLiteral("<b>%1</b><br>%2").arg(rich_escape(name), rich_escape(text)));
    column->addWidget(label);
    layout->addWidget(card);
  }
}

// Turns permissions and preferences into placement and visibility. A card is shown when the
// session holds "*" or the card's capability and the member has not hidden it, so a preference can
// take a card away but cannot grant one.
void Dashboard::_apply_preferences() {
  const core::PermissionSet capabilities = core::SessionManager::permissions();
  const bool all = capabilities.count("*") != 0;
  const std::vector<QString> hidden = keys_of(preferences_, "hidden_widgets");
  std::set<QString> shown;
  for (const auto& [key, frame] : frames_) {
    const bool allowed = all || capabilities.count(CAPABILITIES().at(key)) != 0;
    const bool is_hidden = std::find(hidden.begin(), hidden.end(), key) != hidden.end();
    if (allowed && !is_hidden) shown.insert(key);
  }

  // Placement before visibility: a frame is shown only inside its grid.
  const std::vector<QString> order = keys_of(preferences_, "widget_order");
  // Frees the old cells of a whole group before new ones are given out, so no cell of the previous
  // order is left over. The frames themselves live on, and in the first run, when they are in no
  // grid yet, nothing is removed.
  const auto take_out = [this](QGridLayout* grid, const std::vector<QString>& keys) {
    for (const QString& key : keys) grid->removeWidget(frames_.at(key));
  };
  // The shown cards side by side from the left, in their order; the hidden ones after them.
  std::vector<QString> metrics = arranged(order, kMetricOrder);
  // If the order is plans, members, animals, donations, tickets, workflows and members is hidden,
  // members moves to the last column and animals takes the second. The visible cards thus stay
  // without a gap and keep their order among themselves.
  std::stable_partition(metrics.begin(), metrics.end(),
                        [&](const QString& key) { return shown.count(key) != 0; });
  take_out(metric_grid_, metrics);
  int column = 0;
  for (const QString& key : metrics) metric_grid_->addWidget(frames_.at(key), 0, column++);
  const std::vector<QString> main = arranged(order, kMainOrder);
  take_out(main_grid_, main);
  // The first panel of the order gets the large field of two rows and two columns; the other two
  // stand one above the other to its right. The three indexes are valid because arranged() returns
  // the full group. Hidden panels keep their places here, unlike the metric cards.
  main_grid_->addWidget(frames_.at(main[0]), 0, 0, 2, 2);
  main_grid_->addWidget(frames_.at(main[1]), 0, 2);
  main_grid_->addWidget(frames_.at(main[2]), 1, 2);
  const std::vector<QString> lower = arranged(order, kLowerOrder);
  take_out(lower_grid_, lower);
  column = 0;
  // The hidden ones are not moved to the end in this row; the saved order alone decides the
  // column.
  for (const QString& key : lower) lower_grid_->addWidget(frames_.at(key), 0, column++);

  // Goes over all registered frames, which includes the chat panel that belongs to none of the
  // grids.
  for (const auto& [key, frame] : frames_) frame->setVisible(shown.count(key) != 0);
  _render_quick_actions();
}

// Rebuilds the row from preferences_: up to eight module buttons, then up to four saved views.
void Dashboard::_render_quick_actions() {
  clear_layout(quick_layout_);
  std::vector<QString> modules;
  for (const char* list : {"favorites", "recent_modules", "quick_actions"}) {
    for (const QString& key : keys_of(preferences_, list)) {
      // The eight places go to favourites first, then recent modules, then quick actions. Five
      // favourites and four recent modules, one of them also a favourite, make eight, so the quick
      // actions add nothing. The break leaves one list, and the next one then stops at its first
      // key.
      if (modules.size() == 8) break;
      if (std::find(modules.begin(), modules.end(), key) == modules.end()) modules.push_back(key);
    }
  }
  if (!modules.empty()) {
    quick_layout_->addWidget(common::plain_label(QStringLiteral("Schnellzugriff:"), quick_row_));
  }
  for (const QString& key : modules) {
    const QString* label = label_of(MODULE_LABELS(), key);
    auto* button =
        new QPushButton(QStringLiteral("★ ") + (label ? *label : capitalised(key)), quick_row_);
    button->setObjectName(QStringLiteral("quickModule"));
    button->setCursor(Qt::PointingHandCursor);
    // The key is copied into the handler, because the list it comes from ends with this method
    // while the button lives on.
    connect(button, &QPushButton::clicked, this, [this, key] { Q_EMIT navigation_requested(key); });
    quick_layout_->addWidget(button);
  }
  int views = 0;
  for (const Json& view : list_of(preferences_, "saved_views")) {
    if (views++ == 4) break;
    auto* button = new QPushButton(QStringLiteral("⌕ ") + text_or(view, "name"), quick_row_);
    button->setObjectName(QStringLiteral("savedView"));
    button->setCursor(Qt::PointingHandCursor);
    // The view is copied as well: preferences_ may be replaced by a later answer while this button
    // can still be clicked.
    connect(button, &QPushButton::clicked, this, [this, view] { _open_saved_view(view); });
    quick_layout_->addWidget(button);
  }
  // Keeps the buttons together on the left. clear_layout() removes it with the rest, so stretches
  // do not pile up over the rebuilds.
  quick_layout_->addStretch();
}

// A view saved from the global search opens that search again with its query. Any other view goes
// to its module with the whole view as context, or to the dashboard when it names no module.
void Dashboard::_open_saved_view(const Json& view) {
  if (kit::truthy(member(member(view, "filters"), "global_search"))) {
    _open_global_search(text_or(view, "query"));
    return;
  }
  QString module = text_or(view, "module");
  if (module.isEmpty()) module = QStringLiteral("dashboard");
  Q_EMIT navigation_context_requested(module, view);
}

// Serves the search field and the saved views. The dialog is shown without waiting for it and
// deletes itself when closed, so nothing may hold on to the pointer after this method.
void Dashboard::_open_global_search(const QString& query) {
  auto* dialog = new dialogs::GlobalSearchDialog(this, query);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &dialogs::GlobalSearchDialog::navigation_requested, this,
          [this](const QString& module, const Json& hit) {
            Q_EMIT navigation_context_requested(module, hit);
          });
  // Set before show(), since a change of modality takes no effect on a window that is already
  // visible.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

void Dashboard::_customize() {
  // The preferences are stored on the server, so without a remote member session there is nowhere
  // to save them and the dialog is not opened.
  if (core::SessionManager::source() != "remote" || core::SessionManager::is_guest()) {
    dialogs::MessageBoxes::information(
        this, QStringLiteral("Persönliches Dashboard"),
        QStringLiteral(
            "Die Synchronisation persönlicher Einstellungen benötigt eine VPS-Anmeldung."));
    return;
  }
  // Before the first answer the dialog would offer defaults, and while a customisation is on its
  // way the preferences it replaces: an untouched Save would store either.
  if (!flow_.may_open(kPreferences)) return;
  dialogs::OwnedDialog<DashboardCustomizeDialog> dialog(preferences_, this);
  if (dialog.run() != QDialog::Accepted) return;
  // Named for the preferences: a refresh sent before its answer runs again instead of bringing
  // the old ones back.
  flow_.call_of(
      kPreferences,
      [values = dialog->values()](link::RemoteControlClient& client) {
        // The values were taken from the dialog when the call was set up. The request therefore
        // needs no widget, and the dialog may be gone by the time it runs.
        return client.save_dashboard_preferences(values);
      },
      [this](const Json& saved) {
        // Both copies are needed: preferences_ drives the display now, while saved_preferences_
        // makes render() prefer this answer if the next refresh fails and brings up an older
        // snapshot. The next successful load clears it.
        saved_preferences_ = saved;
        preferences_ = saved;
        _apply_preferences();
      },
      common::FailureBox{QStringLiteral("Dashboard speichern"), {}});
}

// Formats an amount as whole euros with dots between the thousands. A null, an empty text, another
// type or a text that cannot be read as money gives "0 €" and no error.
QString Dashboard::_money(const Json& value) {
  // Rounded once, from the exact decimal text: 3.499 is 3 €, never 3.50 € and then 4 €.
  std::int64_t euros = 0;
  try {
    if (value.is_number_integer() || value.is_number_unsigned()) {
      euros = kit::money_to_whole_euros(value.dump());
    } else if (value.is_number_float()) {
      euros = kit::money_to_whole_euros(kit::python_float_repr(value.get<double>()));
    } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      euros = kit::money_to_whole_euros(value.get_ref<const std::string&>());
    }
  } catch (...) {
    euros = 0;
  }
  const QString digits = QString::number(euros < 0 ? -euros : euros);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A dot goes in wherever the number of digits still to come is a multiple of three. For
    // 1234567 that holds before the second digit with six left and before the fifth with three
    // left, which gives 1.234.567. The condition on i prevents a leading dot in numbers such as
    // 123456.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QLatin1Char('.');
    grouped += digits[i];
  }
  // The sign is added after grouping, so it does not count as a digit: -1234 becomes "-1.234 €".
  return (euros < 0 ? QStringLiteral("-") : QString()) + grouped + QStringLiteral(" €");
}

// Turns an ISO time into local time for the sync line. A value that is no text, is blank or cannot
// be read gives "unbekannt".
QString Dashboard::_format_time(const Json& value) {
  if (!value.is_string()) return QStringLiteral("unbekannt");
  const QString text = qtext(value.get_ref<const std::string&>()).trimmed();
  if (text.isEmpty()) return QStringLiteral("unbekannt");
  QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid()) {
    // Qt reads at most milliseconds; the server writes microseconds.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    // Keeps three digits of the fraction and whatever follows it, such as the offset:
    // "10:15:30.123456+00:00" becomes "10:15:30.123+00:00". A text without a longer fraction stays
    // the same and fails again.
    QString shorter = text;
    shorter.replace(fraction, QStringLiteral("\\1"));
    moment = QDateTime::fromString(shorter, Qt::ISODateWithMs);
  }
  if (!moment.isValid()) return QStringLiteral("unbekannt");
  // An offset in the text is taken into account: 21:30 at +00:00 reads 23:30 on a computer two
  // hours ahead, and the date moves along when midnight is crossed.
  return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace kd::studio::views::dashboard
