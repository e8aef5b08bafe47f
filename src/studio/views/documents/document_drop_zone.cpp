/*
 * A label that takes file drags and hands their local paths on in one signal, with colours that
 * follow the studio's theme. A drag is first accepted or refused by whether it carries addresses,
 * and only the drop turns them into paths. The style sheet is chosen from the theme's background
 * at construction and again on each style change.
 */
#include "studio/views/documents/document_drop_zone.hpp"

#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "studio/theme/theme_loader.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::documents {

bool light_theme() {
  const QColor background(theme::ThemeLoader::palette(theme::ThemeManager::current_theme()).bg);
  // Lightness runs from 0 to 255: a mid-grey #808080 (128) still counts as dark, and so does a
  // background that does not read as a colour.
  return background.isValid() && background.lightness() > 128;
}

DocumentDropZone::DocumentDropZone(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("DocumentDropZone"));
  setTextFormat(Qt::PlainText);
  setText(
      QStringLiteral("📥 Dokumente hier hineinziehen\n"
                     "PDF, Office, OpenDocument, Text und Bilder · maximal 100 MB"));
  setAlignment(Qt::AlignCenter);
  setMinimumHeight(105);
  setAcceptDrops(true);
  restyle();
}

void DocumentDropZone::restyle() {
  const QString sheet =
      light_theme() ? QStringLiteral(
                          "QLabel#DocumentDropZone { border: 2px dashed #2f7fa7; border-radius: "
                          "14px; padding: 18px; color: #1d5f80; background: rgba(47, 127, 167, "
                          "0.10); }")
                    : QStringLiteral(
                          "QLabel#DocumentDropZone { border: 2px dashed #2f7fa7; border-radius: "
                          "14px; padding: 18px; color: #8fcbe5; background: rgba(14, 42, 62, "
                          "0.45); }");
  // Setting the sheet is a style change of its own.
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void DocumentDropZone::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // Setting a new sheet brings a second StyleChange back here; restyle() then finds the sheet
  // already set and stops, which ends the recursion.
  if (event->type() == QEvent::StyleChange) restyle();
}

void DocumentDropZone::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag of addresses: what they name is judged at the drop.
  if (event->mimeData() && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void DocumentDropZone::dropEvent(QDropEvent* event) {
  const QStringList paths = common::local_paths(event->mimeData());
  // Without a local path no signal goes out, so a slot gets at least one.
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  Q_EMIT filesDropped(paths);
}

}  // namespace kd::studio::views::documents
