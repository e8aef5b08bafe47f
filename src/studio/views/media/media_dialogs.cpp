/*
 * Builds the page's three small forms and reads their results back. Each constructor lays out its
 * widgets as children of the dialog and takes its buttons from one shared helper, which ties them
 * to accept and reject. The result methods read the widgets at the time of the call, so they need
 * the dialog to be still alive. Nothing here changes a record or a file; that is left to the
 * caller.
 */
#include "studio/views/media/media_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "studio/views/common/text.hpp"

namespace kd::studio::views::media {

namespace {

// Yes counts as accepting in a Qt button box just as OK does, so the same two connections serve
// the delete dialog as well.
QDialogButtonBox* dialog_buttons(QDialog& dialog, QDialogButtonBox::StandardButtons buttons) {
  auto* box = new QDialogButtonBox(buttons, &dialog);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return box;
}

}  // namespace

// --- BatchTagsDialog ---

BatchTagsDialog::BatchTagsDialog(int asset_count, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Batch-Tags bearbeiten"));
  setMinimumWidth(440);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("%1 Medien ausgewählt").arg(asset_count), this));
  auto* form = new QFormLayout();
  mode_ = new QComboBox(this);
  // The second argument is the code that values() returns; the visible label can be reworded
  // without affecting callers.
  mode_->addItem(QStringLiteral("Tags hinzufügen"), QStringLiteral("add"));
  mode_->addItem(QStringLiteral("Tags entfernen"), QStringLiteral("remove"));
  mode_->addItem(QStringLiteral("Tags ersetzen"), QStringLiteral("replace"));
  mode_->setCurrentIndex(0);
  tags_ = new QLineEdit(this);
  tags_->setPlaceholderText(QStringLiteral("tierschutz, meer, kampagne"));
  form->addRow(QStringLiteral("Aktion"), mode_);
  form->addRow(QStringLiteral("Tags"), tags_);
  column->addLayout(form);
  column->addWidget(dialog_buttons(*this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

// Duplicates and case are kept: " meer, ,Meer,meer" gives "meer", "Meer", "meer". A blank field
// gives an empty list, with the mode still set.
BatchTagsDialog::Values BatchTagsDialog::values() const {
  Values values{mode_->currentData().toString(), {}};
  for (const QString& part : tags_->text().split(QLatin1Char(','))) {
    const QString tag = part.trimmed();
    if (!tag.isEmpty()) values.tags << tag;
  }
  return values;
}

// --- DeleteAssetDialog ---

DeleteAssetDialog::DeleteAssetDialog(const MediaAsset& asset, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Delete Asset"));
  setMinimumWidth(420);
  auto* column = new QVBoxLayout(this);
  // Falls back to the file name, as the card's title does, so the question names what the user saw
  // in the grid.
  const std::string& name = asset.display_name.empty() ? asset.filename : asset.display_name;
  question_ = common::plain_label(QStringLiteral("Do you really want to remove\n\n\"") +
                                      common::qtext(name) + QStringLiteral("\"?"),
                                  this);
  question_->setWordWrap(true);
  column->addWidget(question_);
  // The box starts unticked, so accepting without touching it makes delete_original() answer
  // false.
  delete_original_ = new QCheckBox(QStringLiteral("Also delete the original file from disk"), this);
  column->addWidget(delete_original_);
  column->addWidget(dialog_buttons(*this, QDialogButtonBox::Yes | QDialogButtonBox::Cancel));
}

bool DeleteAssetDialog::delete_original() const { return delete_original_->isChecked(); }

// --- RenameAssetDialog ---

RenameAssetDialog::RenameAssetDialog(const MediaAsset& asset, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Rename Asset"));
  setMinimumWidth(360);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("Display Name"), this));
  // Without a display name the field starts empty; the file name is not offered instead. Selecting
  // the text lets typing replace it at once.
  name_ = new QLineEdit(common::qtext(asset.display_name), this);
  name_->selectAll();
  column->addWidget(name_);
  column->addWidget(dialog_buttons(*this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

// OK stays available with a blank field, so an accepted dialog can return an empty string, which
// the caller has to handle.
QString RenameAssetDialog::value() const { return name_->text().trimmed(); }

}  // namespace kd::studio::views::media
