#include "studio/views/campaigns/rescue_mission_dialog.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "studio/views/campaigns/campaign_panel.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::campaigns {

namespace {

using kit::Json;

QLineEdit* line(QWidget* parent, const char* key, const QString& placeholder = {}) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(key));
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace

RescueMissionDialog::RescueMissionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Rettungseinsatz anlegen"));
  setMinimumWidth(620);
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  column->addLayout(form);
  title_ = line(this, "title");
  urgency_ = new QComboBox(this);
  urgency_->setObjectName(QStringLiteral("urgency"));
  urgency_->addItems(URGENCIES());
  starts_at_ = line(this, "starts_at", QStringLiteral("ISO-Zeit oder leer für jetzt"));
  meeting_point_ = line(this, "meeting_point");
  sensitive_location_ =
      line(this, "sensitive_location", QStringLiteral("Nur Leitung und zugewiesene Helfer"));
  team_ = line(this, "team", QStringLiteral("Konto-IDs, durch Komma getrennt"));
  checklist_ = line(this, "checklist", QStringLiteral("Box, Transportkorb, Handschuhe …"));
  materials_ = line(this, "materials");
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setMinimumHeight(110);
  form->addRow(QStringLiteral("Titel *"), title_);
  form->addRow(QStringLiteral("Dringlichkeit"), urgency_);
  form->addRow(QStringLiteral("Beginn"), starts_at_);
  form->addRow(QStringLiteral("Treffpunkt"), meeting_point_);
  form->addRow(QStringLiteral("Vertraulicher Fundort"), sensitive_location_);
  form->addRow(QStringLiteral("Einsatzteam"), team_);
  form->addRow(QStringLiteral("Checkliste"), checklist_);
  form->addRow(QStringLiteral("Material"), materials_);
  form->addRow(QStringLiteral("Beschreibung"), summary_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

Json RescueMissionDialog::payload() const {
  Json team = Json::array();
  for (const QString& id : common::split_list(team_->text())) {
    team.push_back(Json{{"user_id", id.toStdString()},
                        {"display_name", id.toStdString()},
                        {"function", "Einsatzteam"}});
  }
  Json checklist = Json::array();
  for (const QString& point : common::split_list(checklist_->text())) {
    checklist.push_back(point.toStdString());
  }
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
