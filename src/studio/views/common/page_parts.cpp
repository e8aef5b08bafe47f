/*
 * Builds small widgets and text for pages: title labels, a header that switches between one and
 * two rows, a tab row that elides long titles, and helpers that turn JSON into a line of text and
 * typed text into JSON. In the header, a resize compares the available width with the size hints
 * and hands the chosen form to arrange(), which stores it in one_row_; minimumSizeHint() reads
 * that flag for its height. The gate text reads its JSON through a lookup that tolerates absent
 * fields, whereas typed JSON is strict and its faults become an error with a position.
 */
#include "studio/views/common/page_parts.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "kit/errors.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

namespace {

// Gives a shared null value when `value` is no object or lacks the key, so lookups can be chained
// without checks. Otherwise the reference points into `value` and is valid only as long as that
// is.
const kit::Json& member(const kit::Json& value, const char* key) {
  static const kit::Json none;
  if (!value.is_object()) return none;
  const auto found = value.find(key);
  return found == value.end() ? none : *found;
}

}  // namespace

// The labels belong to `parent`, but the returned layout has no owner until the caller adds it to
// another layout or sets it on a widget.
QLayout* title_block(const QString& title, const QString& subtitle, int pixel_size,
                     QWidget* parent) {
  auto* block = new QVBoxLayout();
  block->setSpacing(2);
  QLabel* top = plain_label(title, parent);
  // The colour comes from the theme: sky blue on the dark ones, a darker blue on a light one.
  top->setObjectName(QStringLiteral("PageTitleSky"));
  top->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 800;").arg(pixel_size));
  block->addWidget(top);
  QLabel* below = plain_label(subtitle, parent);
  below->setStyleSheet(QStringLiteral("color: #8099ad;"));
  // Beside the header's buttons at the smallest window it goes on in a second line.
  below->setWordWrap(true);
  block->addWidget(below);
  return block;
}

namespace {

class InSightTabBar final : public QTabBar {
 public:
  InSightTabBar(QWidget* parent, int whole_title) : QTabBar(parent), whole_title_(whole_title) {
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideRight);
    setStyleSheet(QStringLiteral("QTabBar::tab { padding-left: 10px; padding-right: 10px; }"));
  }

 protected:
  // A tab can't be squeezed below this size. Up to the limit it equals the full size hint, so only
  // longer titles give way. The length is that of the raw text, so "R&&D" counts as 4.
  QSize minimumTabSizeHint(int index) const override {
    if (tabText(index).size() <= whole_title_) return tabSizeHint(index);
    return QTabBar::minimumTabSizeHint(index);
  }

 private:
  int whole_title_;
};

}  // namespace

InSightTabs::InSightTabs(QWidget* parent, int whole_title) : QTabWidget(parent) {
  // The bar has to be replaced before the first tab is added, which the constructor guarantees.
  setTabBar(new InSightTabBar(this, whole_title));
}

void InSightTabs::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  // "&&" shows as one "&" on the tab.
  setTabToolTip(index, tabText(index).replace(QStringLiteral("&&"), QStringLiteral("&")));
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QStringLiteral("KDPageTitle"));
  return label;
}

PageHeader::PageHeader(const QString& title, const std::vector<HeaderButton>& buttons,
                       QWidget* parent)
    : QWidget(parent), title_(heading(title, this)), button_row_(new QWidget(this)) {
  // With the Minimum policy the heading's size hint is its lower bound.
  title_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(button_row_);
  row->setContentsMargins(0, 0, 0, 0);
  for (const HeaderButton& each : buttons) {
    auto* button = new QPushButton(each.text, button_row_);
    // The action is copied into the connection, so `buttons` need not outlive the constructor. It
    // must hold a callable, as calling an empty std::function throws.
    connect(button, &QPushButton::clicked, this, [action = each.action] { action(); });
    row->addWidget(button);
    buttons_.push_back(button);
  }
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  // The header decides its own minimum (minimumSizeHint), not the one-row grid.
  grid_->setSizeConstraint(QLayout::SetNoConstraint);
  grid_->setColumnStretch(1, 1);
  arrange(true);
}

