/*
 * Drives the social hub page: its widgets send requests through SocialHubStudioService, and the
 * service's signals bring the answers back to the slots here, which fill the tables, the post list
 * and the editor. List loads and changes carry request numbers, so account_changes_ and
 * post_changes_ can tell when a list was sent before a change was answered. editing_ names what
 * the editor holds, also an unsaved draft, while current_post_id_ is set once the server's id is
 * known. apply_rules derives the enabled controls from the session's flags, the post's status and
 * the changes on their way.
 */
#include "studio/views/drellfeed/drellfeed_dashboard.hpp"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <initializer_list>

#include "link/endpoint.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/common/date_edit.hpp"
#include "studio/views/common/flow_layout.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/drellfeed/drellfeed_labels.hpp"
#include "studio/views/drellfeed/drellfeed_values.hpp"
#include "studio/views/drellfeed/editorial_plan.hpp"
#include "studio/views/drellfeed/release_8_panels.hpp"
#include "studio/views/drellfeed/social_account_dialog.hpp"
#include "studio/views/drellfeed/social_hub_service.hpp"

namespace kd::studio::views::drellfeed {

using common::json_member;
using common::list_member;
using kit::Json;

namespace {

const QString kDash = QStringLiteral("–");

// The text of a value; "–" when it is absent, empty or zero.
QString or_dash(const Json& value) {
  // A follower count of 0 therefore reads "–" in the connections table. The feed does not use this
  // helper for its counts, because there missing likes are shown as "0".
  if (value.is_number() && value.get<double>() == 0) return kDash;
  const QString text = json_text(value);
  return text.isEmpty() ? kDash : text;
}

// Compares exactly, upper and lower case included, so the candidates have to be spelled as the
// server sends the status.
bool status_in(const QString& status, std::initializer_list<const char*> statuses) {
  for (const char* candidate : statuses) {
    if (status == QLatin1String(candidate)) return true;
  }
  return false;
}

}  // namespace

// Until session_loaded brings the user's capabilities, the flags allow reading but no editing,
// approving or publishing. editing_ takes its first key from post_changes_, so post_changes_ has
// to be declared before it in the class.
DrellFeedDashboard::DrellFeedDashboard(int live_refresh_ms, QWidget* parent)
    : StudioPage(parent),
      service_(new SocialHubStudioService(this)),
      live_refresh_(new QTimer(this)),
      flags_({{"social_read", true},
              {"social_edit", false},
              {"social_approve", false},
              {"social_publish", false}}),
      post_changes_([this](const Json& post, std::uint64_t request) {
        // A new post goes out with a null id.
        Json sent = post;
        // Works on a copy because the record handed in is const. An id without text becomes an
        // explicit null, so a new draft and the replacement of a stored post differ by this field
        // alone.
        if (link::endpoint::id_text(sent).empty()) sent["id"] = nullptr;
        service_->save_post(sent, request);
      }),
      editing_(post_changes_.new_key()) {
  // The interval is only set here; the timer first starts in on_open, so a page that was never
  // opened sends no feed requests.
  live_refresh_->setInterval(live_refresh_ms);
  connect(live_refresh_, &QTimer::timeout, this, [this] { load_feed(false); });

  auto* layout = new QVBoxLayout(this);
  auto* title_row = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("DrellFeed Social Hub"), this);
  title->setObjectName(QStringLiteral("Title"));
  title_row->addWidget(title);
  title_row->addWidget(new QLabel(
      QStringLiteral("Instagram, Facebook und TikTok zentral auf dem VPS verwalten"), this));
  title_row->addStretch(1);
  auto* reload_all = new QPushButton(QStringLiteral("↻ Alles aktualisieren"), this);
  title_row->addWidget(reload_all);
  layout->addLayout(title_row);
  status_ =
      common::plain_label(QStringLiteral("Social Hub verbindet sich mit KavoDrell Core ..."), this);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  // The order of the tabs is fixed by the positions in apply_filter: "connections" is 0 and
  // "suite" is 5. A tab that is moved or inserted needs its number changed there too.
  tabs_ = new QTabWidget(this);
  tabs_->addTab(build_connections(), QStringLiteral("Verbindungen"));
  tabs_->addTab(build_feed(), QStringLiteral("Social Feed"));
  // Qt reads a single ampersand in a tab's text as a shortcut mark; the doubled one shows as one
  // "&".
  tabs_->addTab(build_editor(), QStringLiteral("Redaktion && Publisher"));
  plans_ = new EditorialPlanWidget(service_, tabs_);
  tabs_->addTab(plans_, QStringLiteral("4-Wochen-Plan"));
  insights_ = new SocialInsightsPanel(tabs_);
  tabs_->addTab(insights_, QStringLiteral("Analysen && Inbox"));
  suite_ = new EditorialSuitePanel(tabs_);
  tabs_->addTab(suite_, QStringLiteral("Redaktionssuite"));
  layout->addWidget(tabs_, 1);

