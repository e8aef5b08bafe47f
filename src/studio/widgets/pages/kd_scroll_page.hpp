#pragma once

// A page whose content column scrolls vertically; the profile pages derive from it and add their
// items to layout() directly.

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace kd::studio::widgets::pages {

class KDScrollPage : public QWidget {
  Q_OBJECT
 public:
  explicit KDScrollPage(QWidget* parent = nullptr);

  void add_widget(QWidget* widget);
  void add_spacing(int pixels);
  void add_stretch();

  QScrollArea* scroll() const { return scroll_; }
  QWidget* content() const { return content_; }
  // The content column (spacing 20, items at the top). Hides QWidget::layout(), which still
  // answers the outer column for Qt's own callers.
  QVBoxLayout* layout() const { return layout_; }

 private:
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace kd::studio::widgets::pages
