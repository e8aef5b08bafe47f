#pragma once

// The controls family of buttons: KDButton with a named style, and its three fixed-style
// subclasses, which are the widget package's public KDPrimaryButton, KDSecondaryButton and
// KDDangerButton.

#include <QPushButton>
#include <QString>

namespace kd::studio::widgets::controls {

class KDButton : public QPushButton {
  Q_OBJECT
 public:
  explicit KDButton(const QString& text = {}, QWidget* parent = nullptr,
                    const QString& style = QStringLiteral("primary"));

  // Replaces the button's style sheet by that of "primary", "secondary" or "danger"; any other
  // name gives the primary style.
  void apply_style(const QString& style);
};

class KDPrimaryButton final : public KDButton {
  Q_OBJECT
 public:
  explicit KDPrimaryButton(const QString& text = {}, QWidget* parent = nullptr);
};

class KDSecondaryButton final : public KDButton {
  Q_OBJECT
 public:
  explicit KDSecondaryButton(const QString& text = {}, QWidget* parent = nullptr);
};

class KDDangerButton final : public KDButton {
  Q_OBJECT
 public:
  explicit KDDangerButton(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace kd::studio::widgets::controls