  // The button runs the same path as opening the page, so it also restarts the interval of the
  // live refresh.
  connect(reload_all, &QPushButton::clicked, this, &DrellFeedDashboard::on_open);
  using S = SocialHubStudioService;
  connect(service_, &S::sessionLoaded, this, &DrellFeedDashboard::session_loaded);
  connect(service_, &S::accountsLoaded, this, &DrellFeedDashboard::accounts_loaded);
  connect(service_, &S::accountSaved, this, &DrellFeedDashboard::account_saved);
  connect(service_, &S::feedLoaded, this, &DrellFeedDashboard::feed_loaded);
  connect(service_, &S::postsLoaded, this, &DrellFeedDashboard::posts_loaded);
  connect(service_, &S::accountFailed, this,
          [this](const QString&, quint64 request) { account_changes_.failed(request); });
  connect(service_, &S::postSaved, this, &DrellFeedDashboard::post_saved);
  connect(service_, &S::postDeleted, this, &DrellFeedDashboard::post_deleted);
  // Only a change's own failure ends it; a save that waited behind a failed creation goes out.
  connect(service_, &S::postFailed, this,
          [this](const QString&, quint64 request) { post_changes_.failed(request); });
  connect(service_, &S::mediaUploaded, this, &DrellFeedDashboard::media_uploaded);
  connect(service_, &S::operationStarted, status_, &QLabel::setText);
  connect(service_, &S::operationSucceeded, this,
          [this](const QString& text) { status_->setText(QStringLiteral("🟢 ") + text); });
  // An error appears twice: it stays in the status line until the next message replaces it, and it
  // goes out as a notification as well.
  connect(service_, &S::operationFailed, this, [this](const QString& error) {
    status_->setText(QStringLiteral("🔴 ") + error);
    services::NotificationService::error(error);
  });
  // The controls of a post or connection with a change on its way follow it.
  post_changes_.set_on_change([this] { apply_rules(); });
  account_changes_.set_on_change([this] { apply_rules(); });
  connect(accounts_, &QTableWidget::itemSelectionChanged, this, [this] { apply_rules(); });
  // Has to come after the tabs are built, since it reaches into the accounts table and the
  // editor's fields. With the starting flags it locks the editor until the session is known.
  apply_rules();
}

