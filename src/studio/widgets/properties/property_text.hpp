#pragma once

// A titled one-line field that tracks whether its text differs from a baseline.

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace kd::studio::widgets::properties {

class PropertyTextField final : public QWidget {
  Q_OBJECT
 public:
  explicit PropertyTextField(const QString& title, const QString& placeholder = {},
                             QWidget* parent = nullptr);

  QString text() const;
  QString value() const { return text(); }
  // Makes the text the baseline, clears the modified flag and puts it into the editor.
  void setText(const QString& text);
  void setValue(const QString& text) { setText(text); }
  // Empties the editor; the baseline stays.
  void clear();

  bool isModified() const { return _modified; }
  // The current text becomes the baseline.
  void resetModified();

  QLabel* label() const { return label_; }
  QLineEdit* edit() const { return edit_; }

 Q_SIGNALS:
  void valueChanged(const QString& text);

 public Q_SLOTS:
  void on_text_changed(const QString& text);

 private:
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QString _original_value;
  bool _modified = false;
};

}  // namespace kd::studio::widgets::properties
