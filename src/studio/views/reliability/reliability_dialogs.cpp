/*
 * Builds the two forms and turns their fields into JSON objects. The backup form creates the
 * fields of one mode only, and its payload() branches on the same restore_ flag, so the pointers
 * of the other mode stay null and are not read. Values come from the widgets at the moment
 * payload() is called; neither form keeps a copy of them.
 */
#include "studio/views/reliability/reliability_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <limits>

namespace kd::studio::views::reliability {

namespace {

const QString kEvidenceHint = QStringLiteral("Nicht-geheime Protokoll-/Ticketreferenz");

}  // namespace

BackupDialog::BackupDialog(bool restore, QWidget* parent)
    : FormDialog(restore ? QStringLiteral("Restore-Uebung dokumentieren")
                         : QStringLiteral("Backup-Lauf dokumentieren"),
                 parent),
      restore_(restore) {
  completed_ = add_check(QStringLiteral("Erfolgreich abgeschlossen"), true);
  if (restore_) {
    backup_id_ = add_line(QStringLiteral("Backup-ID"));
    // 604800 seconds are seven days, the longest time this field takes.
    rto_seconds_ = add_number(QStringLiteral("RTO (Sekunden)"), 0, 604800, 0);
    records_verified_ = add_number(QStringLiteral("Gepruefte Datensaetze"), 0, 100000000, 0);
  } else {
    // A spin box counts in int, so the range ends at the int maximum.
    bytes_ = add_number(QStringLiteral("Bytes"), 0, std::numeric_limits<int>::max(), 0);
    // These three start cleared, so a run reports them as true only after someone ticks them.
    encrypted_ = add_check(QStringLiteral("Verschluesselt"), false);
    external_copy_ = add_check(QStringLiteral("Externe Kopie"), false);
    verified_ = add_check(QStringLiteral("Pruefsumme verifiziert"), false);
  }
  evidence_ = add_line(QStringLiteral("Nachweisreferenz"));
  evidence_->setPlaceholderText(kEvidenceHint);
}

kit::Json BackupDialog::payload() const {
  // The tick goes out as a word, not as a boolean: ticked gives "completed", cleared gives
  // "failed".
  const char* status = completed_->isChecked() ? "completed" : "failed";
  if (restore_) {
    return {{"status", status},
            {"evidence", text_of(evidence_)},
            {"backup_id", text_of(backup_id_)},
            {"isolated", true},
            {"rto_seconds", rto_seconds_->value()},
            {"records_verified", records_verified_->value()}};
  }
  return {{"status", status},
          {"evidence", text_of(evidence_)},
          {"bytes", bytes_->value()},
          {"encrypted", encrypted_->isChecked()},
          {"external_copy", external_copy_->isChecked()},
          {"verified", verified_->isChecked()}};
}

LtsCheckDialog::LtsCheckDialog(QWidget* parent)
    : FormDialog(QStringLiteral("LTS-Nachweis dokumentieren"), parent) {
  // payload() sends what text_of() reads from this box with no mapping between, so rewording an
  // entry changes the request.
  name_ = add_choice(
      QStringLiteral("Pruefung"),
      {QStringLiteral("api_contract"), QStringLiteral("storage"), QStringLiteral("migration"),
       QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("security")});
  evidence_ = add_line(QStringLiteral("Nachweisreferenz"));
  passed_ = add_check(QStringLiteral("Bestanden"), true);
}

kit::Json LtsCheckDialog::payload() const {
  return {
      {"name", text_of(name_)}, {"passed", passed_->isChecked()}, {"evidence", text_of(evidence_)}};
}

}  // namespace kd::studio::views::reliability
