#pragma once

// What both avatar widgets draw alike: a picture filling the disc, and the letters their
// initials are made of.

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

namespace kd::studio::widgets::avatars {

// The first character of a word, a whole surrogate pair where it takes two code units.
inline QString first_letter(const QString& word) {
  if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) {
    return word.left(2);
  }
  return word.left(1);
}

// Scales the picture to cover a size x size square at the origin, keeps its centre and clips it
// to the disc in that square. The clip stays set on the painter.
inline void draw_round_picture(QPainter& painter, const QPixmap& picture, int size) {
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, size, size));
  painter.setClipPath(clip);
  const QPixmap scaled =
      picture.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const int x = (scaled.width() - size) / 2;
  const int y = (scaled.height() - size) / 2;
  painter.drawPixmap(0, 0, scaled, x, y, size, size);
}

}  // namespace kd::studio::widgets::avatars
