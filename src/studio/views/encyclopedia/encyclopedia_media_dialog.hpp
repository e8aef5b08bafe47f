#pragma once

// The credit and the alternative text of one encyclopedia image. It checks nothing: publishing
// needs author, licence and alternative text of every image, which the server's quality check
// reports.

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QLineEdit;

namespace kd::studio::views::encyclopedia {

class EncyclopediaMediaDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // `values`: an object with source, author, license and alt_text (missing keys give empty
  // fields), or anything else for none.
  explicit EncyclopediaMediaDialog(const kit::Json& values = nullptr, QWidget* parent = nullptr);

  // The four texts, each trimmed.
  kit::Json metadata() const;
  kit::Json payload() const override { return metadata(); }

  QLineEdit* source() const { return source_; }
  QLineEdit* author() const { return author_; }
  QLineEdit* license() const { return license_; }
  QLineEdit* alt_text() const { return alt_text_; }

 private:
  QLineEdit* source_ = nullptr;
  QLineEdit* author_ = nullptr;
  QLineEdit* license_ = nullptr;
  QLineEdit* alt_text_ = nullptr;
};

}  // namespace kd::studio::views::encyclopedia
