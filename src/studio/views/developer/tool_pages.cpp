/*
 * Implements three tool pages that share a read-only text view and a column layout. The logger and
 * events pages are passive: their constructors connect to application-wide signals and append a
 * line for each one received. The Discord page acts on a button click and reports its progress in
 * its own view.
 */
#include "studio/views/developer/tool_pages.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "core/events/event_bus.hpp"
#include "core/logging/logger.hpp"
#include "studio/views/developer/discord_sync_service.hpp"

namespace kd::studio::views::developer {

namespace {

// Read-only stops typing but not appendPlainText(), which the pages use. Without wrapping, a long
// entry stays on one row and scrolls sideways.
QPlainTextEdit* read_only_view(QWidget* parent) {
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return view;
}

// The constructor installs the layout on `page`. Top and bottom stay 0 because DeveloperView's row
// already adds 16 there.
QVBoxLayout* tool_column(QWidget* page) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(12);
  return column;
}

}  // namespace

LoggerPage::LoggerPage(QWidget* parent) : QWidget(parent) {
  view_ = read_only_view(this);
  tool_column(this)->addWidget(view_);
  // Lines logged on other threads arrive queued, on this page's thread.
  connect(&core::Logger::signals(), &core::LoggerSignals::message, this,
          [this](const QString&, const QString& line) { view_->appendPlainText(line); });
  // With `this` as context object, Qt drops the connection when the page is destroyed.
  connect(&core::event_bus(), &core::EventBus::logger_event, this,
          [this](const QString&, const QString& message) { view_->appendPlainText(message); });
}

EventsPage::EventsPage(QWidget* parent) : QWidget(parent) {
  view_ = read_only_view(this);
  tool_column(this)->addWidget(view_);
  // The time is taken when the event reaches this page, as in "[14:05:09] name"; the event's data
  // map is not shown.
  connect(&core::event_bus(), &core::EventBus::developer_event, this,
          [this](const QString& name, const QVariantMap&) {
            view_->appendPlainText(QLatin1Char('[') +
                                   QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                                   QStringLiteral("] ") + name);
          });
}

DiscordPage::DiscordPage(QWidget* parent) : QWidget(parent) {
  QVBoxLayout* column = tool_column(this);
  auto* title = new QLabel(QStringLiteral("Discord Synchronisation"), this);
  title->setObjectName(QStringLiteral("KDSectionTitle"));
  column->addWidget(title);
  button_ = new QPushButton(QStringLiteral("Discord synchronisieren"), this);
  column->addWidget(button_, 0, Qt::AlignLeft);
  log_ = read_only_view(this);
  column->addWidget(log_, 1);
  connect(button_, &QPushButton::clicked, this, &DiscordPage::sync);
}

// Runs directly in the click handler, so the window does not respond until it returns. Exceptions
// are caught here because they must not travel through Qt's signal delivery. After a failure the
// view keeps only the starting line, and the reason goes to the logger.
void DiscordPage::sync() {
  log_->appendPlainText(QStringLiteral("Starte Synchronisation..."));
  try {
    DiscordSyncService::synchronize();
  } catch (const std::exception& error) {
    core::Logger::error(std::string("Discord-Synchronisation fehlgeschlagen: ") + error.what());
    return;
  } catch (...) {
    core::Logger::error("Discord-Synchronisation fehlgeschlagen.");
    return;
  }
  log_->appendPlainText(QStringLiteral("Synchronisation abgeschlossen."));
}

}  // namespace kd::studio::views::developer
