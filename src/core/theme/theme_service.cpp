/*
 * Reads a style sheet file anew on each call and sets it on the running widgets application.
 */
#include "core/theme/theme_service.hpp"

#include <QApplication>

#include "core/theme/theme_loader.hpp"

namespace kd::core {

void ThemeService::apply(std::string_view file_name) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  app->setStyleSheet(QString::fromStdString(ThemeLoader::load(file_name)));
}

// Goes back to the default file, whatever apply() was last given.
void ThemeService::reload() { apply(); }

}  // namespace kd::core
