/*
 * Turns a Qt drop shadow into a glow by giving it a zero offset.
 */
#include "studio/effects/kd_glow_effect.hpp"

namespace kd::studio::effects {

KDGlowEffect::KDGlowEffect(const QColor& color, double blur_radius, QObject* parent)
    : QGraphicsDropShadowEffect(parent) {
  setColor(color);
  setBlurRadius(blur_radius);
  setOffset(0, 0);
}

}  // namespace kd::studio::effects
