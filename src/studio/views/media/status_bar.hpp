#pragma once

// The strip under the media grid: how many records the library holds, their total size and how
// many cards are selected, and the zoom slider of the cards. While files are imported it also
// says how far the import is.

#include <QWidget>

#include <cstdint>

class QLabel;
class QSlider;

namespace kd::studio::views::media {

class MediaStatusBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kZoomMinimum = 160;
  static constexpr int kZoomMaximum = 360;
  static constexpr int kZoomStart = 220;

  explicit MediaStatusBar(QWidget* parent = nullptr);

  // "{assets} Assets", the size text and "{selected} Selected".
  void update_statistics(int assets, std::int64_t total_bytes, int selected);
  // "Import: {done} von {total} Datei(en) …" while an import runs; hidden once `total` is 0.
  void show_import_progress(int done, int total);

  QLabel* assets_label() const { return assets_; }
  QLabel* size_label() const { return size_; }
  QLabel* selected_label() const { return selected_; }
  QLabel* import_label() const { return import_; }
  QSlider* zoom_slider() const { return zoom_; }

 Q_SIGNALS:
  // Every step of the slider; not for the start value.
  void zoomChanged(int value);

 private:
  QLabel* assets_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* selected_ = nullptr;
  QLabel* import_ = nullptr;
  QSlider* zoom_ = nullptr;
};

}  // namespace kd::studio::views::media
