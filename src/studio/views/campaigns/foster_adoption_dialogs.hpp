#pragma once

// The forms of the foster homes and adoption panel. Each field is named after its row label
// (tests reach it by FormDialog::field); the forms accept what the server decides on.

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::campaigns::foster {

// "Pflegestelle": the signed-in member's own foster home. It always opens empty (capacity "1"),
// never with the stored home.
class FosterHomeDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit FosterHomeDialog(QWidget* parent = nullptr);

  // display_name, capacity (the text read as a whole number, empty gives 0), species (the
  // comma-separated entries), requirements (one per line that is not blank, trimmed), contact
  // {summary} and active = true. A capacity that is no whole number throws kit::ValueError.
  kit::Json payload() const override;

 private:
  QLineEdit* display_name_ = nullptr;
  QLineEdit* capacity_ = nullptr;
  QLineEdit* species_ = nullptr;
  QPlainTextEdit* requirements_ = nullptr;
  QLineEdit* contact_ = nullptr;
};

// "Interessent aufnehmen": a person interested in adopting, with their documented consent.
class ApplicantDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The time of consent comes from `clock` when the form is saved.
  explicit ApplicantDialog(const kit::Clock& clock = kit::system_clock(),
                           QWidget* parent = nullptr);

  // contact {name, email, phone} as entered, animal_ids (the comma-separated ids) and consent
  // {accepted, accepted_at: UTC with microseconds when ticked, else empty, method}.
  kit::Json payload() const override;

 private:
  const kit::Clock& clock_;
  QLineEdit* name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* animal_ids_ = nullptr;
  QCheckBox* consent_ = nullptr;
};

}  // namespace kd::studio::views::campaigns::foster
