/*
 * Runs server calls for two panels and draws their answers into tables. A panel hands run() an
 * operation; its result comes back through the loaded signal to the panel's show_result, and an
 * error through failed into a warning box. Calls overlap, so each result carries a "kind" that
 * tells show_result how to read it. The editorial panel also stamps its loads, so that a list
 * requested before a change was answered does not replace newer data. Neither constructor loads
 * anything; the first call goes out with on_open or a button.
 */
#include "studio/views/drellfeed/release_8_panels.hpp"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "link/endpoint.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/load_and_change.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/drellfeed/drellfeed_values.hpp"

namespace kd::studio::views::drellfeed {

using common::json_member;
using common::list_member;
using kit::Json;

namespace {

// A count: 0 when absent.
QString count_of(const Json& value, const char* fallback = "0") {
  const QString text = json_text(value);
  return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

}  // namespace

RemoteWidget::RemoteWidget(QWidget* parent) : QWidget(parent) {}

// The operation runs on the pool while the widget stays usable, so callers capture values and
// leave widgets alone. An outcome that arrives emits exactly one of the two signals, which is
// where the panels continue.
void RemoteWidget::run(std::function<Json(link::RemoteControlClient&)> operation) {
  // A key of its own per call: calls run side by side and each outcome is shown as it ends.
  const QString key = QStringLiteral("call-%1").arg(++calls_);
  tasks_.remote(key, std::move(operation), [this](const common::TaskOutcome<Json>& outcome) {
    if (outcome.ok()) {
      Q_EMIT loaded(outcome.value());
    } else {
      Q_EMIT failed(outcome.error());
    }
  });
}

// --- insights

SocialInsightsPanel::SocialInsightsPanel(QWidget* parent) : RemoteWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  summary_ = common::plain_label(
      QStringLiteral("Kennzahlen werden aus dem 5–10-Minuten-Cache geladen."), this);
  // The doubled ampersand is Qt's escape: a single one would mark a shortcut letter instead of
  // being shown.
  inbox_ = new QPushButton(QStringLiteral("💬 Kommentare && Nachrichten"), this);
  refresh_ = new QPushButton(QStringLiteral("↻ Kennzahlen aktualisieren"), this);
  row->addWidget(summary_, 1);
  row->addWidget(inbox_);
  row->addWidget(refresh_);
  layout->addLayout(row);
  table_ = record_table(
      {QStringLiteral("Plattform"), QStringLiteral("Zeit"), QStringLiteral("Beitrag"),
       QStringLiteral("Likes"), QStringLiteral("Kommentare"), QStringLiteral("Aufrufe")},
      this);
  layout->addWidget(table_, 1);

  connect(inbox_, &QPushButton::clicked, this, &SocialInsightsPanel::load_inbox);
  connect(refresh_, &QPushButton::clicked, this, &SocialInsightsPanel::refresh_analytics);
  connect(this, &RemoteWidget::loaded, this, &SocialInsightsPanel::show_result);
  connect(this, &RemoteWidget::failed, this, [this](const QString& error) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Social Hub"), error);
  });
}

void SocialInsightsPanel::on_open() {
  // The "kind" tag is added here because the answer alone does not tell show_result which call it
  // belongs to.
  run([](link::RemoteControlClient& client) {
    return Json{{"kind", "analytics"}, {"data", client.social_analytics(false)}};
  });
}

void SocialInsightsPanel::refresh_analytics() {
  // Differs from on_open only in the flag that forces a refresh. The tag is the same, so both
  // answers are drawn by the same branch of show_result.
  run([](link::RemoteControlClient& client) {
    return Json{{"kind", "analytics"}, {"data", client.social_analytics(true)}};
  });
}

// The inbox takes over the metrics' table and summary; the metrics return with the next analytics
// answer.
void SocialInsightsPanel::load_inbox() {
  run([](link::RemoteControlClient& client) {
    return Json{{"kind", "inbox"}, {"data", client.social_inbox(true)}};
  });
}

