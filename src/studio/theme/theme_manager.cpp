#include "studio/theme/theme_manager.hpp"

#include <QApplication>
#include <QDir>
#include <QPointer>

#include <algorithm>
#include <exception>

#include "core/logging/logger.hpp"
#include "link/user_preferences.hpp"
#include "studio/services/program_files.hpp"
#include "studio/theme/theme_loader.hpp"

namespace kd::studio::theme {

namespace {
QPointer<QApplication>& application() {
  static QPointer<QApplication> app;
  return app;
}
}  // namespace

void ThemeManager::initialize(QApplication* app) { application() = app; }

QStringList ThemeManager::available_themes() {
  const QDir folder(services::to_qstring(services::ProgramFiles::themes()));
  if (!folder.exists()) return {};
  const QStringList files =
      folder.entryList({QStringLiteral("*.qss")}, QDir::Files | QDir::CaseSensitive, QDir::NoSort);
  QStringList names;
  names.reserve(files.size());
  for (const QString& file : files) names.append(file.chopped(4));
  // Plain code-unit order, independent of the locale.
  std::sort(names.begin(), names.end());
  return names;
}

QString ThemeManager::current_theme() {
  const kit::Json value = link::UserPreferences::get("theme", DEFAULT_THEME);
  QString name;
  if (value.is_string()) {
    name = QString::fromStdString(value.get<std::string>());
  } else if (!value.is_null() && value != false) {
    name = QString::fromStdString(value.dump());
  }
  return name.isEmpty() ? QString::fromLatin1(DEFAULT_THEME) : name;
}

void ThemeManager::apply_theme() {
  QApplication* app = application();
  if (app == nullptr) return;
  try {
    // The theme files name their pictures (arrows, ticks) as "theme:images/...", so a sheet
    // finds them wherever the program files lie.
    QDir::setSearchPaths(QString::fromLatin1(IMAGE_PREFIX),
                         {services::to_qstring(services::ProgramFiles::themes())});
    // Setting a sheet polishes every widget of every built page anew and lets the tables fit
    // their columns again, seconds with all pages built: the same sheet is not set twice.
    const QString sheet = ThemeLoader::load();
    if (sheet != app->styleSheet()) app->setStyleSheet(sheet);
  } catch (const std::exception& error) {
    core::Logger::warning(std::string("Theme konnte nicht angewendet werden: ") + error.what());
  }
}

void ThemeManager::set_theme(const QString& name) {
  const QString chosen =
      available_themes().contains(name) ? name : QString::fromLatin1(DEFAULT_THEME);
  link::UserPreferences::set("theme", chosen.toStdString());
  apply_theme();
}

}  // namespace kd::studio::theme
