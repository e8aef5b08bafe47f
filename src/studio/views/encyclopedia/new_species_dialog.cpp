/*
 * Builds the form for a new species and keeps its id field and OK button in step with the input.
 * Typing a German name regenerates the id and then judges OK again; typing a scientific name only
 * judges OK. The caller reads the trimmed values through get_data().
 */
#include "studio/views/encyclopedia/new_species_dialog.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "kit/text.hpp"
#include "studio/views/encyclopedia/folder_name_generator.hpp"

namespace kd::studio::views::encyclopedia {

namespace {

// At most so many characters (code points: an emoji of two UTF-16 units is one character).
class LengthValidator final : public QValidator {
 public:
  LengthValidator(int length, QObject* parent) : QValidator(parent), length_(length) {}
  State validate(QString& input, int&) const override {
    // Invalid makes the line edit refuse the input, while an empty field stays acceptable.
    // QLineEdit's own maximum length counts UTF-16 units, so it would stop at 8 emoji of two units
    // where this allows 16.
    return input.toUcs4().size() <= length_ ? Acceptable : Invalid;
  }

 private:
  qsizetype length_;
};

std::string trimmed(const QLineEdit* field) {
  return std::string(kit::strip(field->text().toStdString()));
}

}  // namespace

NewSpeciesDialog::NewSpeciesDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Neue Tierart anlegen"), parent, common::AcceptButton::Ok) {
  setMinimumWidth(440);
  auto* intro = new QLabel(
      QStringLiteral("Die Tierart wird zunächst als zentraler Entwurf auf dem VPS angelegt und "
                     "kann anschließend vollständig bearbeitet werden."),
      this);
  intro->setWordWrap(true);
  body()->insertWidget(0, intro);

  german_ = add_line(QStringLiteral("Deutscher Name"));
  scientific_ = add_line(QStringLiteral("Wissenschaftlicher Name"));
  folder_ = add_line(QStringLiteral("Eindeutige Tier-ID"));
  folder_->setReadOnly(true);
  emoji_ = add_line(QStringLiteral("Emoji (optional)"));
  emoji_->setValidator(new LengthValidator(EMOJI_LENGTH, emoji_));

  connect(german_, &QLineEdit::textChanged, this,
          [this](const QString& text) { update_folder_name(text); });
  connect(scientific_, &QLineEdit::textChanged, this, [this] { update_ok(); });
  // Neither connection has fired yet, so OK is disabled for the empty form here.
  update_ok();
  german_->setFocus();
}

kit::Json NewSpeciesDialog::get_data() const {
  kit::Json result = kit::Json::object();
  result["german_name"] = trimmed(german_);
  result["scientific_name"] = trimmed(scientific_);
  // The id keeps underscores that came from blanks: "  Bär" gives the name "Bär" but the id
  // "_baer".
  result["folder_name"] = trimmed(folder_);
  result["emoji"] = trimmed(emoji_);
  return result;
}

void NewSpeciesDialog::update_folder_name(const std::optional<QString>& text) {
  // As typed: blanks at either end become underscores of the id.
  const QString name = text ? *text : german_->text();
  folder_->setText(QString::fromStdString(FolderNameGenerator::generate(name.toStdString())));
  update_ok();
}

bool NewSpeciesDialog::complete() const {
  // The id needs its own test because a name can leave nothing behind: "?!" is not empty but
  // generates an empty id. validate() returns this same result, so the button and the acceptance
  // follow one rule.
  return !trimmed(german_).empty() && !trimmed(scientific_).empty() && !trimmed(folder_).empty();
}

void NewSpeciesDialog::update_ok() { accept_button()->setEnabled(complete()); }

}  // namespace kd::studio::views::encyclopedia
