#pragma once

// The small controls of the Discord embed editors (the role panels and the ticket panel): a button
// that holds an embed colour, a button that holds one emoji with its picker dialog, and the media
// row of an embed image. None of them talks to the server; the editors read them back.

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "studio/views/discord/discord_values.hpp"

class QFrame;
class QLabel;
class QLineEdit;

namespace kd::studio::views::discord {

// The 24 emoji the picker offers, in grid order.
const QStringList& EMOJIS();

// An embed colour as the editors show it: "#" and six upper-case hexadecimal digits.
QString color_text(long long value);
// The number of a colour text without blanks and leading "#", read as hexadecimal; nothing when it
// does not read or lies outside 0 to 16777215.
std::optional<int> color_value(const QString& text);
// A stored embed colour as a number: a whole number, or a number written with a zero fraction
// (16711680.0, as some stores write it); 0 for anything else.
long long stored_color(const kit::Json& value);

class ColorPickerButton final : public QPushButton {
  Q_OBJECT
 public:
  static constexpr const char* DEFAULT_COLOR = "#5865F2";

  explicit ColorPickerButton(const QString& color = QString::fromLatin1(DEFAULT_COLOR),
                             QWidget* parent = nullptr);

  const QString& color() const { return color_; }
  // Normalises and shows the colour (what QColor does not read becomes #5865F2) and emits
  // colorChanged, on every call.
  void set_color(const QString& color);
  // The colour prompt, preselected; a cancelled prompt changes nothing.
  void choose();

 Q_SIGNALS:
  void colorChanged(const QString& color);

 private:
  QString color_ = QString::fromLatin1(DEFAULT_COLOR);
};

class EmojiPickerDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit EmojiPickerDialog(const QString& current = {}, QWidget* parent = nullptr);

  // The emoji passed in until the user picks one.
  QString value;

  // The grid's buttons in list order, and the free entry.
  const QList<QPushButton*>& emoji_buttons() const { return buttons_; }
  QLineEdit* custom_field() const { return custom_; }
  QPushButton* apply_button() const { return apply_; }

 private:
  QList<QPushButton*> buttons_;
  QLineEdit* custom_;
  QPushButton* apply_;
};

class EmojiPickerButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit EmojiPickerButton(const QString& emoji = {}, QWidget* parent = nullptr);

  const QString& emoji() const { return emoji_; }
  void set_emoji(const QString& emoji);
  // Runs the picker; an accepted choice replaces the emoji.
  void choose();

 private:
  QString emoji_;
};

// A media row of an embed editor: a read-only field with the image's media reference, "Bild
// auswählen" (the editor's upload) and "Leeren".
class MediaRow final : public QWidget {
  Q_OBJECT
 public:
  MediaRow(const QString& placeholder, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QPushButton* choose_button() const { return choose_; }
  QString text() const;
  void set_text(const QString& text);

 private:
  QLineEdit* field_;
  QPushButton* choose_;
};

}  // namespace kd::studio::views::discord
