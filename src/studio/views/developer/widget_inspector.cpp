/*
 * Lets the user point at a widget and passes the choice to a callback. An event filter on the
 * application object turns each mouse move or press into a lookup of the widget under the cursor;
 * hover() frames its nearest kit ancestor, and a press continues to select(), which ends the pick
 * before it calls back. The inspector owns both helpers, the filter as a QObject child and the
 * parentless overlay through a unique_ptr. Until start() sets enabled_, the filter passes
 * everything on and hover() does nothing.
 */
#include "studio/views/developer/widget_inspector.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPen>

#include <utility>

namespace kd::studio::views::developer {

// lastIndexOf() gives the position of the first of the two colons, so + 2 skips both. "QLabel" has
// none and comes back whole; null gives an empty string.
QString class_name(const QObject* object) {
  if (object == nullptr) return {};
  const QString full = QString::fromLatin1(object->metaObject()->className());
  const qsizetype colon = full.lastIndexOf(QLatin1String("::"));
  return colon < 0 ? full : full.mid(colon + 2);
}

// --- filter ---

WidgetEventFilter::WidgetEventFilter(WidgetInspector& inspector, QObject* parent)
    : QObject(parent), inspector_(inspector) {}

bool WidgetEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (!inspector_.enabled()) return QObject::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) {
    return QObject::eventFilter(watched, event);
  }
  // The lookup uses the cursor position, not `watched`, because an application filter also sees
  // events addressed to objects that are not widgets.
  QWidget* widget = QApplication::widgetAt(QCursor::pos());
  if (widget == nullptr || widget == inspector_.overlay()) {
    return QObject::eventFilter(watched, event);
  }
  inspector_.hover(widget);
  if (type == QEvent::MouseButtonPress) {
    inspector_.select(widget);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// --- overlay ---

WidgetOverlay::WidgetOverlay()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("WidgetOverlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  hide();
}

void WidgetOverlay::show_widget(QWidget* widget) {
  // target_ is a QPointer and turns null when its widget dies, so a new widget at the same address
  // is still framed.
  if (widget == nullptr || widget == this || widget == target_) return;
  target_ = widget;
  setGeometry(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
  show();
  raise();
  update();
}

void WidgetOverlay::hide_overlay() {
  hide();
  // Without this reset, the next pick would return early in show_widget() for the same widget and
  // leave the frame hidden.
  target_ = nullptr;
}

void WidgetOverlay::paintEvent(QPaintEvent* event) {
  static_cast<void>(event);
  QPainter painter(this);
  painter.setPen(QPen(QColor::fromRgb(COLOUR), PEN_WIDTH));
  painter.setBrush(Qt::NoBrush);
  // The pen straddles the rectangle's edge, hence the inset: a 100 px wide overlay gives a 97 px
  // rectangle, and the 3 px pen brings the outline to exactly 100.
  painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

// --- inspector ---

WidgetInspector::WidgetInspector(QObject* parent)
    : QObject(parent),
      filter_(new WidgetEventFilter(*this, this)),
      overlay_(std::make_unique<WidgetOverlay>()) {}

WidgetInspector::~WidgetInspector() {
  if (enabled_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(filter_);
  }
}

void WidgetInspector::start(Callback callback) {
  callback_ = std::move(callback);
  if (enabled_) return;
  enabled_ = true;
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(filter_);
}

void WidgetInspector::stop() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(filter_);
  overlay_->hide_overlay();
  enabled_ = false;
  callback_ = nullptr;
  // The signal comes last, with enabled_ already false, so a slot that calls start() begins a
  // fresh pick.
  Q_EMIT stopped();
}

void WidgetInspector::hover(QWidget* widget) {
  if (!enabled_) return;
  if (QWidget* target = resolve_widget(widget)) overlay_->show_widget(target);
}

void WidgetInspector::select(QWidget* widget) {
  QWidget* target = resolve_widget(widget);
  // The callback may start a new pick; this one ends first either way.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  stop();
  if (target != nullptr && callback) callback(target);
}

// parentWidget() also crosses window borders, so a widget in a dialog can resolve to a kit widget
// that is an ancestor of the dialog.
QWidget* WidgetInspector::resolve_widget(QWidget* widget) {
  for (QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    if (class_name(current).startsWith(QLatin1String("KD"))) return current;
  }
  return nullptr;
}

}  // namespace kd::studio::views::developer
