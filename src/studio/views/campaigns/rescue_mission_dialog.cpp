/*
 * Builds a form of nine rows and turns its contents into the JSON body that RescuePlanningPanel
 * sends for a new mission. The constructor keeps a pointer to each input and payload reads them
 * when called, so a new row needs a change in both.
 */
#include "studio/views/campaigns/rescue_mission_dialog.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

}  // namespace

RescueMissionDialog::RescueMissionDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Rettungseinsatz anlegen"), parent) {
  setMinimumWidth(620);
  title_ = add_line(QStringLiteral("Titel *"));
  // payload sends the entry's visible text, so rewording or translating these entries would change
  // the request.
  urgency_ = add_choice(QStringLiteral("Dringlichkeit"), URGENCIES());
  starts_at_ =
      with_hint(add_line(QStringLiteral("Beginn")), QStringLiteral("ISO-Zeit oder leer für jetzt"));
  meeting_point_ = add_line(QStringLiteral("Treffpunkt"));
  sensitive_location_ = with_hint(add_line(QStringLiteral("Vertraulicher Fundort")),
                                  QStringLiteral("Nur Leitung und zugewiesene Helfer"));
  team_ = with_hint(add_line(QStringLiteral("Einsatzteam")),
                    QStringLiteral("Konto-IDs, durch Komma getrennt"));
  checklist_ = with_hint(add_line(QStringLiteral("Checkliste")),
                         QStringLiteral("Box, Transportkorb, Handschuhe …"));
  materials_ = add_line(QStringLiteral("Material"));
  summary_ = add_text(QStringLiteral("Beschreibung"));
  summary_->setMinimumHeight(110);
}

// The text fields are sent as typed, while team, checklist and materials are split into entries
// first.
Json RescueMissionDialog::payload() const {
  Json team = Json::array();
  for (const QString& id : common::split_list(team_->text())) {
    // Only the account id is known here, so it doubles as the display name. "u-7, u-9" gives two
    // members, the first with user_id and display_name "u-7".
    team.push_back(Json{{"user_id", id.toStdString()},
                        {"display_name", id.toStdString()},
                        {"function", "Einsatzteam"}});
  }
  // Checklist points go out as text_list returns them, whereas each material is wrapped in an
  // object with a title.
  const Json checklist = text_list(checklist_->text());
  Json materials = Json::array();
  for (const QString& entry : common::split_list(materials_->text())) {
    materials.push_back(Json{{"title", entry.toStdString()}});
  }
  return Json{{"title", title_->text().toStdString()},
              {"urgency", urgency_->currentText().toStdString()},
              {"starts_at", starts_at_->text().toStdString()},
              {"meeting_point", {{"summary", meeting_point_->text().toStdString()}}},
              {"sensitive_location", {{"summary", sensitive_location_->text().toStdString()}}},
              {"team", team},
              {"checklist", checklist},
              {"materials", materials},
              {"summary", summary_->toPlainText().toStdString()}};
}

}  // namespace kd::studio::views::campaigns
