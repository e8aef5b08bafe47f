#pragma once

// The document centre's drop zone: files dragged from the file manager onto it are handed on as
// local paths, in the drag's order. It checks neither type nor size; the server refuses what it
// does not take.

#include <QLabel>
#include <QStringList>

class QDragEnterEvent;
class QEvent;
class QDropEvent;

namespace kd::studio::views::documents {

// Whether the studio's current theme is a light one (its background is light): the page's fixed
// colours, made for the dark themes, get darker text there.
bool light_theme();

class DocumentDropZone final : public QLabel {
  Q_OBJECT
 public:
  explicit DocumentDropZone(QWidget* parent = nullptr);

 Q_SIGNALS:
  void filesDropped(const QStringList& paths);

 private:
  // The zone's colours for the current theme.
  void restyle();

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace kd::studio::views::documents
