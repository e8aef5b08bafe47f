#pragma once

// "Tier- & Fallakten": animal profiles (with medical entries only some roles see) and the case
// files of found animals and calls for help, each with its chronicle. A new profile is checked
// for possible duplicates first, and a flagged one is created only when the user confirms.

#include <QStringList>

#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/campaigns/campaign_panel.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace kd::studio::views::campaigns {

class AnimalCasePanel final : public CampaignPanel {
  Q_OBJECT
 public:
  // The statuses a case may be given, in the order offered.
  static const QStringList& CASE_STATUSES();

  explicit AnimalCasePanel(QWidget* parent = nullptr);

  void create_animal();
  void add_medical_entry();
  void create_case();
  void change_case_status();
  void add_chronicle_entry();

  // The detail texts of one record (rich text, every server value escaped).
  static QString animal_detail(const kit::Json& animal);
  static QString case_detail(const kit::Json& record);

  const std::vector<kit::Json>& animals() const { return animals_; }
  const std::vector<kit::Json>& cases() const { return cases_; }
  QLabel* summary_label() const { return summary_; }
  QTabWidget* inner_tabs() const { return tabs_; }
  QListWidget* animal_list() const { return animal_list_; }
  QListWidget* case_list() const { return case_list_; }
  QTextBrowser* animal_view() const { return animal_view_; }
  QTextBrowser* case_view() const { return case_view_; }
  QPushButton* refresh_button() const { return refresh_button_; }
  QPushButton* create_animal_button() const { return create_animal_button_; }
  QPushButton* medical_button() const { return medical_button_; }
  QPushButton* create_case_button() const { return create_case_button_; }
  QPushButton* status_button() const { return status_button_; }
  QPushButton* chronicle_button() const { return chronicle_button_; }

 private:
  PanelWork load_work() const override;
  void show_loaded(const kit::Json& workspace) override;

  // A copy of the record of the current row, or nothing.
  std::optional<kit::Json> selected_animal() const;
  std::optional<kit::Json> selected_case() const;

  std::vector<kit::Json> animals_;
  std::vector<kit::Json> cases_;
  QLabel* summary_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* animal_list_ = nullptr;
  QListWidget* case_list_ = nullptr;
  QTextBrowser* animal_view_ = nullptr;
  QTextBrowser* case_view_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QPushButton* create_animal_button_ = nullptr;
  QPushButton* medical_button_ = nullptr;
  QPushButton* create_case_button_ = nullptr;
  QPushButton* status_button_ = nullptr;
  QPushButton* chronicle_button_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
