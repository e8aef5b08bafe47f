/*
 * Builds a list of tool names beside a stack of their pages and links the two by index alone.
 * Selecting a row sends its number to the stack, which shows the page at that position, so no
 * other code is needed to switch tools.
 */
#include "studio/views/developer/developer_view.hpp"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

#include "studio/views/developer/tool_pages.hpp"

namespace kd::studio::views::developer {

DeveloperView::DeveloperView(QWidget* parent) : main_window::StudioPage(parent) {
  setObjectName(QStringLiteral("DeveloperView"));
  auto* row = new QHBoxLayout(this);
  // No right margin: the logger, events and Discord pages bring 16 pixels of their own on each
  // side.
  row->setContentsMargins(16, 16, 0, 16);
  row->setSpacing(0);

  tools_ = new QListWidget(this);
  tools_->setObjectName(QStringLiteral("DeveloperTools"));
  tools_->setFixedWidth(LIST_WIDTH);
  tools_->setSpacing(2);
  tools_->setStyleSheet(QStringLiteral(
      "QListWidget#DeveloperTools { padding: 6px; font-size: 11pt; }"
      "QListWidget#DeveloperTools::item { padding: 9px 10px; border-radius: 8px; }"));
  tools_->addItems({QStringLiteral("📝 Logger"), QStringLiteral("⚡ Events"),
                    QStringLiteral("🧩 Widgets"), QStringLiteral("🤖 Discord")});
  row->addWidget(tools_);

  stack_ = new QStackedWidget(this);
  logger_page_ = new LoggerPage(stack_);
  events_page_ = new EventsPage(stack_);
  widgets_page_ = new WidgetsPage(stack_);
  discord_page_ = new DiscordPage(stack_);
  // The order must match the entries of tools_, or a row would open another tool's page.
  for (QWidget* page :
       std::initializer_list<QWidget*>{logger_page_, events_page_, widgets_page_, discord_page_}) {
    stack_->addWidget(page);
  }
  row->addWidget(stack_, 1);

  connect(tools_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
  tools_->setCurrentRow(0);
}

}  // namespace kd::studio::views::developer
