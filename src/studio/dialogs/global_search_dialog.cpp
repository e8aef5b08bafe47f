/*
 * Searches the server while the user types and turns the chosen hit into a navigation signal; a
 * search can also be stored as a saved dashboard view. Text changes raise a generation number and
 * start a delayed search; the server call runs on the dialog's pool, and link::deliver() brings
 * back its result, which is dropped if the generation has moved on. Rows keep their whole JSON hit
 * for open_current(). Pool tasks hold this, so the destructor shuts the pool down while the
 * members still exist.
 */
#include "studio/dialogs/global_search_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <exception>
#include <string>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::dialogs {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Strings are taken as they are, because dump() would add quotes; null gives an empty text, and
// other values their JSON form, such as 12 as "12".
QString text_of(const kit::Json& value) {
  if (value.is_string()) return q(value.get<std::string>());
  if (value.is_null()) return {};
  return q(value.dump());
}

// A value that is not an object, a missing key and a null member all give an empty text, so
// callers need no checks.
QString member_text(const kit::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? QString() : text_of(*it);
}

}  // namespace

GlobalSearchDialog::GlobalSearchDialog(QWidget* parent, const QString& initial_query)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("KavoDrell – Globale Suche"));
  resize(780, 560);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("🔎  Globale Suche"), this);
  heading->setObjectName(QStringLiteral("GlobalSearchHeading"));
  heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800; color: #27bfff;"));
  layout->addWidget(heading);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(
      QStringLiteral("Mitglieder, Tiere, Dokumente, Medien, Tickets, Beiträge und Aufgaben …"));
  layout->addWidget(field_);

  status_ = new QLabel(
      QStringLiteral("Mindestens zwei Zeichen eingeben · Strg+K öffnet diese Suche überall."),
      this);
  // Errors and category keys come from the server: shown as written, never as markup.
  status_->setTextFormat(Qt::PlainText);
  status_->setStyleSheet(QStringLiteral("color: #829aaf;"));
  status_->setWordWrap(true);
  layout->addWidget(status_);

  list_ = new QListWidget(this);
  layout->addWidget(list_, 1);

  auto* row = new QHBoxLayout();
  save_button_ = new QPushButton(QStringLiteral("⭐ Suche speichern"), this);
  auto* open_button = new QPushButton(QStringLiteral("Öffnen"), this);
  auto* close_button = new QPushButton(QStringLiteral("Schließen"), this);
  // Return belongs to the field, not to a default button.
  for (auto* button : {save_button_, open_button, close_button}) button->setAutoDefault(false);
  row->addWidget(save_button_);
  row->addStretch(1);
  row->addWidget(open_button);
  row->addWidget(close_button);
  layout->addLayout(row);

  connect(field_, &QLineEdit::textChanged, this, &GlobalSearchDialog::on_text_changed);
  connect(field_, &QLineEdit::returnPressed, this, &GlobalSearchDialog::open_current);
  connect(list_, &QListWidget::itemActivated, this, &GlobalSearchDialog::open_current);
  connect(open_button, &QPushButton::clicked, this, &GlobalSearchDialog::open_current);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_button_, &QPushButton::clicked, this, &GlobalSearchDialog::save_search);

  pool_.start([this] {
    bool ok = false;
    kit::Json preferences = kit::Json::object();
    try {
      preferences = link::RemoteControlClient::from_saved_config().dashboard_preferences();
      ok = preferences.is_object();
    } catch (...) {
      // Saved views then come from a fresh load when the user saves.
    }
    link::deliver(this, [this, ok, preferences = std::move(preferences)] {
      // A save that finished meanwhile holds the newer state.
      if (!ok || preferences_loaded_) return;
      preferences_ = preferences;
      preferences_loaded_ = true;
    });
  });

  QTimer::singleShot(0, field_, [field = field_] { field->setFocus(); });
  if (!initial_query.trimmed().isEmpty()) {
    // Filling in the text must not trigger on_text_changed(), or its delayed search would run
    // beside the one started here. Text of blanks alone is shown but starts no search.
    const QSignalBlocker blocker(field_);
    field_->setText(initial_query);
    QTimer::singleShot(INITIAL_DELAY_MS, this, &GlobalSearchDialog::search);
  } else if (!initial_query.isEmpty()) {
    const QSignalBlocker blocker(field_);
    field_->setText(initial_query);
  }
}

