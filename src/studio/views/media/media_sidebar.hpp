#pragma once

// The media page's category list: All, Images, Videos, Audio, Documents and Favorites. The name
// of the current entry is what the grid's filter receives.

#include <QListWidget>
#include <QString>

namespace kd::studio::views::media {

class MediaSidebar final : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 180;

  explicit MediaSidebar(QWidget* parent = nullptr);

  // The category of the current entry ("All" at start).
  QString category() const;

 Q_SIGNALS:
  void categoryChanged(const QString& category);
};

}  // namespace kd::studio::views::media