// Draws whichever answer arrives, in order of arrival. Only the kind "inbox" selects the first
// branch; everything else is read as metrics.
void SocialInsightsPanel::show_result(const Json& result) {
  const Json& answer = json_member(result, "data");
  table_->setRowCount(0);
  if (json_text(json_member(result, "kind")) == QLatin1String("inbox")) {
    const Json& entries = list_member(answer, "entries");
    summary_->setText(
        QString::number(entries.size()) +
        QStringLiteral(" abrufbare Kommentare/Nachrichten · nur mit Plattformfreigabe"));
    // The rows are created before they are filled, since a QTableWidget holds no items outside its
    // row count. Entries have no like or comment counts, so those two cells stay empty.
    table_->setRowCount(static_cast<int>(entries.size()));
    int row = 0;
    for (const Json& entry : entries) {
      set_row(*table_, row++,
              {json_text(json_member(entry, "platform")),
               json_text(json_member(entry, "created_at")), json_text(json_member(entry, "text")),
               QString(), QString(), json_text(json_member(entry, "kind"))});
    }
    return;
  }
  const Json& totals = json_member(answer, "totals");
  // An answer without totals still gives a full line: "0 Beiträge · 0 Likes · 0 Aufrufe · Cache
  // 600 s".
  summary_->setText(count_of(json_member(totals, "posts")) + QStringLiteral(" Beiträge · ") +
                    count_of(json_member(totals, "likes")) + QStringLiteral(" Likes · ") +
                    count_of(json_member(totals, "views")) + QStringLiteral(" Aufrufe · Cache ") +
                    count_of(json_member(answer, "cache_seconds"), "600") + QStringLiteral(" s"));
  const Json& posts = list_member(answer, "posts");
  table_->setRowCount(static_cast<int>(posts.size()));
  int row = 0;
  for (const Json& post : posts) {
    // A post without metrics shows 0 in its three count columns rather than blanks.
    const Json& metrics = json_member(post, "metrics");
    set_row(*table_, row++,
            {json_text(json_member(post, "platform")), json_text(json_member(post, "published_at")),
             json_text(json_member(post, "text")), count_of(json_member(metrics, "likes")),
             count_of(json_member(metrics, "comments")), count_of(json_member(metrics, "views"))});
  }
}

// --- editorial suite

EditorialSuitePanel::EditorialSuitePanel(QWidget* parent) : RemoteWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  auto* create = new QPushButton(QStringLiteral("＋ 4-Wochen-Paket"), this);
  row->addWidget(create);
  connect(create, &QPushButton::clicked, this, &EditorialSuitePanel::create_package);
  // The second text of each pair is the verb package_action receives and passes to the server as
  // it is. "reject" is also compared there, so changing it here alone would drop the question for
  // a reason.
  add_action_buttons(*row, this,
                     {{"Zur Freigabe", "submit"},
                      {"Freigeben", "approve"},
                      {"Ablehnen", "reject"},
                      {"Wiederholen", "retry"}},
                     [this](const QString& action) { package_action(action); });
  row->addStretch(1);
  auto* reload = new QPushButton(QStringLiteral("↻"), this);
  row->addWidget(reload);
  connect(reload, &QPushButton::clicked, this, &EditorialSuitePanel::on_open);
  layout->addLayout(row);
  table_ = record_table(
      {QStringLiteral("Titel"), QStringLiteral("Zeitraum"), QStringLiteral("Status"),
       QStringLiteral("Stufe"), QStringLiteral("Aufgaben"), QStringLiteral("Plattformen")},
      this);
  layout->addWidget(table_, 1);

  connect(this, &RemoteWidget::loaded, this, &EditorialSuitePanel::show_result);
  connect(this, &RemoteWidget::failed, this, [this](const QString& error) {
    dialogs::MessageBoxes::warning(this, QStringLiteral("Redaktionssuite"), error);
  });
}

// Each result says whether it is the suite's own answer: only the answer of a change leads to a
// further load, so a suite answer without packages cannot start one load after another.
void EditorialSuitePanel::on_open() {
  // The stamp is taken as the lambda is built, before the call is handed to the pool, and travels
  // back inside the result. show_result can then tell whether a change was answered after this
  // load was sent.
  run([sent = changes_.load_sent()](link::RemoteControlClient& client) {
    return Json{{"kind", "suite"}, {"sent", sent}, {"data", client.editorial_suite()}};
  });
}