QWidget* DrellFeedDashboard::build_connections() {
  auto* tab = new QWidget(this);
  auto* layout = new QVBoxLayout(tab);
  accounts_ =
      record_table({QStringLiteral("Plattform"), QStringLiteral("Status"), QStringLiteral("Konto"),
                    QStringLiteral("Follower"), QStringLiteral("Beiträge"), QStringLiteral("Token"),
                    QStringLiteral("Restlaufzeit"), QStringLiteral("API")},
                   tab);
  layout->addWidget(accounts_, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* edit = new QPushButton(QStringLiteral("⚙ Verbindung bearbeiten"), tab);
  auto* test = new QPushButton(QStringLiteral("🧪 Verbindung testen"), tab);
  auto* renew = new QPushButton(QStringLiteral("🔄 Token erneuern"), tab);
  for (QPushButton* button : {edit, test, renew}) row->addWidget(button);
  layout->addLayout(row);
  connect(edit, &QPushButton::clicked, this, &DrellFeedDashboard::edit_account);
  connect(test, &QPushButton::clicked, this, [this] {
    // change() registers the test under the platform and gives the number that the answer brings
    // back. While it is on its way, apply_rules and edit_account keep the connection's dialog
    // closed. Without a selected row nothing is sent.
    if (const auto platform = selected_platform()) {
      service_->test_account(*platform, account_changes_.change(*platform));
    }
  });
  connect(renew, &QPushButton::clicked, this, [this] {
    if (const auto platform = selected_platform()) {
      service_->renew_account(*platform, account_changes_.change(*platform));
    }
  });
  return tab;
}

// Typing into the filter loads nothing by itself; load_feed reads the field when the button, the
// timer or on_open calls it. The button passes true for refresh, the other two pass false.
QWidget* DrellFeedDashboard::build_feed() {
  auto* tab = new QWidget(this);
  auto* layout = new QVBoxLayout(tab);
  auto* row = new QHBoxLayout();
  filter_ = new QLineEdit(tab);
  filter_->setPlaceholderText(
      QStringLiteral("Plattform: leer = alle, sonst instagram/facebook/tiktok"));
  auto* load = new QPushButton(QStringLiteral("↻ Feed laden"), tab);
  row->addWidget(filter_, 1);
  row->addWidget(load);
  layout->addLayout(row);
  feed_ = record_table({QStringLiteral("Plattform"), QStringLiteral("Zeit"), QStringLiteral("Text"),
                        QStringLiteral("Likes"), QStringLiteral("Kommentare"),
                        QStringLiteral("Aufrufe"), QStringLiteral("Link")},
                       tab);
  layout->addWidget(feed_, 1);
  connect(load, &QPushButton::clicked, this, [this] { load_feed(true); });
  return tab;
}

QWidget* DrellFeedDashboard::build_editor() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  posts_ = new QListWidget(splitter);
  posts_->setMinimumWidth(280);
  auto* editor = new QWidget(splitter);
  auto* layout = new QVBoxLayout(editor);
  auto* form = new QFormLayout();
  title_ = new QLineEdit(editor);
  form->addRow(QStringLiteral("Interner Titel"), title_);
  auto* boxes = new QHBoxLayout();
  // One index ties a platform together: the entry in PLATFORM_LABELS, its check box and its text
  // field. load_post and save_post walk the same indices, so the two arrays must be filled in the
  // order of the labels.
  for (std::size_t index = 0; index < PLATFORM_LABELS().size(); ++index) {
    platform_boxes_[index] =
        new QCheckBox(QString::fromUtf8(PLATFORM_LABELS()[index].second), editor);
    boxes->addWidget(platform_boxes_[index]);
  }
  boxes->addStretch(1);
  form->addRow(QStringLiteral("Plattformen"), boxes);
  for (std::size_t index = 0; index < PLATFORM_LABELS().size(); ++index) {
    const QString label = QString::fromUtf8(PLATFORM_LABELS()[index].second);
    auto* text = new QPlainTextEdit(editor);
    text->setMaximumHeight(100);
    text->setPlaceholderText(QStringLiteral("Eigener ") + label +
                             QStringLiteral("-Text mit plattformspezifischen Hashtags"));
    platform_texts_[index] = text;
    form->addRow(label + QStringLiteral("-Text"), text);
  }
  auto* media_row = new QHBoxLayout();
  media_ = new QLineEdit(editor);
  media_->setPlaceholderText(QStringLiteral("Öffentliche Medien-URL oder Datei auf den VPS laden"));
  auto* upload = new QPushButton(QStringLiteral("📎 Medium hochladen"), editor);
  media_row->addWidget(media_, 1);
  media_row->addWidget(upload);
  form->addRow(QStringLiteral("Bild/Video"), media_row);
  // The suggested time is one hour (3600 seconds) after the page was built. load_post does not
  // touch this field, so a chosen time stays when another post is opened.
  scheduled_ = new common::DateTimeEdit(QDateTime::currentDateTime().addSecs(3600), editor);
  form->addRow(QStringLiteral("Geplant für"), scheduled_);
  layout->addLayout(form);
  post_status_ = common::plain_label(QStringLiteral("Neuer Entwurf"), editor);
  post_status_->setWordWrap(true);
  layout->addWidget(post_status_);
  auto* actions = new QHBoxLayout();
  auto* create = new QPushButton(QStringLiteral("＋ Neuer Entwurf"), editor);
  auto* remove = new QPushButton(QStringLiteral("🗑 Entfernen"), editor);
  auto* save = new QPushButton(QStringLiteral("💾 Speichern"), editor);
  actions->addWidget(create);
  actions->addWidget(remove);
  actions->addStretch(1);
  actions->addWidget(save);
  layout->addLayout(actions);
  // Goes on in a second row where the editor is narrow.
  auto* workflow = new common::FlowLayout();
  // Each caption is paired with the action name that post_action hands to the service. The
  // captions are also the keys by which apply_rules finds the buttons, so a changed text has to be
  // changed in both places.
  add_action_buttons(*workflow, editor,
                     {{"➡ Zur Freigabe", "submit"},
                      {"✅ Freigeben", "approve"},
                      {"↩ Überarbeiten", "reject"},
                      {"🕓 Einplanen", "schedule"},
                      {"🚀 Jetzt veröffentlichen", "publish"}},
                     [this](const QString& action) { post_action(action); });
  layout->addLayout(workflow);
  layout->addStretch(1);
  splitter->addWidget(posts_);
  splitter->addWidget(editor);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);

  // The item is null when the list loses its current entry; the editor then keeps what it shows.
  // Otherwise the id stored with the entry leads to the record in posts_by_id_.
  connect(posts_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item != nullptr) open_post(item->data(Qt::UserRole).toString());
  });
  connect(create, &QPushButton::clicked, this, &DrellFeedDashboard::new_draft);
  connect(remove, &QPushButton::clicked, this, &DrellFeedDashboard::delete_post);
  connect(save, &QPushButton::clicked, this, &DrellFeedDashboard::save_post);
  connect(upload, &QPushButton::clicked, this, &DrellFeedDashboard::choose_media);
  return splitter;
}

// Searches the children at every depth, the panels of the other tabs included, and takes the first
// button whose text matches exactly. A caption used as a key must therefore be unique on the page.
// The result is null when no button has it.
QPushButton* DrellFeedDashboard::button(const QString& caption) const {
  for (QPushButton* candidate : findChildren<QPushButton*>()) {
    if (candidate->text() == caption) return candidate;
  }
  return nullptr;
}

