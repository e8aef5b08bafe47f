#pragma once

// A soft coloured halo: a drop shadow without offset, lying evenly around the widget.

#include <QColor>
#include <QGraphicsDropShadowEffect>

namespace kd::studio::effects {

class KDGlowEffect final : public QGraphicsDropShadowEffect {
  Q_OBJECT
 public:
  explicit KDGlowEffect(const QColor& color = QColor(23, 155, 255), double blur_radius = 24,
                        QObject* parent = nullptr);
};

}  // namespace kd::studio::effects
