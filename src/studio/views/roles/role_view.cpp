/*
 * Builds the role page's widgets once in the constructor and fills them from the controller when
 * the page is first opened. load_roles() is the one path that rebuilds the cards, the editor's
 * selection and the four counts, so creating and deleting both end in it, while a save in the
 * editor updates just the matching card in place. The cards hold the role records, and their
 * signals hand those records on to the editor or to delete_role(). The search text is applied
 * again after a rebuild or a save, so the list keeps matching the field.
 */
#include "studio/views/roles/role_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "core/permissions/permission_service.hpp"
#include "link/worker_pool.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/roles/role_card.hpp"
#include "studio/views/roles/role_dialog.hpp"
#include "studio/views/roles/role_editor.hpp"
#include "studio/widgets/controls/kd_button.hpp"
#include "studio/widgets/dialogs/kd_confirm_dialog.hpp"
#include "studio/widgets/kd_stat_card.hpp"

namespace kd::studio::views::roles {

namespace {

using kit::Json;

// A missing "id", or one that is not an integer such as the text "7", gives nullopt instead of a
// failing conversion.
std::optional<std::int64_t> id_of(const Json& record) {
  const auto found = record.find("id");
  if (found == record.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace

RoleView::RoleView(QWidget* parent) : StudioPage(parent) { build(); }

// Later openings keep the cards as they are, also after a first load that failed, because the flag
// is set before the read.
void RoleView::on_open() {
  if (opened_) return;
  opened_ = true;
  load_roles();
}

void RoleView::build() {
  setObjectName(QStringLiteral("rolesPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  auto* title = new QLabel(QStringLiteral("🛡 Rollen"), this);
  title->setObjectName(QStringLiteral("pageTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));
  auto* subtitle =
      new QLabel(QStringLiteral("Verwalte Rollen und Berechtigungen des Vereins."), this);
  subtitle->setObjectName(QStringLiteral("pageSubtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles);
  header->addStretch();
  add_ = new widgets::controls::KDPrimaryButton(QStringLiteral("+ Rolle"), this);
  connect(add_, &QPushButton::clicked, this, &RoleView::create_role);
  header->addWidget(add_);
  column->addLayout(header);

  auto* stats = new QHBoxLayout();
  stats->setSpacing(14);
  roles_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Rollen"), this);
  permissions_ =
      new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Berechtigungen"), this);
  system_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Systemrollen"), this);
  custom_ = new widgets::KDStatCard(QStringLiteral("0"), QStringLiteral("Benutzerdefiniert"), this);
  for (widgets::KDStatCard* card : {roles_, permissions_, system_, custom_}) {
    card->setMinimumHeight(96);
    stats->addWidget(card);
  }
  column->addLayout(stats);

  search = new QLineEdit(this);
  search->setObjectName(QStringLiteral("search"));
  search->setPlaceholderText(QStringLiteral("🔍 Rolle suchen..."));
  // textChanged also fires when code sets the text, unlike textEdited, so a query put in from
  // outside filters just as a typed one does.
  connect(search, &QLineEdit::textChanged, this, &RoleView::filter_roles);
  column->addWidget(search);

  auto* body = new QHBoxLayout();
  body->setSpacing(18);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Wide enough for a card's name beside its two buttons; the cards never scroll sideways.
  scroll->setMinimumWidth(520);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("roleList"));
  // The selector with the object name limits the transparency to this widget; a bare rule would
  // pass down to the cards inside it.
  list->setStyleSheet(QStringLiteral("QWidget#roleList { background: transparent; }"));
  card_column_ = new QVBoxLayout(list);
  card_column_->setContentsMargins(0, 0, 8, 0);
  card_column_->setSpacing(10);
  // Without the alignment a few cards would be spread over the height of the scroll area instead
  // of standing together at the top.
  card_column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(list);
  // Stretch 1 here and 2 for the editor share the width about one to two, as far as the list's
  // minimum width allows.
  body->addWidget(scroll, 1);
  editor_ = new RoleEditor(this);
  // The card of a saved role holds what was stored, so a later edit starts from it.
  connect(editor_, &RoleEditor::saved, this, [this](const Json& role) {
    for (KDRoleCard* card : cards_) {
      // Matched by id and not by name, since the save may have changed the name.
      if (id_of(card->role()) == id_of(role)) card->set_role(role);
    }
    // A renamed role may have begun or ceased to match the query.
    filter_roles(search->text());
  });
  body->addWidget(editor_, 2);
  column->addLayout(body, 1);
}

// Gives nullptr for a key other than the four names. The key is copied into a std::string so that
// == compares text rather than pointers, and it must not be null.
widgets::KDStatCard* RoleView::stat(const char* key) const {
  const std::string name(key);
  if (name == "roles") return roles_;
  if (name == "permissions") return permissions_;
  if (name == "system") return system_;
  if (name == "custom") return custom_;
  return nullptr;
}

void RoleView::warn(const QString& lead, const QString& error) {
  dialogs::MessageBoxes::warning(this, QStringLiteral("Rollen"),
                                 lead + QStringLiteral("\n\n") + error);
}

// Both reads come before the page is touched, so an exception from either leaves the old cards,
// the selection and the counts on display.
void RoleView::load_roles() {
  std::size_t catalogue = 0;
  try {
    controller_.load();
    catalogue = core::permissions::PermissionService::get_all().size();
  } catch (...) {
    warn(QStringLiteral("Die Rollen konnten nicht geladen werden:"), link::error_text());
    return;
  }
  // The old cards go later: one of them may be handling the click that led here.
  for (KDRoleCard* card : cards_) {
    // deleteLater() acts once control is back in the event loop, so each card leaves the layout
    // and is hidden now, or old and new cards would show together.
    card_column_->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  // Cleared at once, so that filter_roles() below can't show a card again that is waiting for its
  // deletion.
  cards_.clear();
  for (const Json& role : controller_.roles()) {
    auto* card = new KDRoleCard(role, card_column_->parentWidget());
    // Captures the card and reads its role at the click, so the editor gets the record as last
    // saved. The card is also the sender, so the connection ends with it.
    connect(card, &KDRoleCard::clicked, this, [this, card] { editor_->set_role(card->role()); });
    connect(card, &KDRoleCard::edit_requested, this,
            [this](const Json& record) { editor_->set_role(Json(record)); });
    // delete_role() gets its own copy: it opens dialogs and may end in load_roles(), which
    // replaces the cards, so it must not depend on a record that a card owns.
    connect(card, &KDRoleCard::delete_requested, this,
            [this](const Json& record) { delete_role(Json(record)); });
    card_column_->addWidget(card);
    cards_.push_back(card);
  }
  // The selection goes back to the first role after every successful load, also after one was
  // created.
  if (controller_.roles().empty()) {
    editor_->clear_role();
  } else {
    editor_->set_role(controller_.roles().front());
  }
  roles_->set_value(QVariant::fromValue(controller_.total_roles()));
  permissions_->set_value(QVariant::fromValue(static_cast<qlonglong>(catalogue)));
  system_->set_value(QVariant::fromValue(controller_.system_roles()));
  custom_->set_value(QVariant::fromValue(controller_.custom_roles()));
  filter_roles(search->text());
}

void RoleView::filter_roles(const QString& text) {
  // An empty query, or one of spaces alone, shows every card; " adm " finds "Admin".
  const QString query = text.trimmed();
  for (KDRoleCard* card : cards_) {
    card->setVisible(query.isEmpty() ||
                     common::text_or(card->role(), "name").contains(query, Qt::CaseInsensitive));
  }
}

void RoleView::create_role() {
  dialogs::OwnedDialog<RoleDialog> dialog(this);
  if (dialog.run() != QDialog::Accepted) return;
  const Json record = dialog->data();
  // An accepted dialog with an empty name ends here, before the database is written.
  if (record.value("name", std::string()).empty()) return;
  try {
    controller_.create(record);
  } catch (...) {
    warn(QStringLiteral("Die Rolle konnte nicht angelegt werden:"), link::error_text());
    return;
  }
  load_roles();
}

// Refuses a system role before asking anything, then asks for confirmation, and reads the id last.
// The page is reloaded if the controller reports a removal.
void RoleView::delete_role(const Json& role) {
  if (is_system_role(role)) {
    dialogs::MessageBoxes::information(
        this, QStringLiteral("Systemrolle"),
        QStringLiteral("Systemrollen können nicht gelöscht werden."));
    return;
  }
  const QString message = QStringLiteral("Soll die Rolle\n\n") + common::text_or(role, "name") +
                          QStringLiteral("\n\nwirklich gelöscht werden?");
  if (!widgets::dialogs::KDConfirmDialog::confirm(this, QStringLiteral("Rolle löschen"), message)) {
    return;
  }
  const std::optional<std::int64_t> id = id_of(role);
  if (!id) return;
  // Stays false when remove() finds nothing to delete; the cards then remain and no warning
  // appears.
  bool deleted = false;
  try {
    deleted = controller_.remove(*id);
  } catch (...) {
    warn(QStringLiteral("Die Rolle konnte nicht gelöscht werden:"), link::error_text());
    return;
  }
  if (deleted) load_roles();
}

}  // namespace kd::studio::views::roles
