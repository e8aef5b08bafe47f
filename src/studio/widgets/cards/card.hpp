#pragma once

// A card that paints its own rounded face, with hover and selected looks; the encyclopedia pages
// build their forms from it.

#include <QString>
#include <QWidget>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace kd::studio::widgets::cards {

class KavoDrellCard final : public QWidget {
  Q_OBJECT
 public:
  explicit KavoDrellCard(const QString& title = {}, QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  void addLayout(QLayout* layout);
  void addStretch();
  void setSelected(bool selected);

  bool is_selected() const { return selected_; }
  bool is_hovered() const { return hovered_; }
  // Null for a card without a title.
  QLabel* title_label() const { return title_label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
  bool selected_ = false;
  QLabel* title_label_ = nullptr;
  QVBoxLayout* content_ = nullptr;
};

}  // namespace kd::studio::widgets::cards
