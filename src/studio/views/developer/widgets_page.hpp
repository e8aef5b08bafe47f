#pragma once

// The developer page's Widgets tab: the tree of a root widget's children beside a form of one
// widget's properties, and the on-screen picker that fills the form. It is what the main window
// reaches through widgets_page().

#include <QLabel>
#include <QWidget>

#include <array>

#include "studio/views/developer/widget_inspector.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kd::studio::views::developer {

class WidgetsPage final : public QWidget, public main_window::WidgetInspector {
  Q_OBJECT
 public:
  // The form's rows below the picker button, in order.
  static constexpr std::array<const char*, 9> ROWS = {"Klasse",  "Objektname", "Parent",
                                                      "Größe",   "Position",   "Visible",
                                                      "Enabled", "Children",   "Layout"};

  explicit WidgetsPage(QWidget* parent = nullptr);

  // A snapshot: one item per widget below the root, in child order, each keeping a guarded
  // reference to its widget; then the whole tree is expanded.
  void populate_tree(QWidget* root) override;
  // Fills the form and frees the picker button; nothing for no widget.
  void inspect(QWidget* widget) override;
  // Disables the picker button and starts picking with inspect as the callback.
  void start_inspector();

  // The widget of a tree item; null when it is gone.
  static QWidget* widget_of(const QTreeWidgetItem* item);

  QTreeWidget* tree() const { return tree_; }
  QPushButton* pick_button() const { return pick_button_; }
  // The value label of a row of ROWS.
  QLabel* value(int row) const { return values_.at(static_cast<std::size_t>(row)); }
  developer::WidgetInspector& inspector() { return *inspector_; }

 private:
  void on_item_clicked(QTreeWidgetItem* item);
  void clear_form();

  QTreeWidget* tree_ = nullptr;
  QPushButton* pick_button_ = nullptr;
  std::array<QLabel*, ROWS.size()> values_{};
  developer::WidgetInspector* inspector_ = nullptr;
};

}  // namespace kd::studio::views::developer
