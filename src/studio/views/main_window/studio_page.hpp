#pragma once

// What the main window expects of a page, and what a navigation request carries. The shell
// includes no page: each view subsystem hands the window a factory per page key.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "kit/json.hpp"

namespace kd::studio::views::main_window {

// A JSON object; members the pages read: module, query, title, filters, and whatever the
// sender's record carries.
using NavigationContext = kit::Json;

// The developer page's widget browser: a tree of a root widget's children and an inspector of one
// widget.
class WidgetInspector {
 public:
  virtual ~WidgetInspector() = default;
  // Rebuilds the tree from the root and expands it.
  virtual void populate_tree(QWidget* root) = 0;
  // Shows the widget's class, object name, parent, geometry, state and layout.
  virtual void inspect(QWidget* widget) = 0;
};

// Every hook is optional; a page says which ones it offers so the window can fall back to the
// page's search field when it takes no filter.
class StudioPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~StudioPage() override = default;

  // Called on every navigation to the page, after it is shown.
  virtual void on_open() {}
  virtual bool has_apply_filter() const { return false; }
  // Gets a copy of the context, after on_open.
  virtual void apply_filter(const NavigationContext& context) { static_cast<void>(context); }
  virtual bool has_refresh() const { return false; }
  virtual void refresh() {}
  // Stops the page's worker pools when the window closes.
  virtual void shutdown() {}
  // The developer page's widget browser; nothing for every other page.
  virtual WidgetInspector* widgets_page() { return nullptr; }

 Q_SIGNALS:
  void navigation_requested(const QString& key);
  void navigation_context_requested(const QString& key, const kd::kit::Json& context);
  void workflow_badge_changed(long long count);
  void badge_changed(long long count);
  void unread_changed(long long count);
  void completed();
};

// Builds a page with no arguments; called exactly once, while the window is built.
using PageFactory = std::function<std::unique_ptr<StudioPage>()>;
using PageFactories = std::map<QString, PageFactory>;

}  // namespace kd::studio::views::main_window
