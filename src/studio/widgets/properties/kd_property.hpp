#pragma once

// One labelled value of a record with a view mode (a label) and an edit mode (a one-line
// editor). It never switches modes by itself: the card that holds it moves all its properties
// together.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace kd::studio::widgets::properties {

class KDProperty final : public QWidget {
  Q_OBJECT
 public:
  explicit KDProperty(const QString& label, const QString& value = {}, bool editable = true,
                      bool show_separator = false, QWidget* parent = nullptr);

  // Shows the editor with the committed value; nothing when not editable.
  void enter_edit_mode();
  // Shows the value; the editor keeps its text.
  void leave_edit_mode();
  // The editor's text becomes the committed value; nothing when not editable.
  void save();
  // Puts the committed value back into the editor and shows the value.
  void cancel();

  // Sets the committed value, the value label and the editor at once, in either mode.
  void set_value(const QString& value);
  QString get_value() const { return value_; }
  // The text of the current editor when it has a text property, else the committed value.
  QString get_editor_value() const;
  // Makes another widget the editor get_editor_value reads; save and cancel keep using the
  // built-in editor, and the widget is not placed on the edit page.
  void set_editor(QWidget* editor);

  const QString& label() const { return label_; }
  bool editable() const { return editable_; }
  bool show_separator() const { return show_separator_; }
  bool is_edit_mode() const;

  QLabel* value_label() const { return value_label_; }
  QLineEdit* editor() const { return editor_; }
  QWidget* current_editor() const { return current_editor_; }
  QStackedLayout* stack() const { return stack_; }

 private:
  QString label_;
  QString value_;
  bool editable_;
  bool show_separator_;
  QLabel* value_label_ = nullptr;
  QLineEdit* editor_ = nullptr;
  // Guarded: a replacement editor may be deleted by its owner.
  QPointer<QWidget> current_editor_;
  QStackedLayout* stack_ = nullptr;
};

}  // namespace kd::studio::widgets::properties
