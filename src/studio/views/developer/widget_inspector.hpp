#pragma once

// The on-screen widget picker of the developer page: once started, a frame follows the studio
// widget under the pointer, and the next mouse press anywhere in the application picks that
// widget (the nearest kit widget, whose class name begins with "KD", among it and its ancestors)
// and hands it to a callback. That press reaches nothing else. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QEvent;
class QPaintEvent;

namespace kd::studio::views::developer {

class WidgetInspector;

// A class name without its namespace: Qt names ours "kd::studio::widgets::containers::KDCard".
QString class_name(const QObject* object);

// Watches the application's mouse events while its inspector picks.
class WidgetEventFilter final : public QObject {
  Q_OBJECT
 public:
  explicit WidgetEventFilter(WidgetInspector& inspector, QObject* parent = nullptr);

  // Moves and presses over a widget other than the overlay make the inspector hover it; a press
  // also selects it and is swallowed.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WidgetInspector& inspector_;
};

// The frame: a frameless tool window above the others, transparent for the mouse, painting only
// a 3 px outline in RGB(0, 170, 255).
class WidgetOverlay final : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb COLOUR = 0xFF00AAFF;
  static constexpr int PEN_WIDTH = 3;

  WidgetOverlay();

  // Places the frame over the widget (in screen coordinates), shows and repaints it; nothing for
  // the overlay itself or the widget it already frames.
  void show_widget(QWidget* widget);
  void hide_overlay();

  QWidget* target() const { return target_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> target_;
};

class WidgetInspector final : public QObject {
  Q_OBJECT
 public:
  using Callback = std::function<void(QWidget* widget)>;

  explicit WidgetInspector(QObject* parent = nullptr);
  ~WidgetInspector() override;

  // Starts picking (or, while picking, only replaces the callback): the filter goes onto the
  // application.
  void start(Callback callback);
  // Back to idle: filter removed, frame hidden, callback forgotten. Emits stopped().
  void stop();
  // While picking, frames the kit widget of `widget`, if there is one.
  void hover(QWidget* widget);
  // Hands the kit widget of `widget`, if there is one, to the callback; then stops either way.
  void select(QWidget* widget);
  // The widget itself or its nearest ancestor whose class name begins with "KD"; null when the
  // top is reached without one.
  static QWidget* resolve_widget(QWidget* widget);

  bool enabled() const { return enabled_; }
  WidgetEventFilter* filter() const { return filter_; }
  WidgetOverlay* overlay() const { return overlay_.get(); }

 Q_SIGNALS:
  // Every end of a pick, with or without a widget.
  void stopped();

 private:
  bool enabled_ = false;
  Callback callback_;
  WidgetEventFilter* filter_ = nullptr;
  std::unique_ptr<WidgetOverlay> overlay_;
};

}  // namespace kd::studio::views::developer
