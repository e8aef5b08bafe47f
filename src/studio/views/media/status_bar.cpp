/*
 * Lays out one row of labels with a zoom slider at its end and rewrites the label texts from
 * numbers the caller passes in; nothing is counted or remembered here. Slider moves leave through
 * zoomChanged, while the import label shows only from a progress report with a positive total
 * until the next one without.
 */
#include "studio/views/media/status_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include "studio/views/media/media_delegate.hpp"

namespace kd::studio::views::media {

MediaStatusBar::MediaStatusBar(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(20);
  assets_ = new QLabel(QStringLiteral("0 Assets"), this);
  size_ = new QLabel(QStringLiteral("0 B"), this);
  selected_ = new QLabel(QStringLiteral("0 Selected"), this);
  import_ = new QLabel(this);
  // Hidden explicitly, because a child that was not would appear together with its parent.
  import_->hide();
  row->addWidget(assets_);
  row->addWidget(size_);
  row->addWidget(selected_);
  row->addWidget(import_);
  row->addStretch();
  row->addWidget(new QLabel(QStringLiteral("🔍"), this));
  zoom_ = new QSlider(Qt::Horizontal, this);
  zoom_->setFixedWidth(180);
  zoom_->setRange(kZoomMinimum, kZoomMaximum);
  // Set before the connection, so the grid keeps its start cells until the slider first moves.
  zoom_->setValue(kZoomStart);
  row->addWidget(zoom_);
  connect(zoom_, &QSlider::valueChanged, this, &MediaStatusBar::zoomChanged);
}

void MediaStatusBar::update_statistics(int assets, std::int64_t total_bytes, int selected) {
  assets_->setText(QString::number(assets) + QStringLiteral(" Assets"));
  size_->setText(MediaDelegate::format_size(total_bytes));
  selected_->setText(QString::number(selected) + QStringLiteral(" Selected"));
}

void MediaStatusBar::show_import_progress(int done, int total) {
  // A negative total ends the display as zero does; clearing the text leaves no old progress in
  // import_label().
  if (total <= 0) {
    import_->hide();
    import_->clear();
    return;
  }
  import_->setText(QStringLiteral("Import: %1 von %2 Datei(en) …").arg(done).arg(total));
  import_->show();
}

}  // namespace kd::studio::views::media
