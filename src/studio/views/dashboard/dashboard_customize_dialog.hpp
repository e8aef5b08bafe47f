#pragma once

// "Persönliches Dashboard": reorders and hides the home page's widgets and picks favourite pages
// and quick actions. It edits a copy of the preferences and only hands back values(); the home
// page sends them to the server.

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

#include "kit/json.hpp"

class QListWidget;
class QTabWidget;

namespace kd::studio::views::dashboard {

using Labels = std::vector<std::pair<QString, QString>>;

// The home page's thirteen widget keys in their default order, with their labels here.
const Labels& WIDGET_LABELS();
// The page keys that can be favourites or quick actions, with their labels (also the texts of the
// home page's quick-access buttons).
const Labels& MODULE_LABELS();

// The label of a key in `labels`, or nothing.
const QString* label_of(const Labels& labels, const QString& key);

class DashboardCustomizeDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxFavorites = 8;
  static constexpr int kMaxQuickActions = 6;

  explicit DashboardCustomizeDialog(const kit::Json& preferences, QWidget* parent = nullptr);

  // widget_order, hidden_widgets, favorites (at most 8) and quick_actions (at most 6), read from
  // the lists as they stand.
  kit::Json values() const;

  QTabWidget* tabs() const { return tabs_; }
  QListWidget* widget_list() const { return widgets_; }
  QListWidget* favorite_list() const { return favorites_; }
  QListWidget* quick_action_list() const { return quick_actions_; }

 private:
  QTabWidget* tabs_ = nullptr;
  QListWidget* widgets_ = nullptr;
  QListWidget* favorites_ = nullptr;
  QListWidget* quick_actions_ = nullptr;
};

}  // namespace kd::studio::views::dashboard
