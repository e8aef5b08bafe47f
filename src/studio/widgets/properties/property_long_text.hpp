/*
 * Pairs a title with a plain-text editor and keeps no copy of the text: the getters read the
 * editor and the setters write to it.
 */
#pragma once

// A titled multi-line text field of fixed height.

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace kd::studio::widgets::properties {

class PropertyLongTextField final : public QWidget {
  Q_OBJECT
 public:
  // The height is in pixels and fixes the editor alone; the title comes on top of it.
  explicit PropertyLongTextField(const QString& title, const QString& placeholder = {},
                                 int height = 110, QWidget* parent = nullptr);

  QString text() const;
  QString value() const { return text(); }
  void setText(const QString& text);
  void setValue(const QString& text) { setText(text); }

  QLabel* label() const { return label_; }
  QPlainTextEdit* edit() const { return edit_; }

 Q_SIGNALS:
  // Carries the full text; setText() triggers it as well as typing.
  void valueChanged(const QString& text);

 private:
  QLabel* label_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
};

}  // namespace kd::studio::widgets::properties
