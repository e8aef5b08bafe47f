#pragma once

// Navigation icons by name, cached for the life of the process. Lives in kd_core_gui so that the
// bot and the stores can use the locations without loading Qt Gui.

#include <QHash>
#include <QIcon>
#include <QString>

namespace kd::core {

class IconProvider final {
 public:
  IconProvider() = delete;

  // The icon of "<name>.svg" in icons/navigation; an empty icon (not cached) while the file is
  // missing, so a file added later is found by the next call. GUI thread only.
  static QIcon icon(const QString& name);

 private:
  static QHash<QString, QIcon>& cache();
};

}  // namespace kd::core
