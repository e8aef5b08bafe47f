/*
 * Builds the form for a notice and reads it back as JSON when payload() is called. The constructor
 * fills the level choice from LEVELS() and the role field from DEFAULT_TARGET_ROLES. The asterisk
 * on the title is only a label; an empty title is passed on like other input.
 */
#include "studio/views/campaigns/alarm_dialog.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "studio/views/campaigns/campaign_panel.hpp"

namespace kd::studio::views::campaigns::operations {

const QStringList& AlarmDialog::LEVELS() {
  static const QStringList levels = {QStringLiteral("info"), QStringLiteral("warning"),
                                     QStringLiteral("critical")};
  return levels;
}

AlarmDialog::AlarmDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Rollenbezogenen Hinweis anlegen"), parent) {
  setMinimumWidth(520);
  level_ = add_choice(QStringLiteral("Stufe"), LEVELS());
  title_ = add_line(QStringLiteral("Titel *"));
  detail_ = add_text(QStringLiteral("Hinweis"));
  detail_->setMaximumHeight(100);
  category_ = add_line(QStringLiteral("Kategorie"));
  reference_ = add_line(QStringLiteral("Referenz"));
  target_roles_ = add_line(QStringLiteral("Zielrollen"), QString::fromLatin1(DEFAULT_TARGET_ROLES));
}

kit::Json AlarmDialog::payload() const {
  // The roles leave as a list, not as one text: the default gives three entries, admin, board and
  // moderator.
  return kit::Json{
      {"level", text_of(level_)},         {"title", text_of(title_)},
      {"detail", text_of(detail_)},       {"category", text_of(category_)},
      {"reference", text_of(reference_)}, {"target_roles", text_list(target_roles_->text(), true)}};
}

}  // namespace kd::studio::views::campaigns::operations