GlobalSearchDialog::~GlobalSearchDialog() { pool_.shutdown(); }

void GlobalSearchDialog::wait_for_calls() { pool_.wait(); }

QString GlobalSearchDialog::type_label(std::string_view key) {
  if (key == "members") return QStringLiteral("Mitglied");
  if (key == "animals") return QStringLiteral("Tier");
  if (key == "documents") return QStringLiteral("Dokument");
  if (key == "media") return QStringLiteral("Medium");
  if (key == "tickets") return QStringLiteral("Ticket");
  if (key == "social") return QStringLiteral("Beitrag");
  if (key == "workflows") return QStringLiteral("Aufgabe");
  // An unknown key is shown as it came, so a category without a label here stays visible.
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString GlobalSearchDialog::summary(const kit::Json& answer) {
  // The hit count is the length of the results list, not the sum of the counts: two results with
  // counts {"members": 2} read "2 Treffer · Mitglied 2".
  qsizetype hits = 0;
  if (answer.is_object() && answer.contains("results") && answer.at("results").is_array()) {
    hits = static_cast<qsizetype>(answer.at("results").size());
  }
  QStringList parts;
  if (answer.is_object() && answer.contains("counts") && answer.at("counts").is_object()) {
    for (const auto& [key, count] : answer.at("counts").items()) {
      parts << type_label(key) + QStringLiteral(" ") + text_of(count);
    }
  }
  return QString::number(hits) + QStringLiteral(" Treffer · ") + parts.join(QStringLiteral(", "));
}

void GlobalSearchDialog::on_text_changed() {
  // Four quick keystrokes note 1, 2, 3 and 4; when the timers fire the counter stands at 4, so
  // only the last one searches.
  const std::uint64_t noted = ++generation_;
  QTimer::singleShot(DEBOUNCE_MS, this, [this, noted] {
    if (noted == generation_) search();
  });
}

void GlobalSearchDialog::search() {
  const QString text = field_->text().trimmed();
  // Counted after trimming, so "a " is too short. An answer still under way for a longer text
  // cannot refill the cleared list, because the change of text raised the generation.
  if (text.size() < 2) {
    list_->clear();
    status_->setText(QStringLiteral("Mindestens zwei Zeichen eingeben."));
    return;
  }
  // Only noted, not raised: repeating a search of unchanged text keeps the generation, so the
  // answers to both runs are accepted.
  const std::uint64_t noted = generation_;
  status_->setText(QStringLiteral("Suche auf dem KavoDrell-VPS …"));
  pool_.start([this, noted, query = text.toStdString()] {
    bool ok = false;
    kit::Json answer;
    QString error;
    try {
      answer = link::RemoteControlClient::from_saved_config().global_search(query);
      ok = true;
    } catch (...) {
      error = link::error_text();
    }
    link::deliver(this, [this, noted, ok, answer = std::move(answer), error] {
      if (noted != generation_) return;  // asked for a text that has changed since
      show_answer(ok, answer, error);
    });
  });
}

void GlobalSearchDialog::show_answer(bool ok, const kit::Json& answer, const QString& error) {
  // Cleared before the error check too, so old hits do not stand under an error message.
  list_->clear();
  if (!ok) {
    status_->setText(error);
    return;
  }
  status_->setText(summary(answer));
  if (!answer.is_object() || !answer.contains("results") || !answer.at("results").is_array()) {
    return;
  }
  for (const auto& hit : answer.at("results")) {
    QString line = type_label(member_text(hit, "type").toStdString()) + QStringLiteral("  ·  ") +
                   member_text(hit, "title");
    const QString subtitle = member_text(hit, "subtitle");
    if (!subtitle.isEmpty()) line += QStringLiteral("\n") + subtitle;
    auto* item = new QListWidgetItem(line, list_);
    item->setData(Qt::UserRole, QVariant::fromValue(hit));
  }
  // Preselects the first hit, so Return in the field opens it right away.
  if (list_->count() > 0) list_->setCurrentRow(0);
}

void GlobalSearchDialog::open_current() {
  QListWidgetItem* item = list_->currentItem();
  if (item == nullptr) {
    // With no current row, Return searches at once instead of waiting for the typing delay.
    search();
    return;
  }
  // A copy, so it stays valid even if a slot of the signal rebuilds the list. A hit without a
  // module leads nowhere, and the dialog stays open.
  const auto hit = item->data(Qt::UserRole).value<kit::Json>();
  const QString module = member_text(hit, "module");
  if (module.isEmpty()) return;
  Q_EMIT navigation_requested(module, hit);
  accept();
}

void GlobalSearchDialog::save_search() {
  const QString text = field_->text().trimmed();
  if (text.size() < 2) {
    MessageBoxes::information(
        this, QStringLiteral("Suche speichern"),
        QStringLiteral("Bitte zuerst eine Suche mit mindestens zwei Zeichen ausführen."));
    return;
  }
  const auto name = Prompts::get_text(this, QStringLiteral("Gespeicherte Ansicht"),
                                      QStringLiteral("Name der Ansicht:"), text);
  // A cancel, a blank name and this dialog going away under the prompt all end here, before any
  // member is touched.
  if (!name || name->trimmed().isEmpty()) return;

  const kit::Json view = {{"name", name->trimmed().toStdString()},
                          {"module", "dashboard"},
                          {"query", text.toStdString()},
                          {"filters", {{"global_search", true}}}};
  // Copied here, so the task does not read preferences_ while finish_save() may replace it. Empty
  // means not loaded: the task then fetches them itself, and a failed fetch skips the save.
  std::optional<kit::Json> loaded;
  if (preferences_loaded_) loaded = preferences_;
  // Off until finish_save(): two saves built from the same old list would each add only their own
  // view, and the later one would drop the earlier one's.
  save_button_->setEnabled(false);
  pool_.start([this, view, loaded] {
    bool ok = false;
    kit::Json answer;
    QString error;
    try {
      auto client = link::RemoteControlClient::from_saved_config();
      // Never build the list from preferences that did not arrive: that would replace the
      // stored saved views with the new one alone.
      const kit::Json preferences = loaded ? *loaded : client.dashboard_preferences();
      kit::Json views = kit::Json::array();
      if (preferences.is_object() && preferences.contains("saved_views") &&
          preferences.at("saved_views").is_array()) {
        views = preferences.at("saved_views");
      }
      views.push_back(view);
      // Sends the complete list, stored views plus the new one: two stored views become three.
      // Other preferences are not part of the request.
      answer = client.save_dashboard_preferences({{"saved_views", views}});
      ok = true;
    } catch (...) {
      error = link::error_text();
    }
    link::deliver(
        this, [this, ok, answer = std::move(answer), error] { finish_save(ok, answer, error); });
  });
}

void GlobalSearchDialog::finish_save(bool ok, const kit::Json& answer, const QString& error) {
  save_button_->setEnabled(true);
  if (!ok) {
    MessageBoxes::warning(this, QStringLiteral("Suche speichern"), error);
    return;
  }
  // The server's answer becomes the basis for the next save. One that is no object clears the
  // loaded flag, so the next save fetches the preferences first.
  preferences_ = answer.is_object() ? answer : kit::Json::object();
  preferences_loaded_ = answer.is_object();
  MessageBoxes::information(
      this, QStringLiteral("Gespeicherte Ansicht"),
      QStringLiteral("Die Suche wurde in deinem persönlichen Dashboard gespeichert."));
}

}  // namespace kd::studio::dialogs
