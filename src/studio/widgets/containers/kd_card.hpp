#pragma once

// The titled card of the kit. An editable card switches the property editors added to it
// between showing and editing, all together, through its header buttons.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace kd::studio::widgets::properties {
class KDProperty;
}

namespace kd::studio::widgets::containers {

class KDCard final : public QFrame {
  Q_OBJECT
 public:
  explicit KDCard(const QString& title = {}, const QString& subtitle = {}, const QString& icon = {},
                  bool editable = false, QWidget* parent = nullptr);

  // Appends to the content column; a KDProperty is also registered for the edit mode.
  void add_widget(QWidget* widget);
  // Appends a layout; properties inside it are not registered.
  void add_layout(QLayout* layout);
  void add_spacing(int pixels);
  // Takes every item out of the content column, schedules its widgets for deletion and forgets
  // the registered properties.
  void clear();

  void enter_edit_mode();
  void leave_edit_mode();
  // Every property saves (or cancels), then the card leaves the edit mode. No signal: the
  // properties hold the result.
  void save();
  void cancel();

  bool editable() const { return editable_; }
  bool edit_mode() const { return edit_mode_; }
  const std::vector<QPointer<properties::KDProperty>>& properties() const { return properties_; }

  // Null when the card was built without a title (or subtitle).
  QLabel* title_label() const { return title_label_; }
  QLabel* subtitle_label() const { return subtitle_label_; }
  QPushButton* edit_button() const { return edit_button_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QWidget* content() const { return content_; }
  QVBoxLayout* content_layout() const { return content_layout_; }

 private:
  bool editable_;
  bool edit_mode_ = false;
  // Guarded: a property may be deleted by whoever placed it.
  std::vector<QPointer<properties::KDProperty>> properties_;
  QLabel* title_label_ = nullptr;
  QLabel* subtitle_label_ = nullptr;
  QPushButton* edit_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
};

}  // namespace kd::studio::widgets::containers
