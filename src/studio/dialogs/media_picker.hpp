#pragma once

// The pages' way to the local media library's picker (avatars, backgrounds, voucher and media
// uploads). The media page registers the library's own picker; until one is registered the
// library counts as empty. Tests register a scripted one. GUI thread only.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kd::studio::dialogs {

struct MediaPickRequest {
  QWidget* parent = nullptr;
  QString title;
  // The media types listed ("image", "video", "audio", "document", "logo", "icon", "other");
  // empty for all.
  QStringList types;
  bool multiple = true;
  // Ids ticked when the picker opens.
  QStringList preselected;
};

// One chosen asset of the library, as the pages read it.
struct PickedMedia {
  QString id;
  QString display_name;
  QString filename;
  // The stored local file.
  QString path;
  // The credits a page shows with the picture.
  QString author = {};
  QString license = {};
  QString copyright = {};
  QString description = {};
};

class MediaPicker {
 public:
  virtual ~MediaPicker() = default;

  // How many entries the picker would list for the request (a page tells an empty library
  // apart before it opens the picker).
  virtual int entry_count(const MediaPickRequest& request) = 0;
  // Runs the picker modally: the chosen assets in selection order (ids no longer in the library
  // left out), or nothing when cancelled.
  virtual std::optional<std::vector<PickedMedia>> pick(const MediaPickRequest& request) = 0;

  // The registered picker; an empty library's while none is.
  static MediaPicker& instance();
  // Registers `picker`; nothing restores the empty library.
  static void set_instance(std::shared_ptr<MediaPicker> picker);
};

}  // namespace kd::studio::dialogs
