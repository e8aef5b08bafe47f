/*
 * Declares forms that add no state besides their fields: the constructor fills them, payload()
 * reads them afresh at each call, and no dialog calls the server itself. Where a record can be
 * edited, the same class serves for a new one, told apart by null. The term tables tie the keys of
 * the records to the German labels shown, and a status read back from a field is again such a key.
 */
#pragma once

// The fundraising tab's vocabularies and entry dialogs: donors, donations, project budgets and
// their uses, grant files and the evidence owed to a funder. Each hands its payload to the panel,
// which sends it as it is; the server validates.

#include <QString>

#include <array>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::common {
class DateEdit;
class MoneyEdit;
}  // namespace kd::studio::views::common

namespace kd::studio::views::finance {

// One vocabulary entry: `key` is what records and bodies carry, `label` the UTF-8 text the user
// sees. The entries below point to string literals, so nothing has to be freed.
struct Term {
  const char* key;
  const char* label;
};

// In the order the choice offers them. ProjectDialog falls back on "planned" and GrantDialog on
// "draft", so those keys have to stay in their tables; otherwise the bare key would be shown as an
// extra entry.
inline constexpr std::array<Term, 4> PROJECT_STATUSES = {{{"planned", "Geplant"},
                                                          {"active", "Aktiv"},
                                                          {"completed", "Abgeschlossen"},
                                                          {"cancelled", "Abgebrochen"}}};
inline constexpr std::array<Term, 6> GRANT_STATUSES = {{{"draft", "Entwurf"},
                                                        {"applied", "Beantragt"},
                                                        {"approved", "Bewilligt"},
                                                        {"rejected", "Abgelehnt"},
                                                        {"active", "Aktiv"},
                                                        {"completed", "Abgeschlossen"}}};
// Not offered in a dialog: a receipt's status changes through the panel's actions, and this table
// gives receipt_status_label() its texts.
inline constexpr std::array<Term, 5> RECEIPT_STATUS = {{{"draft", "Entwurf"},
                                                        {"review", "In Prüfung"},
                                                        {"issued", "Freigegeben"},
                                                        {"corrected", "Korrigiert"},
                                                        {"void", "Aufgehoben"}}};

// The label of a receipt status; the key itself when it has none.
QString receipt_status_label(const QString& key);

class DonorDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // "Spender bearbeiten" with a donor record, "Spender anlegen" with none (null).
  explicit DonorDialog(const kit::Json& donor = nullptr, QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  // These members have no initial value; the constructor assigns each before payload() can read
  // them. The same holds for the other dialogs' fields.
  QLineEdit* name_;
  QLineEdit* email_;
  QPlainTextEdit* address_;
  QLineEdit* phone_;
  QPlainTextEdit* notes_;
  QCheckBox* anonymous_;
  QCheckBox* recurring_;
};

class DonationDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // Takes the project list, not a donation: donations are entered new, and the list fills the
  // choice.
  explicit DonationDialog(const kit::Json& projects, QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  QLineEdit* donor_;
  QLineEdit* email_;
  QPlainTextEdit* address_;
  common::MoneyEdit* amount_;
  common::DateEdit* date_;
  QLineEdit* purpose_;
  QLineEdit* restriction_;
  QComboBox* project_;
  QCheckBox* anonymous_;
  QCheckBox* recurring_;
};

// The fundraising module's project budget.
class ProjectDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit ProjectDialog(const kit::Json& project = nullptr, QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  QLineEdit* title_;
  QPlainTextEdit* description_;
  QComboBox* status_;
  common::MoneyEdit* budget_;
  QLineEdit* start_;
  QLineEdit* end_;
  QLineEdit* purpose_;
};

class ProjectUseDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit ProjectUseDialog(QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  common::DateEdit* date_;
  common::MoneyEdit* amount_;
  QLineEdit* description_;
  QLineEdit* transaction_;
  QLineEdit* evidence_;
};

class GrantDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The projects are needed in both cases, to fill the choice; a null grant opens an empty form.
  explicit GrantDialog(const kit::Json& projects, const kit::Json& grant = nullptr,
                       QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  QLineEdit* title_;
  QLineEdit* funder_;
  QLineEdit* reference_;
  QComboBox* status_;
  QComboBox* project_;
  common::MoneyEdit* requested_;
  common::MoneyEdit* approved_;
  // Body key and field of each date, in the order of creation; payload() walks it to write them.
  std::vector<std::pair<const char*, QLineEdit*>> dates_;
  QPlainTextEdit* conditions_;
  QPlainTextEdit* notes_;
};

class EvidenceDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit EvidenceDialog(QWidget* parent = nullptr);
  kit::Json payload() const override;

 private:
  QLineEdit* label_;
  QLineEdit* reference_;
  QLineEdit* due_;
  QCheckBox* submitted_;
};

}  // namespace kd::studio::views::finance
