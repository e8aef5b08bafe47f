#pragma once

// The dialog through which other pages choose media of the local library (a species' pictures, a
// profile background, a voucher, a master image). It reads the library from disk with a service
// of its own, so it lists what the media page saved last and never shares records with it.
// LibraryMediaPicker offers it to the pages through the toolkit's picker seam.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/dialogs/media_picker.hpp"
#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/media_service.hpp"

class QIcon;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kd::studio::views::media {

class MediaPickerDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIconWidth = 144;
  static constexpr int kIconHeight = 96;
  static constexpr const char* NOTHING_LISTED =
      "Noch keine passenden Bilder gefunden. Im Bereich „Media“ Bilder importieren und danach hier "
      "neu laden.";

  // Lists the records of the allowed types (every type for none), the pre-selected ids selected.
  // `options` choose another library than the per-user one (tests).
  MediaPickerDialog(const QString& title, std::set<std::string> selected_ids = {},
                    std::set<MediaType> allowed_types = {}, bool multiple = true,
                    QWidget* parent = nullptr, const MediaServiceOptions& options = {});
  ~MediaPickerDialog() override;

  // The list; callers may read how many items it holds before showing the dialog.
  QListWidget* items() const { return items_; }
  QLabel* info_label() const { return info_; }
  QPushButton* reload_button() const { return reload_button_; }

  // The ids of the selected items, in the order the list reports its selected items.
  QStringList selected_ids() const;
  // The dialog's own records of those ids.
  std::vector<MediaAssetPtr> selected_assets() const;
  // Reads the library file again and lists it anew: the user's selection is dropped and the
  // pre-selected ids are selected again.
  void reload();

  // The icon of a listed file: read at reduced size, then fitted smoothly into 144 x 96; null
  // when the file cannot be read as a picture.
  static QIcon icon_for(const QString& path);

 private:
  // Lists the service's library as it is.
  void fill();
  QListWidgetItem* make_item(const MediaAsset& asset) const;

  MediaService service_;
  std::set<std::string> preselected_;
  std::set<MediaType> allowed_;
  // The assets of the list's rows, in row order.
  std::vector<MediaAssetPtr> shown_;
  QLabel* info_ = nullptr;
  QPushButton* reload_button_ = nullptr;
  QListWidget* items_ = nullptr;
};

// The local library behind the toolkit's picker seam.
class LibraryMediaPicker final : public dialogs::MediaPicker {
 public:
  int entry_count(const dialogs::MediaPickRequest& request) override;
  std::optional<std::vector<dialogs::PickedMedia>> pick(
      const dialogs::MediaPickRequest& request) override;
};

// Registers LibraryMediaPicker as the studio's picker.
void install_media_picker();

}  // namespace kd::studio::views::media
