#pragma once

// The members page's search field: a magnifier and a borderless line edit in a rounded frame.

#include <QString>
#include <QWidget>

class QLineEdit;

namespace kd::studio::widgets {

class KDSearchBar final : public QWidget {
  Q_OBJECT
 public:
  explicit KDSearchBar(QWidget* parent = nullptr);

  QString text() const;
  void clear();
  QLineEdit* edit() const { return edit_; }

 Q_SIGNALS:
  // Every change of the text, also when it is cleared.
  void text_changed(const QString& text);

 private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace kd::studio::widgets
