#pragma once

// "Pflegestellen & Vermittlung": the association's foster homes, the placements of animals in
// them, the people interested in adopting (with their documented consent), the adoption records
// and the contract templates. Every user saves their own foster home and takes in applicants;
// the rest needs the foster managers' capability, and changing an adoption's status the adoption
// capability. The export check confirms that the public export carries no personal data.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

class QEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

namespace kd::studio::views::campaigns {

class FosterAdoptionPanel final : public CampaignPanel {
  Q_OBJECT
 public:
  // The statuses each record may be given, in the order offered; shown and sent as these keys.
  static const QStringList& PLACEMENT_STATUSES();
  static const QStringList& APPLICANT_STATUSES();
  static const QStringList& ADOPTION_STATUSES();

  explicit FosterAdoptionPanel(QWidget* parent = nullptr);

  void save_own_home();
  void create_placement();
  void create_applicant();
  void create_adoption();
  void create_template();
  void check_public_export();
  // The double-click effects on a row of the placements, applicants and adoptions.
  void edit_placement(int row);
  void review_applicant(int row);
  void change_adoption_status(int row);

  // The home id the own foster home is saved under: the signed-in member's home when one is
  // loaded, else the member's id, else a new random id.
  std::string own_home_id() const;

  const std::vector<kit::Json>& homes() const { return homes_; }
  const std::vector<kit::Json>& animals() const { return animals_; }
  QLabel* summary_label() const { return summary_; }
  QLabel* disclaimer_label() const { return disclaimer_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  QListWidget* home_list() const { return home_list_; }
  QListWidget* placement_list() const { return placement_list_; }
  QListWidget* applicant_list() const { return applicant_list_; }
  QListWidget* adoption_list() const { return adoption_list_; }
  QListWidget* template_list() const { return template_list_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* export_button() const { return export_button_; }
  QPushButton* home_button() const { return home_button_; }
  QPushButton* placement_button() const { return placement_button_; }
  QPushButton* applicant_button() const { return applicant_button_; }
  QPushButton* adoption_button() const { return adoption_button_; }
  QPushButton* template_button() const { return template_button_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  PanelWork load_work() const override;
  void show_loaded(const kit::Json& answer) override;
  // The disclaimer's amber for the theme in use: one shade cannot be read on dark and light alike.
  void tint_disclaimer();

  // The id of a record the user picks from `records` (entries by `entry`, the first
  // preselected); nothing when there are none, on Cancel or for a record without an id.
  std::optional<std::string> choose_record(const QString& title, const QString& label,
                                           const std::vector<kit::Json>& records,
                                           const std::function<QString(const kit::Json&)>& entry);
  // The id of the record at `row` and the status chosen for it, the record's own preselected;
  // nothing for a record without an id or on Cancel.
  std::optional<std::pair<std::string, QString>> choose_status(
      const std::vector<kit::Json>& records, int row, const QString& title, const QString& label,
      const QStringList& statuses);

  std::vector<kit::Json> homes_;
  std::vector<kit::Json> placements_;
  std::vector<kit::Json> applicants_;
  std::vector<kit::Json> adoptions_;
  std::vector<kit::Json> animals_;
  QLabel* summary_ = nullptr;
  QLabel* disclaimer_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* home_list_ = nullptr;
  QListWidget* placement_list_ = nullptr;
  QListWidget* applicant_list_ = nullptr;
  QListWidget* adoption_list_ = nullptr;
  QListWidget* template_list_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QPushButton* home_button_ = nullptr;
  QPushButton* placement_button_ = nullptr;
  QPushButton* applicant_button_ = nullptr;
  QPushButton* adoption_button_ = nullptr;
  QPushButton* template_button_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
