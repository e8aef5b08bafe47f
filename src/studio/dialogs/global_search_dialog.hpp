#pragma once

// Ctrl+K: searches the association's records on the server as the user types and opens the
// chosen hit's page with the hit as navigation context. Typing waits for a pause, and every
// answer carries the generation of the text it was asked for, so an answer to an outdated text is
// never shown.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string_view>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kd::studio::dialogs {

class GlobalSearchDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int DEBOUNCE_MS = 350;
  static constexpr int INITIAL_DELAY_MS = 80;

  explicit GlobalSearchDialog(QWidget* parent = nullptr, const QString& initial_query = {});
  // Breaks off the calls still running; their answers are dropped.
  ~GlobalSearchDialog() override;

  // The German label of a category key; other keys as they are.
  static QString type_label(std::string_view key);
  // "3 Treffer · Mitglied 1, Tier 2" for an answer with three hits.
  static QString summary(const kit::Json& answer);

  // Runs a search for the field's text now.
  void search();
  // Opens the current hit (Return, activation, "Öffnen"); without one, searches at once.
  void open_current();
  // "⭐ Suche speichern".
  void save_search();

  // Blocks until the calls started so far have ended (tests); answers still arrive queued.
  void wait_for_calls();

  QLineEdit* field() const { return field_; }
  QListWidget* list() const { return list_; }
  QLabel* status() const { return status_; }
  QPushButton* save_button() const { return save_button_; }
  std::uint64_t generation() const { return generation_; }
  bool preferences_loaded() const { return preferences_loaded_; }

 Q_SIGNALS:
  void navigation_requested(QString module, kit::Json hit);

 private:
  void on_text_changed();
  void show_answer(bool ok, const kit::Json& answer, const QString& error);
  void finish_save(bool ok, const kit::Json& answer, const QString& error);

  QLineEdit* field_ = nullptr;
  QLabel* status_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* save_button_ = nullptr;
  std::uint64_t generation_ = 0;
  // The dashboard preferences as last loaded; empty until then or after a failed load.
  kit::Json preferences_ = kit::Json::object();
  bool preferences_loaded_ = false;
  // Several at once: a slow search must not hold up the preferences or a save.
  link::WorkerPool pool_{4};
};

}  // namespace kd::studio::dialogs
