#pragma once

// The species editor's media page: the title image and the ordered gallery, each image with its
// credit and alternative text. Images come from the computer or from the studio's media library;
// the page stores no file itself but asks for an upload (uploadRequested) and takes the server's
// answer as the new image (apply_uploaded). Previews are asked for after every change
// (previewRequested) and shown when they arrive, decoded off the GUI thread, as long as the slot
// still holds the image they were fetched for.
//
// Slots: "title", "gallery-add" and "gallery-replace:{index}:{media id}" for uploads, "title" and
// "gallery:{index}" for previews. A replacement names the image it replaces, as it was when the
// button was clicked: its answer replaces that image wherever it is now, and nothing when it has
// left the gallery meanwhile (another image is never replaced in its place).

#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "kit/json.hpp"
#include "link/worker_pool.hpp"
#include "records/encyclopedia/animal_data.hpp"

class QImage;
class QLabel;
class QListWidget;
class QPushButton;

namespace kd::studio::dialogs {
struct PickedMedia;
}

namespace kd::studio::views::encyclopedia::pages {

enum class MediaButton {
  TitleUpload,
  TitleLibrary,
  TitleCredit,
  TitleRemove,
  GalleryUpload,
  GalleryLibrary,
  ReplaceUpload,
  ReplaceLibrary,
  GalleryCredit,
  MoveUp,
  MoveDown,
  GalleryRemove,
};

class MediaPage final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int BUTTON_COUNT = 12;

  explicit MediaPage(QWidget* parent = nullptr);
  // Waits for the previews being decoded.
  ~MediaPage() override;

  // The record's title image and gallery (a record that is no object counts as empty).
  void load(const records::encyclopedia::AnimalData& animal, const kit::Json& record);
  // All twelve buttons; disabled ones show the disabled reason as tool tip.
  void set_editable(bool enabled);
  void set_disabled_reason(const QString& reason);
  // The server's answer to an upload for that slot; false when it changed nothing (an unknown
  // slot, or the image to replace is gone, which the status bar tells).
  bool apply_uploaded(const QString& slot, const kit::Json& media);
  // The upload slot that replaces the gallery image now at `row`.
  QString replace_slot(int row) const;
  // Shows the image file in the slot, when it is a readable image and the slot still holds the
  // image of `media_id` (an answer for an image that moved or left is dropped).
  void apply_preview(const QString& slot, const QString& path, const QString& media_id);
  // hero_asset_id and gallery_asset_ids of the animal's media section.
  void save_to(records::encyclopedia::AnimalData& animal) const;
  // title_image (or null) and gallery, each entry with its position.
  kit::Json state() const;

  // "Keine Bildinformationen", or file name, alternative text, source, author and licence.
  static QString description(const kit::Json& media);

  const std::optional<kit::Json>& title_image() const { return title_; }
  const std::vector<kit::Json>& gallery() const { return gallery_; }
  QLabel* preview_label() const { return preview_; }
  QLabel* details_label() const { return details_; }
  QListWidget* gallery_list() const { return list_; }
  QPushButton* button(MediaButton which) const { return buttons_[static_cast<int>(which)]; }
  // No preview is being decoded (tests).
  bool previews_idle() const { return decoding_ == 0; }

 Q_SIGNALS:
  void uploadRequested(const QString& path, const kd::kit::Json& metadata, const QString& slot);
  void previewRequested(const kd::kit::Json& media, const QString& slot);

 private:
  void refresh();
  // The image now in an upload slot: the title image, the entry to replace, or none.
  kit::Json current_in(const QString& slot) const;
  // The gallery index of the image a replacement slot names, or -1 when it is gone.
  int replaced_in(const QString& slot) const;
  // The index of the gallery image with that media key, the one at `near` first; an image
  // without a key is found only at `near`. -1 when there is none.
  int find_image(const std::string& key, int near) const;
  void choose_file(const QString& slot);
  void choose_from_library(const QString& slot, bool multiple);
  // The image of a preview slot ("title", "gallery:{index}"), or nullptr.
  kit::Json* image_in(const QString& slot);
  // Opens the credit dialog for the image of a preview slot and takes its four values.
  void edit_credit(const QString& slot);
  int current_row() const;
  void move(int by);
  void show_preview(const QString& slot, const QString& media_id, const QImage& image);

  std::optional<kit::Json> title_;
  std::vector<kit::Json> gallery_;
  QString disabled_reason_;
  QLabel* preview_ = nullptr;
  QLabel* details_ = nullptr;
  QListWidget* list_ = nullptr;
  std::array<QPushButton*, BUTTON_COUNT> buttons_{};
  int decoding_ = 0;
  // Last: it stops first, before anything its jobs deliver to.
  link::WorkerPool decoder_{2};
};

}  // namespace kd::studio::views::encyclopedia::pages
