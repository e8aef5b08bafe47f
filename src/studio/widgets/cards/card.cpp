/*
 * Paints a rounded card face behind an optional title and a content column. Mouse enter and leave
 * events and setSelected only change a flag and request a repaint; paintEvent derives the colours
 * from both flags. Widgets and layouts added later go to the inner column and so stay below the
 * title.
 */
#include "studio/widgets/cards/card.hpp"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

namespace kd::studio::widgets::cards {

KavoDrellCard::KavoDrellCard(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(30);
  shadow->setOffset(0, 5);
  shadow->setColor(QColor(0, 0, 0, 120));
  // The widget takes ownership of the effect, which also covers the card's children.
  setGraphicsEffect(shadow);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(18, 18, 18, 18);
  root->setSpacing(14);
  if (!title.isEmpty()) {
    title_label_ = new QLabel(title, this);
    title_label_->setObjectName(QStringLiteral("CardTitle"));
    root->addWidget(title_label_);
  }
  content_ = new QVBoxLayout();
  content_->setSpacing(12);
  root->addLayout(content_);
}

void KavoDrellCard::addWidget(QWidget* widget) { content_->addWidget(widget); }

void KavoDrellCard::addLayout(QLayout* layout) { content_->addLayout(layout); }

void KavoDrellCard::addStretch() { content_->addStretch(); }

void KavoDrellCard::setSelected(bool selected) {
  selected_ = selected;
  update();
}

void KavoDrellCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill(0x25, 0x25, 0x25);
  QPen outline(QColor(0x3A, 0x3A, 0x3A), 1);
  // Selection is tested first, so a selected card looks the same with or without the mouse over
  // it.
  if (selected_) {
    fill = QColor(0x2D, 0x32, 0x38);
    outline = QPen(QColor(0x35, 0xB8, 0xFF), 2);
  } else if (hovered_) {
    fill = QColor(0x2A, 0x2A, 0x2A);
    outline = QPen(QColor(0x4F, 0xC3, 0xF7), 1);
  }
  painter.setPen(outline);
  painter.setBrush(fill);
  // The pen is centred on the edge, so the two-pixel selected outline reaches one pixel outwards;
  // the inset keeps it inside the widget.
  painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 14, 14);
}

void KavoDrellCard::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void KavoDrellCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace kd::studio::widgets::cards
