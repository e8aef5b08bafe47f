#pragma once

// Lets the user choose, per event, a preset sound or an own file, listen to it, and go back to the
// standard sound. Everything is stored in the per-user preferences.

#include <QDialog>
#include <QString>

#include <functional>

class QTableWidget;

namespace kd::studio::dialogs {

class SoundLibraryDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SoundLibraryDialog(QWidget* parent = nullptr);

  // Rebuilds every row from the preferences, replacing the earlier cell widgets.
  void refresh();
  // Asks for an own file; on a choice stores it, drops the event's preset, and previews.
  void choose(const QString& event);
  // Drops the event's own file and preset; no preview.
  void reset(const QString& event);
  // Drops the own file and stores the preset (the empty key drops it) in one write; previews.
  void choose_preset(const QString& event, const QString& preset_key);

  QTableWidget* table() const { return table_; }

 private:
  // Cell widgets call the operations from the event loop, so a refresh never deletes the widget
  // whose signal is running; a failed write is logged, never thrown out of the slot.
  void later(const std::function<void()>& action);

  QTableWidget* table_ = nullptr;
};

}  // namespace kd::studio::dialogs
