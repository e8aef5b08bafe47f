#include "studio/views/media/media_delegate.hpp"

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

#include "studio/views/common/text.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/thumbnail_service.hpp"

namespace kd::studio::views::media {

namespace {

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

MediaDelegate::MediaDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize MediaDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return card_;
}

void MediaDelegate::set_thumbnail_size(int width) {
  const int clamped = std::clamp(width, kMinimumWidth, kMaximumWidth);
  thumbnail_ = QSize(clamped, static_cast<int>(clamped * 0.68));
  card_ = QSize(thumbnail_.width() + 30, thumbnail_.height() + 105);
}

QString MediaDelegate::format_size(qint64 bytes) {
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
  if (record->type == MediaType::IMAGE) {
    picture = ThumbnailService::pixmap(*record, thumbnail_.width(), thumbnail_.height());
  }
  if (!picture.isNull()) {
    painter->drawPixmap(thumbnail, picture);
  } else {
    QFont emoji = painter->font();
    emoji.setPointSize(std::max(18, static_cast<int>(thumbnail_.height() * 0.18)));
    painter->setFont(emoji);
    painter->setPen(Qt::white);
    painter->drawText(thumbnail, Qt::AlignCenter, placeholder(record->type));
  }

  if (record->favorite) {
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

  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSize(10);
  painter->setFont(font);
  painter->setPen(Qt::white);
  const QRect title(thumbnail.left(), thumbnail.bottom() + 8, thumbnail.width(), 34);
  const std::string& name = record->display_name.empty() ? record->filename : record->display_name;
  painter->drawText(title, Qt::AlignLeft | Qt::AlignTop,
                    wrapped(common::qtext(name), font, title.width(), 2));

  font.setBold(false);
  font.setPointSize(9);
  painter->setFont(font);
  painter->setPen(QColor("#9AA4AF"));
  const QRect facts(thumbnail.left(), title.bottom() + 2, thumbnail.width(), 16);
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
