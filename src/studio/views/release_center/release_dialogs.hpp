#pragma once

// The release centre's forms: a role acceptance, a release-candidate review, an update package
// and the configuration of the Discord distribution commands. Each payload() is the request body.

#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace kd::studio::views::release_center {

class AcceptanceDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit AcceptanceDialog(QWidget* parent = nullptr);
  // role, accepted (always true), note.
  kit::Json payload() const override;

 private:
  QComboBox* role_;
  QPlainTextEdit* note_;
};

class ReviewDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit ReviewDialog(QWidget* parent = nullptr);
  // name, passed (always true), evidence.
  kit::Json payload() const override;

 private:
  QComboBox* name_;
  QLineEdit* evidence_;
};

class PackageDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit PackageDialog(QWidget* parent = nullptr);
  // version, artifact, sha256, channel, release_notes.
  kit::Json payload() const override;

 private:
  QLineEdit* version_;
  QLineEdit* artifact_;
  QLineEdit* sha256_;
  QComboBox* channel_;
  QPlainTextEdit* notes_;
};

// Prefilled from the workspace's distribution_config (an empty object before the first answer).
class DistributionConfigDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  explicit DistributionConfigDialog(const kit::Json& config, QWidget* parent = nullptr);
  // The whole configuration; programs is the parsed programs field (validated on Save).
  kit::Json payload() const override;

  QTabWidget* tabs() const { return tabs_; }

 protected:
  // The programs field must hold a JSON array (an empty field is the empty one).
  bool validate() override;

 private:
  struct Embed {
    QLineEdit* title;
    QPlainTextEdit* description;
    QLineEdit* color;
    QLineEdit* image_url;
  };

  Embed add_embed(QWidget* page, const kit::Json& embed, const QString& default_color,
                  const QString& prefix);
  static kit::Json embed_payload(const Embed& embed);
  // The parsed programs field, or nothing with the reason in `problem`.
  std::optional<kit::Json> programs(QString* problem = nullptr) const;

  QCheckBox* enabled_;
  QLineEdit* allowed_channels_;
  QLineEdit* required_roles_;
  QLineEdit* studio_roles_;
  QLineEdit* mobile_roles_;
  QLineEdit* downloads_url_;
  QLineEdit* mobile_url_;
  QTabWidget* tabs_;
  Embed install_{};
  Embed program_{};
  QPlainTextEdit* requirements_;
  QPlainTextEdit* installation_help_;
  QPlainTextEdit* programs_;
};

}  // namespace kd::studio::views::release_center
