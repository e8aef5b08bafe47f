#pragma once

// The details and role rights of a document, for an upload (preset with the file's name) and for
// an edit (preset with the record): title, category, tags, folder, the links to members, projects,
// animals, resolutions and bookings, retention, expiry, and who may read, edit, approve and
// download it. The dialog makes no server call; the page sends metadata() as it is.

#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kit/json.hpp"
#include "studio/views/common/form_dialog.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kd::studio::views::documents {

class DocumentMetadataDialog final : public common::FormDialog {
  Q_OBJECT
 public:
  // The four role fields, in the order of their lists.
  static const std::array<const char*, 4> ROLE_FIELDS;

  // `values`: a document record, or for an upload only its title (anything but an object counts
  // as empty). `folders`: the folder objects (`id`, `name`) to choose from.
  explicit DocumentMetadataDialog(const kit::Json& values, QWidget* parent = nullptr,
                                  const kit::Json& folders = kit::Json::array());

  // What the dialog holds as the document's metadata, every key present.
  kit::Json metadata() const;
  kit::Json payload() const override { return metadata(); }

  // The check boxes of one of ROLE_FIELDS, one per role key of the vocabulary in its order, then
  // one per key of the values outside it (none for another name); each carries its key as the
  // property "role".
  const std::vector<QCheckBox*>& role_boxes(const std::string& field) const;
  // The box of one role of a list, or nullptr.
  QCheckBox* role_box(const std::string& field, std::string_view key) const;
  QComboBox* folder_box() const { return folder_; }

 protected:
  // The title first, then one role of each list, in that order.
  bool validate() override;

 private:
  QLineEdit* line(const QString& label, const QString& text, const QString& placeholder);

  QLineEdit* title_ = nullptr;
  QLineEdit* category_ = nullptr;
  QLineEdit* tags_ = nullptr;
  QComboBox* folder_ = nullptr;
  std::array<QLineEdit*, 5> links_{};
  QLineEdit* retention_ = nullptr;
  QLineEdit* expires_ = nullptr;
  std::array<std::vector<QCheckBox*>, 4> roles_;
  // What goes back as stored: the role lists while their ticks are as they were shown, and the
  // links' and retention's keys the dialog does not show.
  std::array<kit::Json, 4> roles_stored_;
  std::array<kit::Json, 4> roles_shown_;
  kit::Json links_stored_;
  kit::Json retention_stored_;
};

}  // namespace kd::studio::views::documents
