/*
 * Builds an icon's path from its name, looks on disk at the first request and answers later ones
 * from a static hash that is not emptied here.
 */
#include "studio/theme/icon_manager.hpp"

#include <QFileInfo>
#include <QHash>

#include "studio/services/program_files.hpp"

namespace kd::studio::theme {

QIcon IconManager::icon(const QString& name) {
  static QHash<QString, QIcon> cache;
  if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
  const QString file =
      services::to_qstring(services::ProgramFiles::resources() / "icons" / "material") +
      QLatin1Char('/') + name + QStringLiteral(".svg");
  QIcon result;
  // A missing file leaves the null icon, which is cached the same way.
  if (QFileInfo::exists(file)) result = QIcon(file);
  cache.insert(name, result);
  return result;
}

}  // namespace kd::studio::theme
