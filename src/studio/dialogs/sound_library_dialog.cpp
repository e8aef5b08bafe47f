/*
 * Shows one table row per sound event and stores each choice in the user preferences as soon as it
 * is made, so closing the dialog has nothing left to save. Two preference objects keyed by event
 * name hold the state: "sound_files" for own files and "sound_presets" for presets, and an own
 * file takes precedence in the display. choose(), reset() and choose_preset() write these, tell
 * the sound service to invalidate the event and call refresh(), which rebuilds the rows from the
 * stored values. Actions that end in a rebuild go through later().
 */
#include "studio/dialogs/sound_library_dialog.hpp"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <string>

#include "core/logging/logger.hpp"
#include "link/user_preferences.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/services/sound_service.hpp"

namespace kd::studio::dialogs {

using kit::Json;
using services::SoundService;

namespace {

// Must match the header labels and the cells refresh() fills, columns 0 to 4.
constexpr int kColumns = 5;

// The object of per-event values among the preferences, an empty object when absent or of
// another type.
Json object_of(const Json& preferences, const char* key) {
  const auto it = preferences.find(key);
  return it != preferences.end() && it->is_object() ? *it : Json::object();
}

// The same, read anew from the stored preferences.
Json stored_object(const char* key) { return object_of(link::UserPreferences::all(), key); }

// Sets (or, without a file, drops) the event's own file, then drops its preset: two writes.
void store_own_file(const std::string& event, const std::optional<QString>& file) {
  // The presets are read again after the first write instead of being taken from an earlier copy.
  // Since both entries are rewritten, an event never keeps a preset beside a newly chosen file,
  // and a reset leaves it with neither.
  Json files = stored_object("sound_files");
  if (file) {
    files[event] = file->toStdString();
  } else {
    files.erase(event);
  }
  link::UserPreferences::set("sound_files", files);
  Json presets = stored_object("sound_presets");
  presets.erase(event);
  link::UserPreferences::set("sound_presets", presets);
}

// A missing entry and one that is not a string both give an empty text, which refresh() takes as
// "nothing chosen".
QString stored_text(const Json& object, const QString& event) {
  const auto it = object.find(event.toStdString());
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

QTableWidgetItem* read_only_item(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

SoundLibraryDialog::SoundLibraryDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("KavoDrell Soundbibliothek"));
  setMinimumSize(760, 480);

  auto* column = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("Für jedes Ereignis einen mitgelieferten KavoDrell-Sound wählen oder eine "
                     "eigene Datei vom PC verwenden. WAV-Dateien werden empfohlen."),
      this);
  intro->setWordWrap(true);
  column->addWidget(intro);

  table_ = new QTableWidget(static_cast<int>(services::SOUNDS().size()), kColumns, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("Ereignis"), QStringLiteral("Aktueller Sound"),
                                     QStringLiteral("KavoDrell-Auswahl"),
                                     QStringLiteral("Vorschau"), QStringLiteral("Eigene Datei")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  // Room for the padded buttons of the application's style.
  table_->verticalHeader()->setDefaultSectionSize(44);
  column->addWidget(table_);

  auto* footer = new QHBoxLayout();
  footer->addStretch();
  auto* done = new QPushButton(QStringLiteral("Fertig"), this);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  footer->addWidget(done);
  column->addLayout(footer);

  refresh();
}

// refresh() replaces the cell widgets, including the combo box or button whose signal asked for
// the action, so the action waits until that signal has returned to the event loop. With the
// dialog as the timer's context, it is dropped if the dialog goes first. Exceptions are logged
// here because they must not escape into Qt's event loop.
void SoundLibraryDialog::later(const std::function<void()>& action) {
  QTimer::singleShot(0, this, [action] {
    try {
      action();
    } catch (const std::exception& error) {
      core::Logger::warning(std::string("Soundbibliothek: ") + error.what());
    }
  });
}

void SoundLibraryDialog::refresh() {
  // One read of the preferences for the whole table.
  const Json preferences = link::UserPreferences::all();
  const Json files = object_of(preferences, "sound_files");
  const Json presets = object_of(preferences, "sound_presets");
  const auto& events = services::SOUNDS();
  const auto& choices = services::SOUND_PRESETS();
  table_->setRowCount(static_cast<int>(events.size()));

  for (int row = 0; row < static_cast<int>(events.size()); ++row) {
    const services::SoundEvent& event = events.at(static_cast<std::size_t>(row));
    const QString own = stored_text(files, event.name);
    const QString preset = services::normalized_preset_key(stored_text(presets, event.name));

    table_->setItem(row, 0, read_only_item(event.label.isEmpty() ? event.name : event.label));
    // An own file is shown by its name alone, so "C:/sounds/gong.wav" appears as "gong.wav";
    // without one the label of the normalized preset stands here.
    table_->setItem(
        row, 1,
        read_only_item(own.isEmpty() ? services::preset_label(preset) : QFileInfo(own).fileName()));

    auto* combo = new QComboBox();
    int selected = 0;
    for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
      const auto& choice = choices.at(static_cast<std::size_t>(i));
      combo->addItem(choice.label, choice.key);
      // With an own file no preset is matched and the first entry stays selected, as it does for a
      // preset key that is not among the choices.
      if (own.isEmpty() && choice.key == preset) selected = i;
    }
    // Selected before the handler is attached, so building the table chooses nothing.
    combo->setCurrentIndex(selected);
    // The handlers capture the event's name by value: the reference into the list and the row
    // number play no part once the table is built.
    const QString name = event.name;
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, name](int index) {
      const QString key = combo->itemData(index).toString();
      later([this, name, key] { choose_preset(name, key); });
    });
    table_->setCellWidget(row, 2, combo);

