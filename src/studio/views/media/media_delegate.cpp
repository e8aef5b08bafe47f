/*
 * Draws a media record as a card and gets its thumbnail in the background. For an image record,
 * paint asks thumbnail_for, which answers from the memory cache or the set of failed keys, or else
 * starts a task and returns a null pixmap. The outcome goes into the cache or that set, the
 * remembered widgets are repainted, and the next paint finds the result. Cache and sets share one
 * key that holds the thumbnail size, so a zoom change leads to new requests without anything being
 * cleared.
 */
#include "studio/views/media/media_delegate.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <optional>

#include "studio/views/common/page_tasks.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/thumbnail_service.hpp"

namespace kd::studio::views::media {

namespace {

// IMAGE shares the generic box because paint asks for its placeholder only once its thumbnail is
// known to be impossible.
QString placeholder(MediaType type) {
  switch (type) {
    case MediaType::VIDEO:
      return QStringLiteral("🎥");
    case MediaType::AUDIO:
      return QStringLiteral("🎵");
    case MediaType::DOCUMENT:
      return QStringLiteral("📄");
    case MediaType::LOGO:
      return QStringLiteral("💙");
    case MediaType::ICON:
      return QStringLiteral("⭐");
    case MediaType::IMAGE:
    case MediaType::OTHER:
      break;
  }
  return QStringLiteral("📦");
}

struct CardColours {
  QColor fill;
  QColor outline;
  int outline_width;
};

// Selection is tested before hover, so a selected card keeps its look while the mouse is over it.
CardColours card_colours(const QStyleOptionViewItem& option) {
  if (option.state & QStyle::State_Selected) return {QColor("#2F3944"), QColor("#35B8FF"), 2};
  if (option.state & QStyle::State_MouseOver) return {QColor("#2B3138"), QColor("#4FC3F7"), 1};
  return {QColor("#25282D"), QColor("#40464E"), 1};
}

// The first `max_lines` lines of `text` wrapped to `width` (at word boundaries, inside a word only
// where one is longer than a line), the last one elided when the text goes on.
QString wrapped(const QString& text, const QFont& font, int width, int max_lines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetrics metrics(font);
  QStringList lines;
  layout.beginLayout();
  for (int number = 0; number < max_lines; ++number) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width is what breaks the line: textLength() below is only meaningful after it is set.
    line.setLineWidth(width);
    if (number == max_lines - 1) {
      lines << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
    } else {
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

QString one_line(const QString& text, const QFont& font, int width) {
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

}  // namespace

namespace {

// The thumbnails kept in memory, in kilobytes: several screens of cards at the largest zoom.
constexpr int kThumbnailMemoryKb = 64 * 1024;

}  // namespace

MediaDelegate::MediaDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      thumbnails_(kThumbnailMemoryKb),
      tasks_(std::make_unique<common::PageTasks>(2)) {}

// The outcome handler reaches the cache and the sets through a plain pointer to the delegate, so
// the tasks have to end while those members still exist.
MediaDelegate::~MediaDelegate() { tasks_->shutdown(); }

// Checksum and path are part of the key so that a record whose file changed does not get its
// former picture. The two arg() calls bind to the last literal alone, so a "%1" inside a path
// stays as it is.
QString MediaDelegate::thumbnail_key(const MediaAsset& asset) const {
  return common::qtext(asset.id) + QLatin1Char('|') + common::qtext(asset.checksum) +
         QLatin1Char('|') + common::qtext(asset.path) +
         QStringLiteral("|%1x%2").arg(thumbnail_.width()).arg(thumbnail_.height());
}

// Starts no request, and a thumbnail still being made counts as not known.
bool MediaDelegate::thumbnail_known(const MediaAsset& asset) const {
  const QString key = thumbnail_key(asset);
  return thumbnails_.contains(key) || missing_.contains(key);
}

QPixmap MediaDelegate::thumbnail_for(const MediaAsset& asset, const QWidget* canvas,
                                     bool& missing) const {
  const QString key = thumbnail_key(asset);
  missing = missing_.contains(key);
  if (missing) return {};
  // Handed out as a copy, because a later insert may evict the cached pixmap and delete it.
  if (const QPixmap* kept = thumbnails_.object(key)) return *kept;
  // The widget is remembered before the test for a running request, so a second view showing the
  // same record is repainted too when the one thumbnail arrives.
  if (canvas != nullptr) {
    auto* widget = const_cast<QWidget*>(canvas);
    if (std::find(canvases_.begin(), canvases_.end(), widget) == canvases_.end()) {
      canvases_.emplace_back(widget);
    }
  }
  if (asked_.contains(key)) return {};
  asked_.insert(key);
  const int width = thumbnail_.width();
  const int height = thumbnail_.height();
  const unsigned zoom = zoom_->load();
  // Emitting the signal and the repaint need a non-const delegate, while paint is const.
  auto* self = const_cast<MediaDelegate*>(this);
  // The work gets its own copy of the record and shares ownership of the zoom counter, so it
  // touches no member of the delegate. Only the outcome handler does.
  const bool started = tasks_->run(
      QStringLiteral("thumbnail ") + key,
      [record = asset, width, height, zoom, current = zoom_]() -> std::optional<QImage> {
        // The zoom moved on: this size is not shown any more.
        if (current->load() != zoom) return std::nullopt;
        return ThumbnailService::image(record, width, height);
      },
      [self, key](const common::TaskOutcome<std::optional<QImage>>& outcome) {
        self->asked_.remove(key);
        // Left undone: a later paint at this size asks again.
        if (outcome.ok() && !outcome.value()) return;
        const QImage picture = outcome.ok() ? *outcome.value() : QImage();
        if (picture.isNull()) {
          // A failed task and an empty picture end alike: this key is not asked for again. A new
          // checksum, path or size makes a new key and so a new attempt.
          self->missing_.insert(key);
        } else {
          // The cost is in kilobytes, the unit of the cache's limit, and at least 1 so that tiny
          // pictures count too. At four bytes a pixel, 220 x 150 is 132000 bytes, which costs 128,
          // and 512 of them fill the 65536.
          const int cost = std::max<qsizetype>(1, picture.sizeInBytes() / 1024);
          self->thumbnails_.insert(key, new QPixmap(QPixmap::fromImage(picture)), cost);
        }
        for (const QPointer<QWidget>& widget : self->canvases_) {
          if (!widget) continue;
          // A view names itself as the widget painted on; its cards lie on its viewport.
          if (auto* area = qobject_cast<QAbstractScrollArea*>(widget.data())) {
            area->viewport()->update();
          } else {
            widget->update();
          }
        }
        std::erase_if(self->canvases_, [](const QPointer<QWidget>& widget) { return !widget; });
        Q_EMIT self->thumbnailReady();
      },
      common::TaskMode::SingleFlight);
  // Refused (the delegate is going): a later paint may ask again.
  if (!started) asked_.remove(key);
  return {};
}

QSize MediaDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return card_;
}

void MediaDelegate::set_thumbnail_size(int width) {
  const int clamped = std::clamp(width, kMinimumWidth, kMaximumWidth);
  // Fractions are cut off: width 120 gives a thumbnail of 120 x 81 and a card of 150 x 186, width
  // 420 gives 420 x 285 and 450 x 390.
  thumbnail_ = QSize(clamped, static_cast<int>(clamped * 0.68));
  card_ = QSize(thumbnail_.width() + 30, thumbnail_.height() + 105);
  zoom_->fetch_add(1);
}

QString MediaDelegate::format_size(qint64 bytes) {
  // The unit is chosen before rounding: 1536 reads "1.5 KB", and 1048575, one byte below the next
  // unit, reads "1024.0 KB".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes < 1073741824) {
    return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral(" MB");
  }
  return QString::number(bytes / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

void MediaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const auto record = index.data(MediaModel::AssetRole).value<MediaAssetPtr>();
  // Leaving before save() keeps save and restore paired.
  if (!record) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  const QRect card = option.rect.adjusted(kInset, kInset, -kInset, -kInset);
  const CardColours colours = card_colours(option);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(card), kRadius, kRadius);
  painter->fillPath(outline, colours.fill);
  painter->setPen(QPen(colours.outline, colours.outline_width));
  painter->drawPath(outline);

  // The card is 30 wider than the thumbnail, 12 of which are the gap to the next card: the
  // thumbnail is centred in the rest, and the lines below it keep inside the card.
  const QRect thumbnail(card.left() + kPadding, card.top() + kPadding, thumbnail_.width(),
                        thumbnail_.height());
  painter->fillRect(thumbnail, QColor("#1B1D20"));
  QPixmap picture;
  // Until its thumbnail has come, an image's card shows the empty area.
  bool placeholder_due = true;
  if (record->type == MediaType::IMAGE) {
    // This also sets placeholder_due: false while the picture is at hand or still being made, true
    // once it is known to be impossible. Other types make no request and keep the true from above.
    picture = thumbnail_for(*record, option.widget, placeholder_due);
  }
  if (!picture.isNull()) {
    painter->drawPixmap(thumbnail, picture);
  } else if (placeholder_due) {
    QFont emoji = painter->font();
    // 18 percent of the height, but at least 18 points: height 285 gives 51, while height 81 would
    // give 14 and is raised to 18.
    emoji.setPointSize(std::max(18, static_cast<int>(thumbnail_.height() * 0.18)));
    painter->setFont(emoji);
    painter->setPen(Qt::white);
    painter->drawText(thumbnail, Qt::AlignCenter, placeholder(record->type));
  }

  if (record->favorite) {
    // The badge lies within the thumbnail's area, so it has to be drawn after the picture.
    const QRect badge(card.right() - 34, card.top() + 12, 18, 18);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(20, 20, 20, 180));
    painter->drawEllipse(badge);
    QFont star = painter->font();
    star.setPointSize(10);
    painter->setFont(star);
    painter->setPen(QColor("#FFD54F"));
    painter->drawText(badge, Qt::AlignCenter, QStringLiteral("★"));
  }

