#pragma once

// The dialog through which other pages choose media of the local library (a species' pictures, a
// profile background, a voucher, a master image). It reads the library from disk with a service
// of its own, so it lists what the media page saved last and never shares records with it.
// LibraryMediaPicker offers it to the pages through the toolkit's picker seam.
//
// The dialog stands at once: the library is read off the GUI thread, and the pictures come from
// the thumbnail service's cache on workers, filling in as they arrive. Closing the dialog breaks
// that work off; nothing arrives afterwards.

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/dialogs/media_picker.hpp"
#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/media_service.hpp"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kd::studio::views::common {
class PageTasks;
}

namespace kd::studio::views::media {

class MediaPickerDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIconWidth = 144;
  static constexpr int kIconHeight = 96;
  static constexpr const char* NOTHING_LISTED =
      "Noch keine passenden Bilder gefunden. Im Bereich „Media“ Bilder importieren und danach hier "
      "neu laden.";
  static constexpr const char* LISTING = "Die Studio-Mediathek wird gelesen …";
  static constexpr const char* NOT_OPENED = "Die Mediathek konnte nicht geöffnet werden:";

  // Starts reading the records of the allowed types (every type for none); the list fills when
  // they have been read (listed()), the pre-selected ids selected. `options` choose another
  // library than the per-user one (tests); what they point to must outlive the dialog.
  MediaPickerDialog(const QString& title, std::set<std::string> selected_ids = {},
                    std::set<MediaType> allowed_types = {}, bool multiple = true,
                    QWidget* parent = nullptr, const MediaServiceOptions& options = {});
  ~MediaPickerDialog() override;

  QListWidget* items() const { return items_; }
  QLabel* info_label() const { return info_; }
  QPushButton* reload_button() const { return reload_button_; }

  // The ids of the selected items, in the order the list reports its selected items.
  QStringList selected_ids() const;
  // The dialog's own records of those ids.
  std::vector<MediaAssetPtr> selected_assets() const;
  // Reads the library file again and lists it anew: the user's selection is dropped and the
  // pre-selected ids are selected again. The button is disabled while the library is read.
  void reload();

  // The list stands as last read (false while the library is read).
  bool listed() const { return listed_; }
  // The library or pictures are still being read.
  bool working() const;

  // Closing breaks off the reading: nothing runs on and nothing arrives afterwards.
  void done(int result) override;

 private:
  // Lists the records read (nothing when the read failed: `error` says why).
  void fill(const std::vector<MediaAssetPtr>& assets, const QString& error);
  QListWidgetItem* make_item(const MediaAsset& asset) const;
  // Reads the library on a worker, then fills the list.
  void read();
  // Asks for the picture of each listed row.
  void start_pictures();
  common::PageTasks& tasks();

  MediaServiceOptions options_;
  // Built and used on the workers, one read at a time; kept between reads so that a library file
  // that cannot be read leaves the records read before.
  std::shared_ptr<std::optional<MediaService>> service_ =
      std::make_shared<std::optional<MediaService>>();
  std::set<std::string> preselected_;
  std::set<MediaType> allowed_;
  // The assets of the list's rows, in row order.
  std::vector<MediaAssetPtr> shown_;
  bool listed_ = false;
  // Counts the lists: a picture asked for an earlier one is neither made nor shown.
  std::shared_ptr<std::atomic<unsigned>> listing_ = std::make_shared<std::atomic<unsigned>>(0);
  unsigned long long picture_calls_ = 0;
  QLabel* info_ = nullptr;
  QPushButton* reload_button_ = nullptr;
  QListWidget* items_ = nullptr;
  // Made when work is asked for, ended by a close; the last member, so it ends first.
  std::unique_ptr<common::PageTasks> tasks_;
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