// Sends the loads without waiting for one another; each answer fills its own part of the page when
// it arrives. The live refresh starts last, so a page that went away during the feed's warning
// does not reach it.
void DrellFeedDashboard::on_open() {
  service_->load_session();
  load_accounts();
  load_posts();
  plans_->refresh();
  // A filter the feed refuses says so in a box, inside which the page may go.
  const QPointer<DrellFeedDashboard> alive(this);
  load_feed(false);
  if (!alive) return;
  insights_->on_open();
  suite_->on_open();
  live_refresh_->start();
}

void DrellFeedDashboard::apply_filter(const main_window::NavigationContext& context) {
  const Json& filters = json_member(context, "filters");
  // Filters that are not an object count as empty, which leads to the default tab below.
  const QString tab = json_text(json_member(filters.is_object() ? filters : Json::object(), "tab"));
  const std::pair<const char*, int> tabs[] = {{"connections", 0}, {"feed", 1},      {"editor", 2},
                                              {"plan", 3},        {"analytics", 4}, {"suite", 5}};
  // The feed is the fallback for a missing or unknown tab name. A context with tab "plan" opens
  // position 3, one with tab "posts" matches no name and opens position 1.
  int index = 1;
  for (const auto& [name, position] : tabs) {
    if (tab == QLatin1String(name)) index = position;
  }
  tabs_->setCurrentIndex(index);
  // The query becomes the feed's platform filter and is used by the next load; nothing is loaded
  // here. An empty query leaves the field as it is.
  if (const QString query = json_text(json_member(context, "query")); !query.isEmpty()) {
    filter_->setText(query);
  }
}

void DrellFeedDashboard::shutdown() {
  // The timer stops before the service does, so no later tick can ask a closed service for the
  // feed.
  live_refresh_->stop();
  service_->shutdown();
  // The two tabs that call the server themselves: a closed page shows no late answer or error.
  insights_->tasks().shutdown();
  suite_->tasks().shutdown();
}

// Works out every lock anew from the current state, so it can be called at any time and as often
// as needed. The status comes from the argument if there is one, otherwise from the stored record
// of the current post, and is "draft" when neither has one.
void DrellFeedDashboard::apply_rules(const std::optional<QString>& given) {
  QString status = QStringLiteral("draft");
  if (given) {
    status = *given;
  } else if (current_post_id_) {
    const auto found = posts_by_id_.find(current_post_id_->toStdString());
    if (found != posts_by_id_.end()) {
      const QString stored = json_text(json_member(found->second, "status"));
      if (!stored.isEmpty()) status = stored;
    }
  }
  if (status.isEmpty()) status = QStringLiteral("draft");
  const auto flag = [this](const char* name) {
    const Json& value = json_member(flags_, name);
    // A flag counts only as a real boolean true; an absent flag, a number or a text leaves the
    // control locked.
    return value.is_boolean() && value.get<bool>();
  };
  // While a workflow action or the removal of the post is on its way, the editor waits for the
  // status it leads to; while its save is, the steps wait for it (the service runs calls side by
  // side, so a step could overtake the save). A second save may follow the first.
  const bool post = current_post_id_.has_value();
  const bool waiting = post && post_changes_.acting(*current_post_id_);
  // Example: while the save of a stored draft is on its way, waiting is false and stepping is
  // false. The fields and the save button stay usable, but submitting and removing wait. Once a
  // workflow step is on its way, waiting is true and the fields lock as well.
  const bool stepping = !waiting && !post_changes_.saving(editing_);
  const bool editable =
      !waiting && flag("social_edit") && status_in(status, {"draft", "failed", "rejected"});
  // A caption without a button is passed over, so a wrong caption shows up as a button that never
  // changes its state.
  const auto enable = [this](const char* caption, bool on) {
    if (QPushButton* found = button(QString::fromUtf8(caption))) found->setEnabled(on);
  };
  // The dialog opens on the stored connection: not while a change of it is on its way.
  const std::optional<QString> platform = selected_platform();
  enable("⚙ Verbindung bearbeiten",
         flag("discord_admin") && !(platform && account_changes_.changing(*platform)));
  enable("🔄 Token erneuern", flag("discord_admin"));
  enable("💾 Speichern", editable);
  enable("📎 Medium hochladen", editable);
  title_->setEnabled(editable);
  media_->setEnabled(editable);
  for (std::size_t index = 0; index < platform_boxes_.size(); ++index) {
    platform_boxes_[index]->setEnabled(editable);
    platform_texts_[index]->setEnabled(editable);
  }
  // Submitting needs an id, because the service acts on the stored post. A new draft has the
  // status "draft" but no id yet, so it can be saved and not submitted.
  enable("➡ Zur Freigabe", stepping && editable && post);
  enable("🗑 Entfernen",
         stepping && flag("social_edit") && post &&
             status_in(status, {"draft", "failed", "review", "approved", "rejected", "scheduled"}));
  // This step and the ones below need no check for an id: a new draft's status is "draft", which
  // none of them accepts.
  enable("✅ Freigeben", stepping && flag("social_approve") && status == QLatin1String("review"));
  enable("↩ Überarbeiten",
         stepping && flag("social_approve") && status_in(status, {"review", "approved"}));
  enable("🕓 Einplanen", stepping && flag("social_publish") && status == QLatin1String("approved"));
  // A post that failed is also editable, so it can either be corrected and saved or published
  // again directly.
  enable("🚀 Jetzt veröffentlichen", stepping && flag("social_publish") &&
                                        status_in(status, {"failed", "approved", "scheduled"}));
}

