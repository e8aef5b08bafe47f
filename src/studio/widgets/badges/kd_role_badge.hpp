#pragma once

// A role as a coloured pill: its icon, one blank and its name.

#include <QLabel>

#include "core/session/session_manager.hpp"

namespace kd::studio::widgets::badges {

class KDRoleBadge final : public QLabel {
  Q_OBJECT
 public:
  // The record's icon, name and color (a style sheet colour); missing ones count as empty.
  explicit KDRoleBadge(const core::RoleObject& role, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::badges
