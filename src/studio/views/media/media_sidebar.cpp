/*
 * Builds a fixed list whose entries join an emoji and a name, and reports the bare name by cutting
 * the entry's text at the separator, both when the current entry changes and on request.
 */
#include "studio/views/media/media_sidebar.hpp"

namespace kd::studio::views::media {

namespace {

const QString kSeparator = QStringLiteral("  ");

// Cuts after the first separator, so "⭐  Favorites" gives "Favorites"; a text without one is
// returned whole, and a null item gives an empty string.
QString category_of(const QListWidgetItem* item) {
  if (!item) return {};
  const QString text = item->text();
  const qsizetype at = text.indexOf(kSeparator);
  return at < 0 ? text : text.mid(at + kSeparator.size());
}

}  // namespace

MediaSidebar::MediaSidebar(QWidget* parent) : QListWidget(parent) {
  setFixedWidth(kWidth);
  for (const auto& [emoji, name] : {std::pair{"📁", "All"},
                                    {"🖼", "Images"},
                                    {"🎥", "Videos"},
                                    {"🎵", "Audio"},
                                    {"📄", "Documents"},
                                    {"⭐", "Favorites"}}) {
    addItem(QString::fromUtf8(emoji) + kSeparator + QString::fromUtf8(name));
  }
  setCurrentRow(0);
  // Connected after row 0 is made current, so the start entry emits no categoryChanged; category()
  // tells it.
  connect(this, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* current, QListWidgetItem*) {
            if (current) Q_EMIT categoryChanged(category_of(current));
          });
}

QString MediaSidebar::category() const { return category_of(currentItem()); }

}  // namespace kd::studio::views::media