QSize PageHeader::minimumSizeHint() const {
  const QSize title = title_->sizeHint();
  const QSize buttons = button_row_->sizeHint();
  const int height = one_row_ ? std::max(title.height(), buttons.height())
                              : title.height() + grid_->verticalSpacing() + buttons.height();
  return {std::max(title.width(), buttons.width()), height};
}

void PageHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Size hints don't depend on the form shown, so the choice can't flip back and forth. With hints
  // of 200 and 300 and a spacing of 6, 506 pixels give one row and 505 give two.
  const int needed =
      title_->sizeHint().width() + grid_->horizontalSpacing() + button_row_->sizeHint().width();
  arrange(width() >= needed);
}

void PageHeader::arrange(bool one_row) {
  // An unchanged form returns here, so ordinary resizes neither rebuild the grid nor announce new
  // geometry. The count lets the first call fill the empty grid.
  if (one_row == one_row_ && grid_->count() > 0) return;
  one_row_ = one_row;
  grid_->removeWidget(title_);
  grid_->removeWidget(button_row_);
  grid_->addWidget(title_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  if (one_row_) {
    grid_->addWidget(button_row_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  } else {
    // Spans all three columns, so the buttons align with the header's right edge.
    grid_->addWidget(button_row_, 1, 0, 1, 3, Qt::AlignRight | Qt::AlignVCenter);
  }
  // The height differs between the two forms.
  updateGeometry();
}

QLabel* gate_label(const QString& initial, bool word_wrap, QWidget* parent) {
  auto* label = plain_label(initial, parent);
  label->setObjectName(QStringLiteral("GateLine"));
  label->setWordWrap(word_wrap);
  return label;
}

QString gate_line(const kit::Json& gate, const QString& ready, const QString& open) {
  QStringList checks;
  const kit::Json& listed = member(gate, "checks");
  if (listed.is_array()) {
    for (const kit::Json& check : listed) {
      const QString mark =
          kit::truthy(member(check, "ok")) ? QStringLiteral("✓") : QStringLiteral("✗");
      checks.append(mark + QLatin1Char(' ') + cell_text(member(check, "label")));
    }
  }
  const QString headline = kit::truthy(member(gate, "ready")) ? ready : open;
  return headline + QStringLiteral(" · ") + checks.join(QStringLiteral(" · "));
}

kit::Json parse_typed_json(const QString& text, const kit::Json& empty) {
  if (text.trimmed().isEmpty()) return empty;
  const std::string bytes = text.toStdString();
  // Users read lines and columns of characters, in German.
  const auto refuse = [&bytes](std::size_t end) {
    // The offset may lie past the last byte, for instance when the text ends too early.
    end = std::min(end, bytes.size());
    const QString before = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(end));
    const qsizetype line_start = before.lastIndexOf(QLatin1Char('\n')) + 1;
    return kit::ValueError(QStringLiteral("Der Text ist kein gültiges JSON (Zeile %1, Spalte %2).")
                               .arg(before.count(QLatin1Char('\n')) + 1)
                               .arg(before.size() - line_start + 1)
                               .toStdString());
  };
  try {
    // parse_error derives from exception, so its handler must stay first or the exact byte
    // position would be lost.
    return kit::parse_json_or_throw(bytes);
  } catch (const kit::Json::parse_error& error) {
    // The parser counts bytes from 1.
    throw refuse(error.byte == 0 ? 0 : error.byte - 1);
  } catch (const kit::Json::exception&) {
    // Refused without a place (a number beyond a double's range): where the reading stopped.
    throw refuse(kit::json_fault_offset(bytes).value_or(0));
  }
}

QString pretty_json(const kit::Json& value) {
  return QString::fromStdString(kit::dump_pretty(value, 2, false));
}

}  // namespace kd::studio::views::common
