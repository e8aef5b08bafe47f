#include "studio/views/common/load_and_change.hpp"

#include <QLabel>

#include <utility>

#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

namespace {

const QString kLoad = QStringLiteral("load");

}  // namespace

const QString& LoadAndChangePage::INVALID_ANSWER() {
  static const QString text = QStringLiteral("Die VPS-Steuerung lieferte eine ungültige Antwort.");
  return text;
}

LoadAndChangePage::LoadAndChangePage(QString title, std::string workspace_key, RemoteCall load,
                                     QWidget* parent)
    : StudioPage(parent),
      title_(std::move(title)),
      workspace_key_(std::move(workspace_key)),
      load_(std::move(load)) {
  connect(this, &LoadAndChangePage::loaded, this,
          [this](const kit::Json& workspace) { _show(workspace); });
  connect(this, &LoadAndChangePage::failed, this,
          [this](const QString& error) { dialogs::MessageBoxes::warning(this, title_, error); });
}

LoadAndChangePage::~LoadAndChangePage() { tasks_.shutdown(); }

void LoadAndChangePage::refresh() {
  tasks_.remote(
      kLoad, [load = load_](link::RemoteControlClient& client) { return load(client); },
      [this](const TaskOutcome<kit::Json>& outcome) {
        if (!outcome.ok()) {
          Q_EMIT failed(outcome.error());
          return;
        }
        loaded_answer(outcome.value());
      },
      TaskMode::NewestOnly);
}

void LoadAndChangePage::loaded_answer(const kit::Json& answer) {
  if (!answer.is_object() || !answer.contains(workspace_key_)) {
    Q_EMIT failed(INVALID_ANSWER());
    return;
  }
  Q_EMIT loaded(answer);
}

void LoadAndChangePage::change(const QString& action, RemoteCall call) {
  tasks_.remote(
      QStringLiteral("change:") + action,
      [call = std::move(call)](link::RemoteControlClient& client) { return call(client); },
      [this](const TaskOutcome<kit::Json>& outcome) {
        if (!outcome.ok()) {
          Q_EMIT failed(outcome.error());
          return;
        }
        refresh();
      },
      TaskMode::Queued);
}

void LoadAndChangePage::fetch(const QString& action, RemoteCall call,
                              std::function<void(const kit::Json&)> done) {
  tasks_.remote(
      QStringLiteral("fetch:") + action,
      [call = std::move(call)](link::RemoteControlClient& client) { return call(client); },
      [this, done = std::move(done)](const TaskOutcome<kit::Json>& outcome) {
        if (!outcome.ok()) {
          Q_EMIT failed(outcome.error());
          return;
        }
        done(outcome.value());
      },
      TaskMode::NewestOnly);
}

QLabel* LoadAndChangePage::heading(const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, parent);
  label->setObjectName(QStringLiteral("KDSectionTitle"));
  label->setWordWrap(true);
  return label;
}

const kit::Json& json_member(const kit::Json& record, const char* key) {
  static const kit::Json none;
  if (!record.is_object()) return none;
  const auto found = record.find(key);
  return found == record.end() ? none : *found;
}

const kit::Json& list_member(const kit::Json& record, const char* key) {
  static const kit::Json empty = kit::Json::array();
  const kit::Json& found = json_member(record, key);
  return found.is_array() ? found : empty;
}

std::string id_text(const kit::Json& id) { return cell_text(id).toStdString(); }

}  // namespace kd::studio::views::common
