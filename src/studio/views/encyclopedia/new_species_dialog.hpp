#pragma once

// Asks for a new species' German and scientific names and shows the animal id the German name
// gives while the user types. OK only with both names and a non-empty id.

#include <QString>

#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QLineEdit;

namespace kd::studio::views::encyclopedia {

class NewSpeciesDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  static constexpr int EMOJI_LENGTH = 16;

  explicit NewSpeciesDialog(QWidget* parent = nullptr);

  // german_name, scientific_name, folder_name and emoji, each trimmed.
  kit::Json get_data() const;
  kit::Json payload() const override { return get_data(); }

  // The id field follows the German name (`text`, else the field's own) and OK is judged again.
  void update_folder_name(const std::optional<QString>& text = std::nullopt);

  QLineEdit* german_name() const { return german_; }
  QLineEdit* scientific_name() const { return scientific_; }
  QLineEdit* folder_name() const { return folder_; }
  QLineEdit* emoji() const { return emoji_; }

 protected:
  bool validate() override { return complete(); }

 private:
  bool complete() const;
  void update_ok();

  QLineEdit* german_ = nullptr;
  QLineEdit* scientific_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* emoji_ = nullptr;
};

}  // namespace kd::studio::views::encyclopedia
