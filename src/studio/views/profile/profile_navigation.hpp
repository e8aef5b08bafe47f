#pragma once

// The profile page's column of sub-page entries; one is highlighted at a time.

#include <QFrame>
#include <QString>

#include <map>

class QPushButton;

namespace kd::studio::views::profile {

class ProfileNavigation final : public QFrame {
  Q_OBJECT
 public:
  // Starts on "general".
  explicit ProfileNavigation(QWidget* parent = nullptr);

  // Highlights the entry of the key, returns the others to the plain style and emits
  // page_selected; an unknown key highlights nothing.
  void select_page(const QString& key);

  QPushButton* button(const QString& key) const;
  const QString& selected() const { return selected_; }

 Q_SIGNALS:
  void page_selected(const QString& key);

 private:
  std::map<QString, QPushButton*> buttons_;
  QString selected_;
};

}  // namespace kd::studio::views::profile