void EditorialSuitePanel::create_package() {
  const std::optional<QString> answer = dialogs::Prompts::get_text(
      this, QStringLiteral("Redaktionspaket"), QStringLiteral("Titel der vierwöchigen Serie:"));
  // A cancelled prompt and a title of blanks both end here without a call.
  if (!answer) return;
  const std::string title = answer->trimmed().toStdString();
  if (title.empty()) return;
  // The title doubles as the instagram text, and the package starts today with one open task. For
  // the title "Herbst" the variants are {"instagram": {"text": "Herbst"}}. No end date is sent.
  const Json package = {
      {"title", title},
      {"start_date", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
      {"platform_variants", {{"instagram", {{"text", title}}}}},
      {"tasks", Json::array({{{"title", "Inhalte vorbereiten"}, {"status", "open"}}})}};
  run([package](link::RemoteControlClient& client) {
    return Json{{"kind", "change"}, {"data", client.save_editorial_package(package)}};
  });
}

// Checks the selection first, so no reason is asked for when there is no package to act on. The
// list is left alone until the answer arrives in show_result.
void EditorialSuitePanel::package_action(const QString& action) {
  const std::optional<Json> package = selected_package();
  if (!package) {
    dialogs::MessageBoxes::information(this, QStringLiteral("Redaktionssuite"),
                                       QStringLiteral("Bitte zuerst ein Paket auswählen."));
    return;
  }
  // Stays an empty object for every action except reject.
  Json payload = Json::object();
  if (action == QLatin1String("reject")) {
    const std::optional<QString> reason = dialogs::Prompts::get_text(
        this, QStringLiteral("Ablehnung"), QStringLiteral("Begründung:"));
    // Cancelling the prompt drops the whole rejection; confirming an empty text still sends it.
    if (!reason) return;
    // As typed: not trimmed, possibly empty.
    payload["reason"] = reason->toStdString();
  }
  // Id, verb and payload are copied into the lambda, so a reload that replaces the kept list
  // meanwhile does not affect the call.
  run([id = link::endpoint::id_text(*package), verb = action.toStdString(),
       payload](link::RemoteControlClient& client) {
    return Json{{"kind", "change"}, {"data", client.editorial_package_action(id, verb, payload)}};
  });
}

// Relies on table row n showing packages_[n], as show_result fills them; anything that reorders
// the rows alone would break this. The current row is -1 when there is none, which gives nullopt.
// The package is returned as a copy.
std::optional<Json> EditorialSuitePanel::selected_package() const {
  const int row = table_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= packages_.size()) return std::nullopt;
  return packages_[static_cast<std::size_t>(row)];
}

// Handles both kinds of result. Approving a package, for example, brings a "change" answer; if it
// has no "packages", on_open sends a load, and that load's "suite" answer fills the table. A
// change answer that does carry "packages" is shown directly.
void EditorialSuitePanel::show_result(const Json& result) {
  const Json& answer = json_member(result, "data");
  const bool carries_packages = answer.is_object() && answer.contains("packages");
  const bool suite = json_text(json_member(result, "kind")) == QLatin1String("suite");
  const Json& sent = json_member(result, "sent");
  // Only suite results carry a stamp. The 0 used otherwise does not matter for a change, because
  // the staleness check is skipped for it.
  const auto stamp = sent.is_number_unsigned() ? sent.get<common::RecordChanges::Stamp>() : 0;
  if (suite && changes_.stale(stamp)) return;
  // A change's answer: what any suite load sent before it would show is older.
  if (!suite) changes_.end(changes_.begin(QString()), true, false);
  // The answer of a create or an action: the suite is loaded once more. The suite's own answer
  // never loads again; without packages it shows an empty table.
  if (!carries_packages && !suite) {
    // Must come after the change has been recorded above: the new load takes its stamp now, and
    // would otherwise count as sent before the change.
    on_open();
    return;
  }
  const Json& packages = list_member(answer, "packages");
  // Kept as an array whatever the answer held, because selected_package relies on its size and
  // index.
  packages_ = packages.is_array() ? packages : Json::array();
  // Dropping to zero rows first also clears the current row, so a package has to be selected again
  // after each reload.
  table_->setRowCount(0);
  table_->setRowCount(static_cast<int>(packages_.size()));
  int row = 0;
  for (const Json& package : packages_) {
    const Json& tasks = list_member(package, "tasks");
    QStringList platforms;
    if (const Json& variants = json_member(package, "platform_variants"); variants.is_object()) {
      // Only the keys are shown: variants for instagram and tiktok give "instagram, tiktok".
      for (const auto& [key, variant] : variants.items()) {
        static_cast<void>(variant);
        platforms.append(common::qtext(key));
      }
    }
    // A package without tasks gets an empty cell, not a 0.
    set_row(*table_, row++,
            {json_text(json_member(package, "title")),
             json_text(json_member(package, "start_date")) + QStringLiteral(" – ") +
                 json_text(json_member(package, "end_date")),
             json_text(json_member(package, "status")),
             json_text(json_member(package, "approval_stage")),
             tasks.empty() ? QString() : QString::number(tasks.size()),
             platforms.join(QStringLiteral(", "))});
  }
  // Titles and periods are read in full; the platforms take what is left.
  common::fit_columns_to_contents(*table_);
}

}  // namespace kd::studio::views::drellfeed
