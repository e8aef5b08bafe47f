#pragma once

// The media library page (key "media"): the categories, the grid of the library's cards, the
// inspector of the selected card and a strip with statistics and zoom. Files are added by
// dropping them onto the grid; cards are opened, renamed, marked, tagged and deleted through the
// context menu. The page reads the library once, when it is built, and saves after every change.

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "studio/views/common/page_tasks.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/media/context_menu.hpp"
#include "studio/views/media/media_asset.hpp"

class QLabel;
class QLineEdit;
class QSplitter;

namespace kd::studio::views::media {

class AssetInspector;
class MediaService;
class MediaSidebar;
class MediaStatusBar;
class MediaView;

class MediaDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  static constexpr const char* OUTSIDE_LIBRARY =
      "Die Originaldatei liegt außerhalb der Mediathek und wurde nicht gelöscht.";
  static constexpr const char* NO_TAGS = "Bitte mindestens einen Tag eingeben.";

  // The library under the per-user folder.
  explicit MediaDashboard(QWidget* parent = nullptr);
  // The library of `service` (another folder, a test's file system).
  explicit MediaDashboard(std::unique_ptr<MediaService> service, QWidget* parent = nullptr);
  ~MediaDashboard() override;

  bool has_apply_filter() const override { return true; }
  // The context's "query" (empty without one) goes into the search; everything else is ignored.
  void apply_filter(const main_window::NavigationContext& context) override;

  QLineEdit* search() const { return search_; }
  MediaSidebar* sidebar() const { return sidebar_; }
  MediaView* view() const { return view_; }
  AssetInspector* inspector() const { return inspector_; }
  MediaStatusBar* status_bar() const { return status_bar_; }
  QSplitter* splitter() const { return splitter_; }
  MediaService& service() const;
  // The context menu shown last; null once it has closed.
  MediaContextMenu* context_menu() const { return menu_; }
  common::PageTasks& tasks() { return tasks_; }

  // The actions of the context menu and the grid.
  void open_asset(const MediaAssetPtr& asset);
  void toggle_favorite(const MediaAssetPtr& asset);
  void rename_asset(const MediaAssetPtr& asset);
  void delete_asset(const MediaAssetPtr& asset);
  void delete_assets(const MediaAssetList& assets);
  void set_favorites(const MediaAssetList& assets, bool favorite);
  void tag_assets(const MediaAssetList& assets);
  void save_metadata(const MediaAssetPtr& asset);

  // Shows the menu for the current selection at the global position.
  void show_context_menu(const QPoint& global_position);
  // Record count, total size and selection of the whole library, whatever the filter shows.
  void update_statistics();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build(std::unique_ptr<MediaService> service);
  // Saves the library; on failure shows the error notice and answers false (the change stays in
  // memory and goes out with the next save).
  bool save_library();
  // Says once that a save kept a damaged index aside.
  void report_kept_aside();
  void show_save_error(const QString& error);
  void on_files_imported(int imported, int attempted);
  // Deletes the library's copy of each record; warns once when one lay outside the library.
  void delete_copies(const MediaAssetList& assets);
  // After records left the library.
  void after_removal();

  QLineEdit* search_ = nullptr;
  QSplitter* splitter_ = nullptr;
  MediaSidebar* sidebar_ = nullptr;
  MediaView* view_ = nullptr;
  AssetInspector* inspector_ = nullptr;
  MediaStatusBar* status_bar_ = nullptr;
  QPointer<MediaContextMenu> menu_;
  // Whether the columns got their start widths (at the first show).
  bool columns_set_ = false;
  // The kept-aside copy last reported.
  std::optional<std::string> reported_kept_aside_;
  // Last member: its workers end before anything they deliver to goes.
  common::PageTasks tasks_;
};

}  // namespace kd::studio::views::media
