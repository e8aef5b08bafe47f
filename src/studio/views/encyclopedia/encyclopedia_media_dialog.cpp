/*
 * Turns a JSON object into four labelled text lines and back into an object with the same four
 * keys, so what metadata() returns can be given to the constructor again.
 */
#include "studio/views/encyclopedia/encyclopedia_media_dialog.hpp"

#include <QLineEdit>

#include "kit/text.hpp"
#include "studio/views/common/tables.hpp"

namespace kd::studio::views::encyclopedia {

using kit::Json;

namespace {

// Anything but an object, such as the default null, and a missing key both give an empty text, so
// the constructor needs no checks of its own.
QString value_of(const Json& values, const char* key) {
  if (!values.is_object()) return {};
  const auto it = values.find(key);
  return it == values.end() ? QString() : common::cell_text(*it);
}

}  // namespace

EncyclopediaMediaDialog::EncyclopediaMediaDialog(const Json& values, QWidget* parent)
    : FormDialog(QStringLiteral("Bildnachweis und Barrierefreiheit"), parent,
                 common::AcceptButton::Ok) {
  setMinimumWidth(520);
  // The hint is only a placeholder: a field left empty gives an empty text, not the hint.
  const auto row = [this, &values](const char* label, const char* key, const char* hint) {
    QLineEdit* edit = add_line(QString::fromUtf8(label), value_of(values, key));
    edit->setPlaceholderText(QString::fromUtf8(hint));
    return edit;
  };
  source_ = row("Quelle", "source", "Webseite, Archiv oder eigener Bestand");
  author_ = row("Urheber", "author", "Fotografin/Fotograf oder Organisation");
  license_ = row("Lizenz", "license", "z. B. CC BY 4.0 oder eigener Bestand");
  alt_text_ = row("Alternativtext", "alt_text", "Was ist auf dem Bild zu sehen?");
}

// All four keys are present in the result, also those of empty fields.
Json EncyclopediaMediaDialog::metadata() const {
  Json metadata = Json::object();
  metadata["source"] = std::string(kit::strip(text_of(source_)));
  metadata["author"] = std::string(kit::strip(text_of(author_)));
  metadata["license"] = std::string(kit::strip(text_of(license_)));
  metadata["alt_text"] = std::string(kit::strip(text_of(alt_text_)));
  return metadata;
}

}  // namespace kd::studio::views::encyclopedia