// Gives whole days from a number of seconds, or "–" when the value is not a number. 172799 seconds
// are 1 day, since the second day is not complete.
QString DrellFeedDashboard::remaining_text(const Json& seconds) {
  if (!seconds.is_number()) return kDash;
  const auto whole = static_cast<long long>(std::trunc(seconds.get<double>()));
  // Rounded down, also below zero: an hour past the end is -1 days.
  const long long days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  return QString::number(days) + QStringLiteral(" Tage");
}

// Writes the local time together with its offset from UTC, so the moment stays the same whatever
// time zone the reader uses.
QString DrellFeedDashboard::scheduled_text(const QDateTime& local) {
  QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  if (const int milliseconds = local.time().msec(); milliseconds != 0) {
    // The fraction is padded to three digits: 50 milliseconds become ".050", where ".50" would
    // mean half a second.
    text += QStringLiteral(".%1").arg(milliseconds, 3, 10, QLatin1Char('0'));
  }
  // The sign is written separately and the digits come from the absolute value. An offset of
  // -12600 seconds is 210 minutes, so 210 / 60 = 3 and 210 % 60 = 30 give "-03:30".
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  text += QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
  return text;
}

void DrellFeedDashboard::session_loaded(const Json& session) {
  // Flags only from an object of flags; a list or any other form is ignored.
  if (const Json& capabilities = json_member(session, "capabilities"); capabilities.is_object()) {
    // The answer is merged into the flags: a name it does not mention keeps its earlier value, so
    // a right is withdrawn only when the server names it.
    for (const auto& [name, value] : capabilities.items()) flags_[name] = value;
  }
  apply_rules();
}

// load_sent() numbers the request at the moment it goes out; accounts_loaded compares that number
// with the changes answered since.
void DrellFeedDashboard::load_accounts() { service_->load_accounts(account_changes_.load_sent()); }

// Rebuilds the table and the map behind it from one answer. The map keeps the full record of each
// platform, from which edit_account opens its dialog.
void DrellFeedDashboard::accounts_loaded(const Json& answer, quint64 request) {
  // Sent before a connection's change was answered: the reload after it follows.
  if (account_changes_.stale(request)) return;
  account_changes_.load_shown(request);
  accounts_by_platform_.clear();
  const Json& accounts = list_member(answer, "accounts");
  // Going through zero rows drops the old cells and with them the selection, before the new rows
  // are made.
  accounts_->setRowCount(0);
  accounts_->setRowCount(static_cast<int>(accounts.size()));
  int row = 0;
  for (const Json& account : accounts) {
    const QString platform = json_text(json_member(account, "platform"));
    accounts_by_platform_[platform.toStdString()] = account;
    QString status = QStringLiteral("⚪ Nicht eingerichtet");
    // The connected state wins over the configured one, so an account that is both shows as
    // connected. One that is neither shows as not set up.
    if (json_text(json_member(account, "status")) == QLatin1String("connected")) {
      status = QStringLiteral("🟢 Verbunden");
    } else if (kit::truthy(json_member(account, "configured"))) {
      status = QStringLiteral("🟡 Konfiguriert");
    }
    const QStringList cells = {platform_label(platform),
                               status,
                               or_dash(json_member(account, "display_name")),
                               or_dash(json_member(account, "followers")),
                               or_dash(json_member(account, "posts")),
                               or_dash(json_member(account, "token_type")),
                               remaining_text(json_member(account, "expires_in_seconds")),
                               or_dash(json_member(account, "api_version"))};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells.at(column));
      // The first cell shows a label, so the platform's key is stored beside it. selected_platform
      // reads the key from this column.
      if (column == 0) item->setData(Qt::UserRole, platform);
      accounts_->setItem(row, column, item);
    }
    ++row;
  }
  // Account names and status words stay readable; the last column still takes the rest.
  common::fit_columns_to_contents(*accounts_);
  // The rebuild has cleared the selection. Selecting the first row gives the buttons below a
  // connection to work on, and the selection signal runs apply_rules.
  if (accounts_->rowCount() > 0) accounts_->selectRow(0);
}

