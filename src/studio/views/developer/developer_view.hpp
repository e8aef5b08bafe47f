#pragma once

// The developer tools (page key "developer", built only while the developer switch is on): a
// list of the four tools beside a stack of their pages, the live log, the developer events, the
// widget tree with the picker, and the Discord mirror. Everything runs on the GUI thread.

#include "studio/views/developer/widgets_page.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QListWidget;
class QStackedWidget;

namespace kd::studio::views::developer {

class DiscordPage;
class EventsPage;
class LoggerPage;

class DeveloperView final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr int LIST_WIDTH = 220;

  explicit DeveloperView(QWidget* parent = nullptr);

  // The main window fills its tree and inspects itself once all pages exist.
  WidgetsPage* widgets_page() override { return widgets_page_; }
  LoggerPage* logger_page() const { return logger_page_; }
  EventsPage* events_page() const { return events_page_; }
  DiscordPage* discord_page() const { return discord_page_; }

  QListWidget* tools() const { return tools_; }
  QStackedWidget* stack() const { return stack_; }

 private:
  QListWidget* tools_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  LoggerPage* logger_page_ = nullptr;
  EventsPage* events_page_ = nullptr;
  WidgetsPage* widgets_page_ = nullptr;
  DiscordPage* discord_page_ = nullptr;
};

}  // namespace kd::studio::views::developer
