/*
 * Shows the local permission catalogue as four counters and one card per category. The first
 * opening loads it, and the refresh button loads it again through the same method. Each load first
 * has the controller read the rows, then throws away the old cards and builds new ones, and
 * finally sets the counters from the same rows, so cards and counters agree.
 */
#include "studio/views/permissions/permission_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <string>

#include "link/worker_pool.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/text.hpp"
#include "studio/widgets/controls/kd_button.hpp"
#include "studio/widgets/kd_stat_card.hpp"

namespace kd::studio::views::permissions {

PermissionView::PermissionView(QWidget* parent) : StudioPage(parent) { build(); }

void PermissionView::on_open() {
  // Later openings keep what is shown. The flag is set before loading, so after a failed first
  // load the refresh button is the way to try again.
  if (opened_) return;
  opened_ = true;
  load_permissions();
}

void PermissionView::build() {
  setObjectName(QStringLiteral("permissionsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  auto* title = new QLabel(QStringLiteral("🔑 Berechtigungen"), this);
  title->setObjectName(QStringLiteral("pageTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));
  auto* subtitle = new QLabel(QStringLiteral("Verwalte alle Berechtigungen des Studios."), this);
  subtitle->setObjectName(QStringLiteral("pageSubtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles);
  header->addStretch();
  refresh_ = new widgets::controls::KDSecondaryButton(QStringLiteral("Aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &PermissionView::load_permissions);
  header->addWidget(refresh_);
  column->addLayout(header);

  auto* stats = new QHBoxLayout();
  stats->setSpacing(14);
  total_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Berechtigungen"), this);
  categories_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Kategorien"), this);
  system_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("System"), this);
  custom_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Benutzerdefiniert"), this);
  for (widgets::KDStatCard* card : {total_, categories_, system_, custom_}) {
    card->setMinimumHeight(96);
    stats->addWidget(card);
  }
  column->addLayout(stats);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("permissionList"));
  // The id selector limits the transparent background to the list itself, so the cards on it keep
  // their own style.
  list->setStyleSheet(QStringLiteral("QWidget#permissionList { background: transparent; }"));
  card_column_ = new QVBoxLayout(list);
  card_column_->setContentsMargins(0, 0, 8, 0);
  card_column_->setSpacing(12);
  // Keeps a few cards at the top instead of spreading them over the height.
  card_column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
}

// Takes one of the four words below; an unknown key gives null. The key itself must not be null,
// since a std::string is built from it.
widgets::KDStatCard* PermissionView::stat(const char* key) const {
  const std::string name(key);
  if (name == "permissions") return total_;
  if (name == "categories") return categories_;
  if (name == "system") return system_;
  if (name == "custom") return custom_;
  return nullptr;
}

void PermissionView::load_permissions() {
  // Loading comes before any change to the page: on failure the old cards and counters stay.
  try {
    controller_.load();
  } catch (...) {
    dialogs::MessageBoxes::warning(
        this, QStringLiteral("Berechtigungen"),
        QStringLiteral("Die Berechtigungen konnten nicht geladen werden:\n\n") +
            link::error_text());
    return;
  }
  for (QFrame* card : cards_) {
    // removeWidget only takes the card out of the layout; it stays a child of the list. hide()
    // makes it vanish at once, and deleteLater() frees it when control is back in the event loop.
    card_column_->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  // The old pointers go before new cards come in, so the next load does not touch deleted ones.
  cards_.clear();
  for (const Category& category : controller_.categories()) {
    auto* card = new QFrame(card_column_->parentWidget());
    card->setObjectName(QStringLiteral("Card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(4);
    QLabel* title = common::plain_label(common::qtext(category.first), card);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    column->addWidget(title);
    for (const core::database::Row& permission : category.second) {
      column->addWidget(common::plain_label(
          QStringLiteral("• ") + common::text_or(permission, "display_name"), card));
    }
    card_column_->addWidget(card);
    cards_.push_back(card);
  }
  total_->set_value(QVariant::fromValue(controller_.total_permissions()));
  categories_->set_value(QVariant::fromValue(controller_.total_categories()));
  system_->set_value(QVariant::fromValue(controller_.system_permissions()));
  custom_->set_value(QVariant::fromValue(controller_.custom_permissions()));
}

}  // namespace kd::studio::views::permissions