// Whichever cell is selected, its row leads to column 0, where accounts_loaded stored the key. An
// empty table or a missing first cell gives nothing.
std::optional<QString> DrellFeedDashboard::selected_platform() const {
  const QList<QTableWidgetItem*> selected = accounts_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const QTableWidgetItem* first = accounts_->item(selected.front()->row(), 0);
  if (first == nullptr) return std::nullopt;
  return first->data(Qt::UserRole).toString();
}

void DrellFeedDashboard::edit_account() {
  const std::optional<QString> platform = selected_platform();
  if (!platform || account_changes_.changing(*platform)) return;
  const auto found = accounts_by_platform_.find(platform->toStdString());
  // A platform without a stored record still opens the dialog, with an empty object.
  const Json account = found == accounts_by_platform_.end() ? Json::object() : found->second;
  Json values;
  {
    // The dialog and what was typed into it go when this block ends.
    // It goes with the page when the page goes while it is open: then nothing follows.
    dialogs::OwnedDialog<SocialAccountDialog> dialog(*platform, account, this);
    if (dialog.run() != QDialog::Accepted) return;
    values = dialog->values();
  }
  // The change is registered only after the dialog was accepted, so a cancelled dialog leaves no
  // change open that would keep the edit button locked.
  service_->configure_account(*platform, values, account_changes_.change(*platform));
}

void DrellFeedDashboard::account_saved(const Json& account, quint64 request) {
  // The change has to be marked as answered before load_accounts numbers the reload. A reload
  // numbered earlier would count as stale and its answer would be dropped.
  account_changes_.changed(request);
  if (const QString platform = json_text(json_member(account, "platform")); !platform.isEmpty()) {
    // The map takes the answer at once, so the dialog opens on the saved values even before the
    // reload arrives.
    accounts_by_platform_[platform.toStdString()] = account;
  }
  load_accounts();
}

// Blanks around the filter and capitals do not matter: " Instagram " becomes "instagram". Any
// other word than the three platforms shows a warning and sends nothing, so the feed on screen
// stays.
void DrellFeedDashboard::load_feed(bool refresh) {
  const QString platform = filter_->text().trimmed().toLower();
  if (!platform.isEmpty() && platform != QLatin1String("instagram") &&
      platform != QLatin1String("facebook") && platform != QLatin1String("tiktok")) {
    dialogs::MessageBoxes::warning(
        this, QStringLiteral("Social Feed"),
        QStringLiteral("Bitte instagram, facebook oder tiktok eintragen."));
    return;
  }
  // An empty filter goes out as no platform, which asks for all of them. The counter rises only
  // for loads that are really sent, so a refused filter does not make a running load's answer
  // outdated.
  service_->load_feed(platform.isEmpty() ? std::nullopt : std::optional(platform), refresh,
                      ++feed_request_);
}

void DrellFeedDashboard::feed_loaded(const Json& answer, quint64 request) {
  // Only the newest load's answer: an older one is of another filter or of before a refresh.
  if (request != 0 && request != feed_request_) return;
  const Json& items = list_member(answer, "posts");
  feed_->setRowCount(0);
  feed_->setRowCount(static_cast<int>(items.size()));
  int row = 0;
  for (const Json& item : items) {
    const QString stamp = json_text(json_member(item, "timestamp"));
    const QString likes = json_text(json_member(item, "likes"));
    const QString comments = json_text(json_member(item, "comments"));
    const QString views = json_text(json_member(item, "views"));
    const QStringList cells = {platform_label(json_text(json_member(item, "platform"))),
                               stamp.isEmpty() ? kDash : stamp,
                               json_text(json_member(item, "text")),
                               likes.isEmpty() ? QStringLiteral("0") : likes,
                               comments.isEmpty() ? QStringLiteral("0") : comments,
                               views.isEmpty() ? kDash : views,
                               json_text(json_member(item, "url"))};
    set_row(*feed_, row++, cells);
  }
}

void DrellFeedDashboard::load_posts() { service_->load_posts(post_changes_.load_sent()); }

// Rebuilds the post list and brings the editor back to the post it held. If that post is not in
// the answer, or the editor held a new draft, the first entry is opened; an empty list leads to a
// blank draft.
void DrellFeedDashboard::posts_loaded(const Json& answer, quint64 request) {
  // Sent before a post's change was answered: it would show the post as it was before, and the
  // reload after that change follows.
  if (post_changes_.stale(request)) return;
  post_changes_.load_shown(request);
  // A copy, since opening an entry below sets current_post_id_ anew.
  const std::optional<QString> remembered = current_post_id_;
  posts_by_id_.clear();
  QListWidgetItem* current = nullptr;
  {
    // Clearing and filling would otherwise report changes of the current entry and load posts into
    // the editor halfway through. The block ends before the final selection, whose signal is
    // needed.
    const QSignalBlocker quiet(posts_);
    posts_->clear();
    for (const Json& post : list_member(answer, "posts")) {
      const QString id = common::qtext(link::endpoint::id_text(post));
      posts_by_id_[id.toStdString()] = post;
      const QString title = json_text(json_member(post, "title"));
      auto* item = new QListWidgetItem(status_label(json_text(json_member(post, "status"))) +
                                       QStringLiteral(" · ") +
                                       (title.isEmpty() ? QStringLiteral("Ohne Titel") : title));
      item->setData(Qt::UserRole, id);
      posts_->addItem(item);
      if (remembered && id == *remembered) current = item;
    }
  }
  if (current == nullptr && posts_->count() > 0) current = posts_->item(0);
  if (current == nullptr) {
    new_draft();
    return;
  }
  // The emptied list has no current entry, so this loads the post into the editor.
  posts_->setCurrentItem(current);
}

