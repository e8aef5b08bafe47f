/*
 * Edits one role at a time, held in role_, against check boxes rebuilt from the database.
 * set_role() loads the permissions first and fills the text fields only when that worked.
 * load_permissions() keeps three collections in step with the cards: the boxes by id, the ids in
 * catalogue order and the cards themselves. save() reads the fields and boxes, writes them in one
 * transaction, takes the stored row as the new role_ and announces it through saved().
 */
#include "studio/views/roles/role_editor.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>

#include "core/database/database_manager.hpp"
#include "core/permissions/permission_service.hpp"
#include "core/roles/role_permission_service.hpp"
#include "core/roles/role_service.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/permissions/permission_controller.hpp"
#include "studio/widgets/controls/kd_button.hpp"

namespace kd::studio::views::roles {

namespace {

using kit::Json;

// Only an integer counts as an id: 7 is taken, while the text "7" or 7.5 gives nothing. Callers
// then skip the record instead of working with a made-up id.
std::optional<std::int64_t> id_of(const Json& record) {
  const auto found = record.find("id");
  if (found == record.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

std::string text_of(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Empties a layout; its widgets go later, so one that is handling a click is not destroyed
// under it.
void clear_layout(QLayout* layout) {
  // takeAt() hands the layout item to the caller, so it is deleted here; that does not delete the
  // widget it points to.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater() acts only once control is back in the event loop; hiding keeps the old card
      // from showing among the new ones until then.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

RoleEditor::RoleEditor(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  title_ = common::plain_label(QStringLiteral("Keine Rolle ausgewählt"), this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
  column->addWidget(title_);
  column->addWidget(new QLabel(QStringLiteral("Name"), this));
  name_ = new QLineEdit(this);
  column->addWidget(name_);
  column->addWidget(new QLabel(QStringLiteral("Beschreibung"), this));
  description_ = new QTextEdit(this);
  description_->setAcceptRichText(false);
  description_->setMaximumHeight(90);
  column->addWidget(description_);
  auto* section = new QLabel(QStringLiteral("Berechtigungen"), this);
  section->setObjectName(QStringLiteral("sectionTitle"));
  section->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
  column->addWidget(section);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the holder follow the width of the scroll area; the cards are added to its layout later.
  scroll->setWidgetResizable(true);
  auto* holder = new QWidget(scroll);
  holder->setObjectName(QStringLiteral("permissionColumn"));
  holder->setStyleSheet(QStringLiteral("QWidget#permissionColumn { background: transparent; }"));
  categories_ = new QVBoxLayout(holder);
  categories_->setContentsMargins(0, 0, 8, 0);
  categories_->setSpacing(10);
  // Keeps a few cards together at the top instead of spreading them over the free height.
  categories_->setAlignment(Qt::AlignTop);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);

  save_ = new widgets::controls::KDPrimaryButton(QStringLiteral("Speichern"), this);
  connect(save_, &QPushButton::clicked, this, &RoleEditor::save);
  column->addWidget(save_, 0, Qt::AlignRight);
}

void RoleEditor::warn(const QString& lead, const QString& error) {
  dialogs::MessageBoxes::warning(this, QStringLiteral("Rollen"),
                                 lead + QStringLiteral("\n\n") + error);
}

void RoleEditor::set_role(const Json& role) {
  // load_permissions() reads role_, so the new role has to be in place before the call. The old
  // one is kept to be put back on failure, which leaves record, fields and boxes belonging to the
  // same role.
  const std::optional<Json> previous = role_;
  role_ = role;
  if (!load_permissions()) {
    role_ = previous;
    return;
  }
  title_->setText(common::text_or(role, "icon") + QLatin1Char(' ') + common::text_or(role, "name"));
  name_->setText(common::text_or(role, "name"));
  description_->setPlainText(common::text_or(role, "description"));
}

// Drops the cards together with the role, so no boxes remain that could be ticked for nobody;
// save() does nothing until set_role() succeeds again.
void RoleEditor::clear_role() {
  role_.reset();
  clear_layout(categories_);
  checkboxes_.clear();
  order_.clear();
  category_cards_.clear();
  title_->setText(QStringLiteral("Keine Rolle ausgewählt"));
  name_->clear();
  description_->clear();
}

// Both reads finish before any widget is touched, so a failure leaves the old cards and ticks
// standing. Without a role the held set stays empty and every box starts cleared. A successful
// call sets the ticks from the database, so ticks not yet saved are lost.
bool RoleEditor::load_permissions() {
  core::database::Rows catalogue;
  core::database::IdSet held;
  try {
    catalogue = core::permissions::PermissionService::get_all();
    if (role_) {
      if (const std::optional<std::int64_t> id = id_of(*role_)) {
        held = core::roles::RolePermissionService::get_permissions(*id);
      }
    }
  } catch (...) {
    warn(QStringLiteral("Die Berechtigungen der Rolle konnten nicht geladen werden:"),
         link::error_text());
    return false;
  }

  // These go together: the map and the card list hold bare pointers to widgets that clear_layout()
  // has just scheduled for deletion.
  clear_layout(categories_);
  checkboxes_.clear();
  order_.clear();
  category_cards_.clear();
  for (const permissions::Category& category : permissions::categories_of(catalogue)) {
    // The boxes and the title are children of their card, so clear_layout() only has to remove the
    // cards.
    auto* card = new QFrame(categories_->parentWidget());
    card->setObjectName(QStringLiteral("Card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(6);
    QLabel* title = common::plain_label(common::qtext(category.first), card);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    column->addWidget(title);
    for (const core::database::Row& permission : category.second) {
      const std::optional<std::int64_t> id = id_of(permission);
      // A permission without a usable id gets no box, as its tick could not be saved.
      if (!id) continue;
      auto* box = new QCheckBox(common::qtext(text_of(permission, "display_name")), card);
      // The theme's check box for record editors: a visible box on the card's surface.
      box->setObjectName(QStringLiteral("PropertyCheckbox"));
      box->setChecked(held.count(*id) > 0);
      column->addWidget(box);
      checkboxes_[*id] = box;
    }
    categories_->addWidget(card);
    category_cards_.push_back(card);
  }
  // Walks the catalogue again because the cards are grouped by category. With ids 5, 2, 9 in the
  // catalogue and 5 and 9 sharing a category, the cards may show 5, 9, 2 while order_ stays 5, 2,
  // 9. Only ids that have a box enter, which is what lets save() use at() without a check.
  for (const core::database::Row& permission : catalogue) {
    if (const std::optional<std::int64_t> id = id_of(permission); id && checkboxes_.count(*id)) {
      order_.push_back(*id);
    }
  }
  return true;
}

void RoleEditor::save() {
  if (!role_) return;
  const std::optional<std::int64_t> id = id_of(*role_);
  if (!id) return;
  // Follows order_, not the map, whose keys run by number: with order_ 5, 2, 9 and box 2 cleared,
  // this gives 5, 9.
  std::vector<std::int64_t> ticked;
  for (const std::int64_t permission : order_) {
    if (checkboxes_.at(permission)->isChecked()) ticked.push_back(permission);
  }
  try {
    // Both writes or neither: the role's own transactions become savepoints of this one.
    core::database::Transaction transaction(core::database::DatabaseManager::connection());
    // The editor has no fields for icon and colour, so both are passed on from the held record;
    // left out, they would be overwritten with empty text.
    core::roles::RoleService::update(*id, name_->text().trimmed().toStdString(),
                                     description_->toPlainText().trimmed().toStdString(),
                                     text_of(*role_, "icon"), text_of(*role_, "color"));
    core::roles::RolePermissionService::replace_permissions(*id, ticked);
    // A throw from either write skips this line and lands in the handler, which returns with role_
    // and the fields as the user left them, so Save can be pressed again.
    transaction.commit();
  } catch (...) {
    warn(QStringLiteral("Die Rolle konnte nicht gespeichert werden:"), link::error_text());
    return;
  }
  // From here on the role is what was written: a later Save, and every card, starts from it.
  Json stored = *role_;
  stored["name"] = name_->text().trimmed().toStdString();
  stored["description"] = description_->toPlainText().trimmed().toStdString();
  try {
    // An empty answer, like an exception, keeps the values that were sent.
    if (std::optional<Json> row = core::roles::RoleService::get(*id)) stored = std::move(*row);
  } catch (...) {
    // Written all the same; the record keeps what was sent.
  }
  // The editor is up to date before the signal goes out, so a receiver that asks for role() sees
  // the stored record. The signal carries the local copy, which stays intact even if a receiver
  // calls set_role() or clear_role().
  role_ = stored;
  title_->setText(common::text_or(stored, "icon") + QLatin1Char(' ') +
                  common::text_or(stored, "name"));
  Q_EMIT saved(stored);
}

}  // namespace kd::studio::views::roles