    auto* listen = new QPushButton(QStringLiteral("▶ Anhören"));
    // Called directly, not through later(), since listening changes no preference and rebuilds
    // nothing.
    connect(listen, &QPushButton::clicked, this,
            [name] { SoundService::instance().preview(name); });
    table_->setCellWidget(row, 3, listen);

    auto* own_cell = new QWidget();
    auto* own_row = new QHBoxLayout(own_cell);
    own_row->setContentsMargins(0, 0, 0, 0);
    auto* pick = new QPushButton(QStringLiteral("Datei wählen"), own_cell);
    auto* back = new QPushButton(QStringLiteral("Zurücksetzen"), own_cell);
    own_row->addWidget(pick);
    own_row->addWidget(back);
    connect(pick, &QPushButton::clicked, this,
            [this, name] { later([this, name] { choose(name); }); });
    connect(back, &QPushButton::clicked, this,
            [this, name] { later([this, name] { reset(name); }); });
    table_->setCellWidget(row, 4, own_cell);
  }
  // The last column is left out because it stretches to fill the remaining width.
  for (int column = 0; column < kColumns - 1; ++column) table_->resizeColumnToContents(column);
}

void SoundLibraryDialog::choose(const QString& event) {
  const QString file = FileDialogs::get_open_file_name(this, QStringLiteral("Sound auswählen"),
                                                       QStringLiteral("Audiodateien (*.wav)"));
  // An empty name means that no file was chosen, and the stored choice stays.
  if (file.isEmpty()) return;
  // Only a whole WAV is ever handed to the player: anything else is refused here, with the
  // stored choice left as it was.
  if (!SoundService::is_whole_wav(file)) {
    MessageBoxes::warning(this, QStringLiteral("Sound auswählen"),
                          QString::fromUtf8(SoundService::NOT_A_WAV));
    return;
  }
  // Stored before refresh(), which reads the preferences anew and would otherwise show the former
  // sound.
  store_own_file(event.toStdString(), file);
  SoundService::instance().invalidate(event);
  refresh();
  SoundService::instance().preview(event);
}

// Drops both the own file and the preset, so the row falls back to what an empty preset key
// normalizes to. Unlike the two choosing methods it plays no preview.
void SoundLibraryDialog::reset(const QString& event) {
  store_own_file(event.toStdString(), std::nullopt);
  SoundService::instance().invalidate(event);
  refresh();
}

// Changes both objects from one read and hands them over in one update(), unlike store_own_file().
// For an event with the file "a.wav" and a picked key "bell", its entry leaves "sound_files" and
// "sound_presets" gets "bell".
void SoundLibraryDialog::choose_preset(const QString& event, const QString& preset_key) {
  const std::string key = event.toStdString();
  const Json preferences = link::UserPreferences::all();
  Json files = object_of(preferences, "sound_files");
  files.erase(key);
  Json presets = object_of(preferences, "sound_presets");
  // An empty key is stored as no entry at all, which stored_text() reads back as the same empty
  // text.
  if (preset_key.isEmpty()) {
    presets.erase(key);
  } else {
    presets[key] = preset_key.toStdString();
  }
  Json values = Json::object();
  values["sound_files"] = files;
  values["sound_presets"] = presets;
  link::UserPreferences::update(values);
  SoundService::instance().invalidate(event);
  refresh();
  SoundService::instance().preview(event);
}

}  // namespace kd::studio::dialogs
