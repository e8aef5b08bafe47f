/*
 * Answers from a process-wide hash first; on a miss it builds the path, tests the file and stores
 * the new icon.
 */
#include "core/system/icon_provider.hpp"

#include <QFileInfo>

#include "core/system/resources.hpp"

namespace kd::core {

QHash<QString, QIcon>& IconProvider::cache() {
  static QHash<QString, QIcon> icons;
  return icons;
}

QIcon IconProvider::icon(const QString& name) {
  auto& icons = cache();
  if (const auto it = icons.constFind(name); it != icons.constEnd()) return *it;
  const auto file = KDResources::icons() / "navigation" / (name.toStdString() + ".svg");
  const QString file_name = QString::fromStdString(file.string());
  // Tested before the insert, since a stored empty icon would hide the file for good.
  if (!QFileInfo(file_name).isFile()) return {};
  QIcon result(file_name);
  icons.insert(name, result);
  return result;
}

}  // namespace kd::core