// Makes a stored post the editor's content. Both keys are set before load_post, because
// apply_rules at its end asks by them whether a change of this post is on its way. An id that is
// not in the list changes nothing.
void DrellFeedDashboard::open_post(const QString& id) {
  const auto found = posts_by_id_.find(id.toStdString());
  if (found == posts_by_id_.end()) return;
  editing_ = id;
  current_post_id_ = id;
  // While a save of the post is on its way, what was sent: the list still holds the post before.
  load_post(post_changes_.opened(id, found->second));
  // Comes after load_post, which has just overwritten the media field with the stored address.
  // extract() takes the waiting medium out of the map, so it is filled in once and not again at
  // the next opening.
  if (auto media = uploaded_.extract(id)) media_->setText(media.mapped());
}

// Overwrites the editor's fields except the planned time; what the record lacks becomes an empty
// text or an unticked box. The keys editing_ and current_post_id_ are left to the caller.
void DrellFeedDashboard::load_post(const Json& post) {
  title_->setText(json_text(json_member(post, "title")));
  QStringList platforms;
  for (const Json& key : list_member(post, "platforms")) platforms.append(json_text(key));
  const Json& texts = json_member(post, "texts");
  for (std::size_t index = 0; index < PLATFORM_LABELS().size(); ++index) {
    const char* key = PLATFORM_LABELS()[index].first;
    platform_boxes_[index]->setChecked(platforms.contains(QLatin1String(key)));
    platform_texts_[index]->setPlainText(json_text(json_member(texts, key)));
  }
  media_->setText(json_text(json_member(post, "media_url")));
  QString status = json_text(json_member(post, "status"));
  if (status.isEmpty()) status = QStringLiteral("draft");
  QString line = QStringLiteral("Status: ") + status_label(status);
  if (const QString error = json_text(json_member(post, "error")); !error.isEmpty()) {
    line += QStringLiteral("\nHinweis: ") + error;
  }
  post_status_->setText(line);
  // The status is passed on because the record may be newer than the one in posts_by_id_, which
  // apply_rules would otherwise read.
  apply_rules(status);
}

void DrellFeedDashboard::new_draft() {
  {
    // Dropping the selection is silent, so no signal from the list reaches the editor while it
    // changes over.
    const QSignalBlocker quiet(posts_);
    posts_->setCurrentItem(nullptr);
    posts_->clearSelection();
  }
  // Each draft gets its own key, so the answer to a save or an upload of the previous draft is not
  // taken for this one.
  editing_ = post_changes_.new_key();
  current_post_id_.reset();
  // A record with nothing but a status empties the other fields through load_post.
  load_post({{"status", "draft"}});
}

// Collects the editor's fields and leaves the sending to post_changes_. The planned time is not
// part of it; that goes out with the "schedule" action.
void DrellFeedDashboard::save_post() {
  if (!kit::truthy(json_member(flags_, "social_edit"))) return;
  Json platforms = Json::array();
  Json texts = Json::object();
  for (std::size_t index = 0; index < PLATFORM_LABELS().size(); ++index) {
    const char* key = PLATFORM_LABELS()[index].first;
    if (platform_boxes_[index]->isChecked()) platforms.push_back(key);
    // The text of every platform is kept, also where its box is not ticked. With one box ticked,
    // platforms holds one key while texts holds an entry for each label.
    texts[key] = platform_texts_[index]->toPlainText().trimmed().toStdString();
  }
  // The id comes from the editor's record; a second save of a new draft waits for the first
  // one's id and goes out as a replacement.
  post_changes_.save(editing_, {{"id", nullptr},
                                {"title", title_->text().trimmed().toStdString()},
                                {"platforms", std::move(platforms)},
                                {"texts", std::move(texts)},
                                {"media_url", media_->text().trimmed().toStdString()}});
}

