#pragma once

// The partnerships panel's forms: an organisation (with the tick that saves despite a duplicate),
// a contact, an interaction or an agreement of an organisation, a new cooperation request, and a
// request's place in the pipeline and its link to an organisation.

#include <QString>

#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/workflows/workflow_parts.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace kd::studio::views::workflows::partnerships {

// The pipeline of organisations and requests alike, in the order of the choices.
const Choices& PIPELINE();
// Where a request came from.
const Choices& REQUEST_SOURCES();
// The channels of an interaction; each is sent as its label in lower case.
const QStringList& CHANNELS();

// A record's list as a one-line field shows it: joined by a comma and a blank.
QString list_text(const kit::Json& record, const char* key);

class OrganizationDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // A new organisation without a record (an object: that one, edited).
  explicit OrganizationDialog(const kit::Json& organization = kit::Json(),
                              QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  QLineEdit* name_;
  QLineEdit* type_;
  QComboBox* status_;
  QLineEdit* website_;
  QLineEdit* email_;
  QLineEdit* phone_;
  QPlainTextEdit* address_;
  QPlainTextEdit* description_;
  QLineEdit* tags_;
  QLineEdit* follow_up_;
  QLineEdit* responsible_;
  QLineEdit* projects_;
  QLineEdit* documents_;
  QLineEdit* tasks_;
  QCheckBox* allow_duplicate_;
};

// A contact, an interaction or an agreement of an organisation.
class DetailDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  enum class Mode { Contact, Interaction, Agreement };

  explicit DetailDialog(Mode mode, QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  Mode mode_;
  std::vector<std::pair<const char*, QWidget*>> fields_;
};

class RequestDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit RequestDialog(QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  QComboBox* source_;
  std::vector<std::pair<const char*, QWidget*>> fields_;
};

class PipelineDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The loaded organisations are offered as the request's organisation.
  PipelineDialog(const kit::Json& request, const std::vector<kit::Json>& organizations,
                 QWidget* parent = nullptr);

  kit::Json payload() const override;

 private:
  QComboBox* status_;
  QComboBox* organization_;
  QLineEdit* responsible_;
  QLineEdit* follow_up_;
  QLineEdit* projects_;
  QLineEdit* documents_;
  QLineEdit* tasks_;
};

}  // namespace kd::studio::views::workflows::partnerships
