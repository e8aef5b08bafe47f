#pragma once

// The material-style SVG icons of the resources (icons/material), cached by name for the life of
// the process. GUI thread only.

#include <QIcon>
#include <QString>

namespace kd::studio::theme {

class IconManager final {
 public:
  IconManager() = delete;

  // The icon of "<name>.svg"; an empty icon when the file is missing. Both are cached, so a file
  // added later is not seen for a name that was asked for before.
  static QIcon icon(const QString& name);
};

}  // namespace kd::studio::theme