void DrellFeedDashboard::post_saved(const Json& post, quint64 request) {
  const QString id = common::qtext(link::endpoint::id_text(post));
  // The answer lands on the post it was for: a new draft still in the editor takes its id, so
  // the reload selects it; any other post stays where the user left the editor.
  if (const auto key = post_changes_.saved(request, id)) {
    if (*key == editing_ && !current_post_id_) {
      // editing_ still holds the draft's key here. The reload below finds the new id as the
      // remembered post, selects it, and open_post then sets editing_ to the id. While no id is
      // known, the editor goes on as a new draft.
      if (const QString stored = post_changes_.id_of(editing_); !stored.isEmpty()) {
        current_post_id_ = stored;
      }
    }
  } else {
    // The request did not belong to a save, so it is ended as an ordinary change of the post.
    post_changes_.changed(request);
  }
  apply_rules();
  // Goes out after the answer was recorded above, so the reload is not stale itself.
  load_posts();
}

void DrellFeedDashboard::post_deleted(const QString& post_id, quint64 request) {
  post_changes_.changed(request);
  // Only the removed post leaves the editor.
  if (current_post_id_ == post_id) {
    // With a new key and no id there is no post to remember, so the reload opens the first
    // remaining post or, if there is none, a blank draft.
    editing_ = post_changes_.new_key();
    current_post_id_.reset();
  }
  load_posts();
}

void DrellFeedDashboard::delete_post() {
  if (!current_post_id_) return;
  if (!dialogs::Prompts::question(
          this, QStringLiteral("Entwurf entfernen"),
          QStringLiteral("Soll dieser Social-Media-Entwurf wirklich entfernt werden?"))) {
    return;
  }
  // The true marks a change that the editor has to wait for, as the workflow steps do; saves go
  // through post_changes_.save() instead.
  service_->delete_post(*current_post_id_, post_changes_.change(*current_post_id_, true));
}

void DrellFeedDashboard::choose_media() {
  const QString path = dialogs::FileDialogs::get_open_file_name(
      this, QStringLiteral("Social-Medium auswählen"),
      QStringLiteral("Medien (*.png *.jpg *.jpeg *.webp *.gif *.mp4)"));
  if (path.isEmpty()) return;
  const quint64 request = ++last_upload_;
  // Notes which post or draft the file was chosen for before the upload starts, since the user may
  // open another one in the meantime.
  uploads_[request] = editing_;
  service_->upload_media(path, request);
}

// Puts the address of an uploaded file where it belongs. If the file was chosen for draft A and
// the editor now shows post B, the field of B stays untouched. An answer whose number is not noted
// goes straight into the editor.
void DrellFeedDashboard::media_uploaded(const Json& answer, quint64 request) {
  const QString url = json_text(json_member(answer, "public_url"));
  const auto upload = uploads_.find(request);
  if (upload == uploads_.end() || upload->second == editing_) {
    if (upload != uploads_.end()) uploads_.erase(upload);
    media_->setText(url);
    return;
  }
  // The editor shows another post by now: the medium waits for its own.
  uploaded_[upload->second] = url;
  uploads_.erase(upload);
}

// Gathers what an action needs and sends it for the stored post: "reject" asks for a reason,
// "schedule" adds the time and "publish" asks for confirmation. The others go out at once with an
// empty object.
void DrellFeedDashboard::post_action(const QString& action) {
  if (!current_post_id_) {
    if (action == QLatin1String("reject")) return;
    dialogs::MessageBoxes::warning(this, QStringLiteral("Social Publisher"),
                                   QStringLiteral("Bitte den Entwurf zuerst speichern."));
    return;
  }
  Json payload = Json::object();
  if (action == QLatin1String("reject")) {
    const std::optional<QString> reason = dialogs::Prompts::get_text(
        this, QStringLiteral("Zur Überarbeitung"), QStringLiteral("Hinweis für die Redaktion:"));
    // Cancelling gives no value and stops the action, while a confirmed empty text is sent as an
    // empty reason.
    if (!reason) return;
    payload["reason"] = reason->trimmed().toStdString();
  } else if (action == QLatin1String("schedule")) {
    // A time that does not exist is refused as typed, never moved to another.
    if (const QString problem = scheduled_->problem(); !problem.isEmpty()) {
      dialogs::MessageBoxes::warning(this, QStringLiteral("Social Publisher"), problem,
                                     [scheduled = scheduled_] { scheduled->setFocus(); });
      return;
    }
    payload["scheduled_at"] = scheduled_text(scheduled_->date_time()).toStdString();
  } else if (action == QLatin1String("publish")) {
    if (!dialogs::Prompts::question(this, QStringLiteral("Jetzt veröffentlichen"),
                                    QStringLiteral("Der freigegebene Beitrag wird jetzt an alle "
                                                   "ausgewählten Plattformen übertragen. "
                                                   "Fortfahren?"))) {
      return;
    }
  }
  // Registering the change runs apply_rules, which locks the fields and the workflow buttons until
  // the answer or the failure of this request arrives.
  service_->post_action(*current_post_id_, action, payload,
                        post_changes_.change(*current_post_id_, true));
}

}  // namespace kd::studio::views::drellfeed
