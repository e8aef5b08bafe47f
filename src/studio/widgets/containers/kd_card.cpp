/*
 * Builds a framed card from a header with title and buttons, a separator line and a content
 * column, and drives the edit mode of the properties placed in it. add_widget registers a
 * property, and the header buttons then reach all registered ones through enter_edit_mode, save
 * and cancel. Both save and cancel end in leave_edit_mode, which resets the buttons and the
 * properties together. The property list holds guarded pointers, so each loop skips entries whose
 * widget has been deleted.
 */
#include "studio/widgets/containers/kd_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "studio/widgets/buttons/kd_primary_button.hpp"
#include "studio/widgets/buttons/kd_secondary_button.hpp"
#include "studio/widgets/properties/kd_property.hpp"

namespace kd::studio::widgets::containers {

namespace {

// Widgets inside nested layouts go as well, so nothing is left behind unmanaged.
void dispose(QLayoutItem* item) {
  // Deleting a layout item does not delete its widget, so the widget is scheduled separately. The
  // deferred deletion lets a widget finish a signal handler that led here.
  if (QWidget* widget = item->widget()) widget->deleteLater();
  // For a nested layout the item is the layout itself; its children must be taken out before the
  // delete below destroys it.
  if (QLayout* layout = item->layout()) {
    while (QLayoutItem* child = layout->takeAt(0)) dispose(child);
  }
  delete item;
}

}  // namespace

KDCard::KDCard(const QString& title, const QString& subtitle, const QString& icon, bool editable,
               QWidget* parent)
    : QFrame(parent), editable_(editable) {
  setObjectName(QStringLiteral("KDCard"));
  // Selecting by object name keeps the border and background off other frames inside the card,
  // such as the separator.
  setStyleSheet(
      QStringLiteral("QFrame#KDCard { background-color: #1F2935; border: 1px solid #314354;"
                     " border-radius: 16px; }"
                     "QFrame#KDCard QLabel { background: transparent; color: white; }"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 22, 24, 22);
  root->setSpacing(14);

  auto* header = new QWidget(this);
  header->setMinimumHeight(64);
  // A plain widget would otherwise take the page background from the application's rules.
  header->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->setSpacing(12);

  // No alignment on the text column: an aligned layout lays its labels out at their one-line
  // height, which cuts a wrapped title or subtitle off. The stretch below keeps them at the top.
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  if (!title.isEmpty()) {
    // The icon appears only together with a title, set before it with two blanks; without a title
    // it is dropped.
    title_label_ = new QLabel(icon.isEmpty() ? title : icon + QStringLiteral("  ") + title, header);
    title_label_->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: bold; color: white;"));
    texts->addWidget(title_label_);
  }
  if (!subtitle.isEmpty()) {
    subtitle_label_ = new QLabel(subtitle, header);
    subtitle_label_->setWordWrap(true);
    subtitle_label_->setStyleSheet(QStringLiteral("font-size: 13px; color: #8EA5BB;"));
    texts->addWidget(subtitle_label_);
  }
  texts->addStretch();
  header_row->addLayout(texts, 1);
  header_row->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  edit_button_ = new buttons::KDSecondaryButton(QStringLiteral("✏ Bearbeiten"), header);
  save_button_ = new buttons::KDPrimaryButton(QStringLiteral("💾 Speichern"), header);
  cancel_button_ = new buttons::KDSecondaryButton(QStringLiteral("✖ Abbrechen"), header);
  for (QPushButton* button : {edit_button_, save_button_, cancel_button_}) {
    // Replaces the minimum heights of 44 and 40 that the button classes set in their own
    // constructors.
    button->setFixedHeight(34);
    buttons->addWidget(button);
  }
  header_row->addLayout(buttons);
  header_row->setAlignment(buttons, Qt::AlignTop);
  root->addWidget(header);

  auto* separator = new QFrame(this);
  separator->setFixedHeight(1);
  separator->setStyleSheet(QStringLiteral("background-color: #314354; border: none;"));
  root->addWidget(separator);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("CONTENT"));
  content_->setStyleSheet(QStringLiteral("background: transparent;"));
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(0, 0, 0, 0);
  content_layout_->setSpacing(12);
  // The stretch factor hands spare height to the content, so header and separator stay at the top.
  root->addWidget(content_, 1);

  connect(edit_button_, &QPushButton::clicked, this, [this] { enter_edit_mode(); });
  connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel(); });

  // No property is registered yet, so this call only sets the first button state: edit shown, save
  // and cancel hidden.
  if (editable_) {
    leave_edit_mode();
  } else {
    edit_button_->hide();
    save_button_->hide();
    cancel_button_->hide();
  }
}

void KDCard::add_widget(QWidget* widget) {
  content_layout_->addWidget(widget);
  // Only the widget itself is tested, so a property nested inside a plain container is placed but
  // not registered.
  if (auto* property = qobject_cast<properties::KDProperty*>(widget)) {
    properties_.push_back(property);
  }
}

void KDCard::add_layout(QLayout* layout) { content_layout_->addLayout(layout); }

void KDCard::add_spacing(int pixels) { content_layout_->addSpacing(pixels); }

void KDCard::clear() {
  while (QLayoutItem* item = content_layout_->takeAt(0)) dispose(item);
  // The widgets are only scheduled for deletion, so their guarded pointers are not null yet;
  // without this, a save right after would still reach them.
  properties_.clear();
}

void KDCard::enter_edit_mode() {
  // A card that is not editable stays in show mode, even when code calls this directly.
  if (!editable_) return;
  edit_mode_ = true;
  edit_button_->hide();
  save_button_->show();
  cancel_button_->show();
  for (const auto& property : properties_) {
    if (property) property->enter_edit_mode();
  }
}

void KDCard::leave_edit_mode() {
  edit_mode_ = false;
  // A card that is not editable keeps its header buttons hidden for good.
  if (editable_) {
    edit_button_->show();
    save_button_->hide();
    cancel_button_->hide();
  }
  // Runs for cards that are not editable too, so their properties are also told to show.
  for (const auto& property : properties_) {
    if (property) property->leave_edit_mode();
  }
}

void KDCard::save() {
  // All properties are asked to save before the card tells them to leave the edit mode. The mode
  // is not checked, so a call from code while merely showing is passed on as well.
  for (const auto& property : properties_) {
    if (property) property->save();
  }
  leave_edit_mode();
}

void KDCard::cancel() {
  for (const auto& property : properties_) {
    if (property) property->cancel();
  }
  leave_edit_mode();
}

}  // namespace kd::studio::widgets::containers
