#pragma once

// The forms of the animal and case files panel. Each field is named after its row label (tests
// reach it by FormDialog::field). The forms accept any input: the server decides what it takes.

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::campaigns {

// "Neues Tierprofil".
class AnimalDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit AnimalDialog(QWidget* parent = nullptr);

  // name, species, breed, sex, birth_date, chip_number, location and description as entered;
  // media_ids and document_ids as lists of the comma-separated ids.
  kit::Json payload() const override;

 private:
  QLineEdit* name_ = nullptr;
  QLineEdit* species_ = nullptr;
  QLineEdit* breed_ = nullptr;
  QComboBox* sex_ = nullptr;
  QLineEdit* birth_date_ = nullptr;
  QLineEdit* chip_number_ = nullptr;
  QLineEdit* location_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLineEdit* media_ids_ = nullptr;
  QLineEdit* document_ids_ = nullptr;
};

// "Neue Fund-/Hilfsfallakte", offering the animals of the panel's last load.
class CaseDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The case types: key and the label the form shows.
  struct CaseType {
    const char* key;
    const char* label;
  };
  static const std::vector<CaseType>& CASE_TYPES();

  explicit CaseDialog(std::vector<kit::Json> animals, QWidget* parent = nullptr);

  // title, type (the chosen type's key), urgency, location, contact {summary}, animal_ids (the
  // chosen animal's id, or none) and description.
  kit::Json payload() const override;

 private:
  std::vector<kit::Json> animals_;
  QLineEdit* title_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* urgency_ = nullptr;
  QLineEdit* location_ = nullptr;
  QLineEdit* contact_ = nullptr;
  QComboBox* animal_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
};

}  // namespace kd::studio::views::campaigns
