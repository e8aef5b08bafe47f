#include "studio/widgets/kd_sidebar/navigation_parts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QSize>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "core/system/icon_provider.hpp"

namespace kd::studio::widgets::navigation {

KDSidebarButton::KDSidebarButton(const QString& icon_name, const QString& label,
                                 const QString& module, QWidget* parent)
    : QPushButton(parent),
      source_icon_(core::IconProvider::icon(icon_name)),
      module_(module),
      base_text_(label) {
  show_text();
  setIconSize(QSize(18, 18));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(42);
  // May shrink below its text's width (see minimumSizeHint).
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
  connect(this, &QPushButton::clicked, this, [this] { Q_EMIT clicked_module(module_); });
  update_style();
  show_icon();
}

void KDSidebarButton::set_badge(std::optional<long long> value) {
  const long long clamped = std::clamp<long long>(value.value_or(0), 0, 1'000'000'000LL);
  badge_ = static_cast<int>(clamped);
  show_text();
}

QSize KDSidebarButton::minimumSizeHint() const {
  // The sidebar has a fixed width: a long name is shortened to it instead of widening the
  // buttons past the visible area.
  return {0, QPushButton::minimumSizeHint().height()};
}

void KDSidebarButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  laid_out_ = true;
  show_text();
}

void KDSidebarButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // The style sheet sets the font (bolder when active): the shortening follows it.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) show_text();
  // ... and the text colour, which the icon follows.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    show_icon();
  }
}

void KDSidebarButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  show_icon();
  QPushButton::enterEvent(event);
}

void KDSidebarButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  show_icon();
  QPushButton::leaveEvent(event);
}

void KDSidebarButton::show_icon() {
  // White on the active and the hovered button (their own sheet says so), else the theme's text
  // colour of the button.
  const QColor colour =
      active_ || hovered_ ? QColor(Qt::white) : palette().color(QPalette::ButtonText);
  if (colour == icon_colour_) return;
  icon_colour_ = colour;
  if (source_icon_.isNull()) {
    setIcon(QIcon());
    return;
  }
  QPixmap pixmap = source_icon_.pixmap(iconSize(), devicePixelRatioF());
  {
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
  }
  setIcon(QIcon(pixmap));
}

void KDSidebarButton::show_text() {
  const QString badge = badge_ > 0 ? QStringLiteral("  ● ") + QString::number(badge_) : QString();
  QString text = base_text_ + badge;
  // Room beside the left padding, the icon and its gap; only known once the button is laid out.
  const int room = width() - 18 - iconSize().width() - 16;
  const bool shortened = laid_out_ && room > 0 && fontMetrics().horizontalAdvance(text) > room;
  setToolTip(shortened ? text : QString());
  // The name gives way, the count stays whole.
  if (shortened) {
    text = fontMetrics().elidedText(base_text_, Qt::ElideRight,
                                    std::max(0, room - fontMetrics().horizontalAdvance(badge))) +
           badge;
  }
  // "&&": a lone "&" (as in "Tiere & Einsätze") would mark a shortcut letter instead of showing.
  setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void KDSidebarButton::set_active(bool active) {
  active_ = active;
  update_style();
  show_icon();
}

void KDSidebarButton::update_style() {
  if (active_) {
    setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0d4b89, "
        "stop:1 #10345c); color: white; border: 1px solid #159cff; border-radius: 9px; "
        "text-align: left; padding-left: 14px; font-size: 15px; font-weight: 600; }"
        "QPushButton:hover { background: #124f88; }"));
  } else {
    // The text colour comes from the theme: pale on the dark themes, the theme's text colour on a
    // light one, which draws the area behind the buttons light.
    setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; "
        "border-radius: 9px; text-align: left; padding-left: 18px; font-size: 15px; }"
        "QPushButton:hover { background: #0d2b47; color: white; }"));
  }
}

KDNavigationHeader::KDNavigationHeader(const QString& title, bool expanded, QWidget* parent)
    : QWidget(parent), title_(title), expanded_(expanded), arrow_(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(8);
  arrow_->setObjectName(QStringLiteral("NavigationArrow"));
  arrow_->setFixedWidth(18);
  arrow_->setAlignment(Qt::AlignCenter);
  row->addWidget(arrow_);
  auto* label = new QLabel(title_, this);
  label->setObjectName(QStringLiteral("NavigationHeader"));
  row->addWidget(label);
  row->addStretch();
  setCursor(Qt::PointingHandCursor);
  setProperty("hover", false);
  set_expanded(expanded_);
}

void KDNavigationHeader::set_expanded(bool expanded) {
  expanded_ = expanded;
  arrow_->setText(expanded_ ? QStringLiteral("▼") : QStringLiteral("▶"));
}

void KDNavigationHeader::mousePressEvent(QMouseEvent* event) {
  Q_EMIT clicked();
  QWidget::mousePressEvent(event);
}

void KDNavigationHeader::enterEvent(QEnterEvent* event) {
  set_hover(true);
  QWidget::enterEvent(event);
}

void KDNavigationHeader::leaveEvent(QEvent* event) {
  set_hover(false);
  QWidget::leaveEvent(event);
}

void KDNavigationHeader::set_hover(bool hover) {
  setProperty("hover", hover);
  // The theme styles the hovered header through the property: re-polish to apply it.
  style()->unpolish(this);
  style()->polish(this);
  update();
}

KDNavigationSection::KDNavigationSection(const QString& title, bool expanded, QWidget* parent)
    : QFrame(parent),
      title_(title),
      expanded_(expanded),
      header_(new KDNavigationHeader(title, expanded, this)),
      content_(new QWidget(this)),
      content_layout_(new QVBoxLayout(content_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(header_);
  content_layout_->setContentsMargins(0, 0, 0, 0);
  content_layout_->setSpacing(2);
  column->addWidget(content_);
  content_->setVisible(expanded_);
  connect(header_, &KDNavigationHeader::clicked, this, &KDNavigationSection::toggle);
}

void KDNavigationSection::add_button(KDSidebarButton* button) {
  content_layout_->addWidget(button);
}

void KDNavigationSection::expand() {
  if (expanded_) return;
  expanded_ = true;
  content_->setVisible(true);
  update_header();
  Q_EMIT toggled(this, true);
}

void KDNavigationSection::collapse() {
  if (!expanded_) return;
  expanded_ = false;
  content_->setVisible(false);
  update_header();
  Q_EMIT toggled(this, false);
}

void KDNavigationSection::toggle() {
  if (expanded_) {
    collapse();
  } else {
    expand();
  }
}

void KDNavigationSection::update_header() { header_->set_expanded(expanded_); }

}  // namespace kd::studio::widgets::navigation
