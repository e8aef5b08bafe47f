/*
 * Collects the values of a new role and stores nothing: both buttons only end the dialog with a
 * result, and data() reads the fields on request. The colour has no field of its own; it lives in
 * color_, which stays empty until the chooser returns a valid one, and until then kDefaultColor
 * stands in for it.
 */
#include "studio/views/roles/role_dialog.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "studio/dialogs/desktop_seam.hpp"
#include "studio/widgets/controls/kd_button.hpp"

namespace kd::studio::views::roles {

RoleDialog::RoleDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Neue Rolle"));
  setModal(true);
  setMinimumWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  column->addWidget(new QLabel(QStringLiteral("Name"), this));
  name_ = new QLineEdit(this);
  column->addWidget(name_);
  column->addWidget(new QLabel(QStringLiteral("Beschreibung"), this));
  description_ = new QTextEdit(this);
  // Pasted formatting is dropped on entry, so the text on show is the text toPlainText() returns.
  description_->setAcceptRichText(false);
  description_->setMaximumHeight(80);
  column->addWidget(description_);
  column->addWidget(new QLabel(QStringLiteral("Icon"), this));
  // The icon lies outside Latin-1 and has to be decoded as UTF-8; the default colour is plain
  // ASCII, so fromLatin1() is enough there.
  icon_ = new QLineEdit(QString::fromUtf8(kDefaultIcon), this);
  column->addWidget(icon_);
  color_button_ = new QPushButton(QStringLiteral("Farbe auswählen"), this);
  connect(color_button_, &QPushButton::clicked, this, &RoleDialog::choose_color);
  column->addWidget(color_button_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  cancel_ = new widgets::controls::KDSecondaryButton(QStringLiteral("Abbrechen"), this);
  create_ = new widgets::controls::KDPrimaryButton(QStringLiteral("Erstellen"), this);
  buttons->addWidget(cancel_);
  buttons->addWidget(create_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(create_, &QPushButton::clicked, this, &QDialog::accept);
}

void RoleDialog::choose_color() {
  // Starts from the last choice, so opening the chooser again continues from it.
  const QColor initial(color_.value_or(QString::fromLatin1(kDefaultColor)));
  const std::optional<QColor> chosen =
      dialogs::Prompts::get_color(this, QStringLiteral("Farbe auswählen"), initial);
  // A cancelled chooser or an invalid colour keeps the earlier choice. HexRgb leaves out the alpha
  // part: red 255, green 128, blue 0 becomes "#ff8000".
  if (chosen && chosen->isValid()) color_ = chosen->name(QColor::HexRgb).toLower();
}

kit::Json RoleDialog::data() const {
  // Trimming comes before the test, so an icon of blanks alone also falls back to the default.
  QString icon = icon_->text().trimmed();
  if (icon.isEmpty()) icon = QString::fromUtf8(kDefaultIcon);
  return kit::Json{
      {"name", name_->text().trimmed().toStdString()},
      {"description", description_->toPlainText().trimmed().toStdString()},
      {"icon", icon.toStdString()},
      {"color", color_.value_or(QString::fromLatin1(kDefaultColor)).toStdString()},
  };
}

}  // namespace kd::studio::views::roles
