/*
 * Builds a frame around a label and a line edit, and passes the edit's text through. Typing and
 * clear() both change the edit, whose textChanged then leaves as this widget's text_changed.
 */
#include "studio/widgets/kd_search_bar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace kd::studio::widgets {

KDSearchBar::KDSearchBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("kdSearchBar"));
  // A plain widget paints its style sheet background only when asked to.
  setAttribute(Qt::WA_StyledBackground, true);
  // The id selector keeps the border and hover colour off the children, while the last two rules
  // make them transparent so the frame's background shows through.
  setStyleSheet(QStringLiteral(
      "QWidget#kdSearchBar { background-color: #262B31; border: 1px solid #3A424D;"
      " border-radius: 10px; }"
      "QWidget#kdSearchBar:hover { border: 1px solid #4FC3F7; }"
      "QLabel { background: transparent; }"
      "QLineEdit { background: transparent; border: none; color: white; padding: 8px;"
      " font-size: 14px; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 10, 4);
  row->addWidget(new QLabel(QStringLiteral("🔍"), this));
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(QStringLiteral("Mitglieder durchsuchen..."));
  row->addWidget(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &KDSearchBar::text_changed);
}

QString KDSearchBar::text() const { return edit_->text(); }

void KDSearchBar::clear() { edit_->clear(); }

}  // namespace kd::studio::widgets