  // Starts again from the application font, since the placeholder and the star may have changed
  // the painter's.
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSize(10);
  painter->setFont(font);
  painter->setPen(Qt::white);
  // The text lines stack downwards from the thumbnail and must fit into the 105 that the card adds
  // to its height. With a 150 high thumbnail, counted from the card's top, the title covers 166 to
  // 199, the facts 201 to 216 and the tags 218 to 233, and the card ends at 242.
  const QRect title(thumbnail.left(), thumbnail.bottom() + 8, thumbnail.width(), 34);
  const std::string& name = record->display_name.empty() ? record->filename : record->display_name;
  painter->drawText(title, Qt::AlignLeft | Qt::AlignTop,
                    wrapped(common::qtext(name), font, title.width(), 2));

  font.setBold(false);
  font.setPointSize(9);
  painter->setFont(font);
  painter->setPen(QColor("#9AA4AF"));
  const QRect facts(thumbnail.left(), title.bottom() + 2, thumbnail.width(), 16);
  // The type comes from the file name, so it does not depend on the display name in the title.
  const QString suffix = common::qtext(file_suffix(record->filename)).toUpper();
  painter->drawText(
      facts, Qt::AlignLeft | Qt::AlignVCenter,
      one_line(suffix + QStringLiteral(" • ") + format_size(record->size), font, facts.width()));

  if (!record->tags.empty()) {
    font.setPointSize(8);
    painter->setFont(font);
    painter->setPen(QColor("#6EC6FF"));
    const QRect tag_line(thumbnail.left(), facts.bottom() + 2, thumbnail.width(), 16);
    QStringList shown;
    // Two tags at most are named: "a", "b" and "c" show as "a, b...", and the line is still elided
    // if that is too wide.
    for (std::size_t i = 0; i < std::min<std::size_t>(2, record->tags.size()); ++i) {
      shown << common::qtext(record->tags[i]);
    }
    QString text = QStringLiteral("🏷 ") + shown.join(QStringLiteral(", "));
    if (record->tags.size() > 2) text += QStringLiteral("...");
    painter->drawText(tag_line, Qt::AlignLeft | Qt::AlignVCenter,
                      one_line(text, font, tag_line.width()));
  }
  painter->restore();
}

}  // namespace kd::studio::views::media
