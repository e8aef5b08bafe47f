/*
 * Assembles the media page from search field, sidebar, grid, inspector and status bar, and carries
 * out what they signal. The service with the library is reached through the grid's source model,
 * and the parts share the same record objects by pointer. An action therefore changes records in
 * place, saves the library and then refreshes the grid and, where needed, the inspector and the
 * statistics. A failed save ends as a notification instead of an exception leaving the slot.
 * Actions that ask first run a dialog and return at once unless it was accepted.
 */
#include "studio/views/media/media_dashboard.hpp"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "core/logging/logger.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/owned_dialog.hpp"
#include "studio/services/notification_service.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/media/asset_inspector.hpp"
#include "studio/views/media/media_dialogs.hpp"
#include "studio/views/media/media_filter_model.hpp"
#include "studio/views/media/media_model.hpp"
#include "studio/views/media/media_service.hpp"
#include "studio/views/media/media_sidebar.hpp"
#include "studio/views/media/media_view.hpp"
#include "studio/views/media/status_bar.hpp"

namespace kd::studio::views::media {

namespace {

using common::qtext;
using services::NotificationService;

// "{imported} von {attempted} Mediendatei(en) importiert (1 Dublette(n), 2 übersprungen)."
QString import_notice(int imported, int attempted, const MediaImportReport& report) {
  // The reasons are listed only when the numbers differ. With 3 of 4 imported and one duplicate
  // the text ends in "(1 Dublette(n))."; when the report names no reason, the brackets are left
  // out as well.
  if (imported == attempted) {
    return QStringLiteral("%1 Mediendatei(en) importiert.").arg(imported);
  }
  QStringList parts;
  if (!report.duplicates.empty()) {
    parts << QStringLiteral("%1 Dublette(n)").arg(report.duplicates.size());
  }
  if (!report.skipped.empty()) {
    parts << QStringLiteral("%1 übersprungen").arg(report.skipped.size());
  }
  const QString suffix =
      parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + ")";
  return QStringLiteral("%1 von %2 Mediendatei(en) importiert%3.")
      .arg(imported)
      .arg(attempted)
      .arg(suffix);
}

}  // namespace

MediaDashboard::MediaDashboard(QWidget* parent) : MediaDashboard(nullptr, parent) {}

MediaDashboard::MediaDashboard(std::unique_ptr<MediaService> service, QWidget* parent)
    // An import and the inspector's preview work side by side.
    : StudioPage(parent), tasks_(2) {
  build(std::move(service));
}

// The shutdown runs in the destructor body, while tasks_ and the child widgets that were handed it
// both still exist. The members are destroyed next, and QObject deletes the children only after
// that.
MediaDashboard::~MediaDashboard() { tasks_.shutdown(); }

MediaService& MediaDashboard::service() const { return view_->source_model()->service(); }

void MediaDashboard::build(std::unique_ptr<MediaService> service) {
  // The themes give the titles on this page the page's text colour.
  setObjectName(QStringLiteral("MediaLibraryPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);

  auto* header = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("🌍 Global Media Library"), this);
  title->setObjectName(QStringLiteral("CardTitle"));
  header->addWidget(title);
  header->addStretch();
  column->addLayout(header);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("🔍 Search media..."));
  search_->setClearButtonEnabled(true);
  column->addWidget(search_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  sidebar_ = new MediaSidebar(splitter_);
  view_ = new MediaView(std::move(service), tasks_, splitter_);
  // The inspector's column is taller than many windows: it scrolls instead of squeezing.
  auto* inspector_area = new QScrollArea(splitter_);
  inspector_area->setObjectName(QStringLiteral("MediaInspectorArea"));
  inspector_area->setWidgetResizable(true);
  inspector_area->setFrameShape(QFrame::NoFrame);
  inspector_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  inspector_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  inspector_ = new AssetInspector(inspector_area, &tasks_);
  inspector_->setMinimumWidth(AssetInspector::kMinimumWidth);
  inspector_->setMaximumWidth(AssetInspector::kMaximumWidth);
  inspector_area->setWidget(inspector_);
  // The inspector itself is 320 to 380 wide; its scroll bar comes on top.
  const int bar = inspector_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                       inspector_area->verticalScrollBar());
  inspector_area->setMinimumWidth(AssetInspector::kMinimumWidth + bar);
  inspector_area->setMaximumWidth(AssetInspector::kMaximumWidth + bar);
  // A widget created with the splitter as parent is already inserted in it. Adding the three again
  // in this sequence fixes the indexes 0, 1 and 2 that the calls below and showEvent() rely on.
  splitter_->addWidget(sidebar_);
  splitter_->addWidget(view_);
  splitter_->addWidget(inspector_area);
  for (int index = 0; index < 3; ++index) splitter_->setCollapsible(index, false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 4);
  splitter_->setStretchFactor(2, 1);
  column->addWidget(splitter_, 1);

  status_bar_ = new MediaStatusBar(this);
  column->addWidget(status_bar_);

  connect(search_, &QLineEdit::textChanged, view_, &MediaView::set_search);
  connect(sidebar_, &MediaSidebar::categoryChanged, view_, &MediaView::set_category);
  connect(view_, &MediaView::assetSelected, inspector_, &AssetInspector::set_asset);
  connect(view_, &MediaView::assetActivated, this, &MediaDashboard::open_asset);
  connect(view_, &MediaView::contextMenuRequested, this,
          [this](const MediaAssetPtr&, const QPoint& position) { show_context_menu(position); });
  connect(inspector_, &AssetInspector::metadataChanged, this, &MediaDashboard::save_metadata);
  connect(status_bar_, &MediaStatusBar::zoomChanged, view_, &MediaView::set_thumbnail_size);
  connect(view_, &MediaView::selectionCountChanged, this, [this] { update_statistics(); });
  connect(view_, &MediaView::filesImported, this, &MediaDashboard::on_files_imported);
  connect(view_, &MediaView::importProgress, status_bar_, &MediaStatusBar::show_import_progress);
  connect(view_, &MediaView::saveFailed, this, [this](const QString& error) {
    update_statistics();
    show_save_error(error);
  });
  connect(view_, &MediaView::importFailed, this, [](const QString& error) {
    NotificationService::error(QStringLiteral("Import fehlgeschlagen: ") + error);
  });
  update_statistics();
  // A load that repaired the index may have kept a damaged one aside; the notice goes to the
  // window that shows this page, which registers itself after building its pages.
  QTimer::singleShot(0, this, [this] { report_kept_aside(); });
}

void MediaDashboard::showEvent(QShowEvent* event) {
  StudioPage::showEvent(event);
  // Only the first show sets the widths, so a column the user has dragged keeps its size when the
  // page is hidden and shown again.
  if (columns_set_) return;
  columns_set_ = true;
  // The inspector starts at its widest (its editors and facts need the room); the grid takes the
  // rest. Later resizes follow the stretch factors.
  layout()->activate();
  const QList<int> sizes = splitter_->sizes();
  const int inspector = splitter_->widget(2)->maximumWidth();
  const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
  // With a total of 1300 and an inspector of 396, 904 pixels remain for sidebar and grid together.
  // In a window too narrow for both outer columns the grid's share is held at 0 instead of turning
  // negative.
  splitter_->setSizes(
      {MediaSidebar::kWidth, std::max(0, total - MediaSidebar::kWidth - inspector), inspector});
}

// A context that is no object, or whose `query` is absent or no text, clears the search instead of
// keeping the old one.
void MediaDashboard::apply_filter(const main_window::NavigationContext& context) {
  QString query;
  if (context.is_object()) {
    const auto it = context.find("query");
    if (it != context.end() && it->is_string()) query = qtext(it->get_ref<const std::string&>());
  }
  search_->setText(query);
  // setText() signals only a changed text. The direct call applies the query also when the field
  // already held it.
  view_->set_search(query);
}

void MediaDashboard::update_statistics() {
  const auto& records = service().library().all();
  std::int64_t total = 0;
  for (const MediaAssetPtr& asset : records) total += asset->size;
  status_bar_->update_statistics(
      static_cast<int>(records.size()), total,
      static_cast<int>(view_->selectionModel()->selectedIndexes().size()));
}

bool MediaDashboard::save_library() {
  // An exception must not travel on through Qt's signal delivery, so it ends here as a message.
  // The changed records are not rolled back; they keep the new values in memory.
  try {
    service().save();
  } catch (...) {
    show_save_error(common::failure_text());
    return false;
  }
  report_kept_aside();
  return true;
}

void MediaDashboard::show_save_error(const QString& error) {
  NotificationService::error(QStringLiteral("Mediathek konnte nicht gespeichert werden: ") + error);
}

void MediaDashboard::report_kept_aside() {
  const std::optional<std::filesystem::path>& kept = service().last_kept_aside();
  // This runs after saves and imports alike, so the path is remembered and one kept file is not
  // announced over and over; a different path is announced again.
  if (!kept || reported_kept_aside_ == kept->string()) return;
  reported_kept_aside_ = kept->string();
  NotificationService::warning(QStringLiteral("Die Mediathek-Datei war beschädigt und wurde als ") +
                               qtext(kept->filename().string()) + QStringLiteral(" aufbewahrt."));
}

void MediaDashboard::on_files_imported(int imported, int attempted) {
  update_statistics();
  const QString notice = import_notice(imported, attempted, service().last_import_report());
  if (imported == attempted) {
    NotificationService::success(notice);
  } else {
    NotificationService::warning(notice);
  }
  report_kept_aside();
}

void MediaDashboard::show_context_menu(const QPoint& global_position) {
  MediaAssetList assets = view_->selected_assets();
  if (assets.empty()) return;
  if (menu_) menu_->deleteLater();
  // The menu receives a snapshot of the selection, so a selection changed later does not alter
  // what its entries act on.
  menu_ = new MediaContextMenu(std::move(assets), this);
  // The records are copied into each call: the menu goes once it has closed.
  connect(menu_, &MediaContextMenu::openRequested, this, &MediaDashboard::open_asset);
  connect(menu_, &MediaContextMenu::favoriteRequested, this, &MediaDashboard::toggle_favorite);
  connect(menu_, &MediaContextMenu::renameRequested, this,
          [this](MediaAssetPtr asset) { rename_asset(asset); });
  connect(menu_, &MediaContextMenu::deleteRequested, this,
          [this](MediaAssetPtr asset) { delete_asset(asset); });
  connect(menu_, &MediaContextMenu::favoriteManyRequested, this,
          [this](MediaAssetList list) { set_favorites(list, true); });
  connect(menu_, &MediaContextMenu::unfavoriteManyRequested, this,
          [this](MediaAssetList list) { set_favorites(list, false); });
  connect(menu_, &MediaContextMenu::tagManyRequested, this,
          [this](MediaAssetList list) { tag_assets(list); });
  connect(menu_, &MediaContextMenu::deleteManyRequested, this,
          [this](MediaAssetList list) { delete_assets(list); });
  // QMenu hides before it triggers the chosen action. deleteLater() postpones the deletion to the
  // event loop, so the action's signal still goes out; deleting at once would lose it.
  connect(menu_, &QMenu::aboutToHide, menu_, &QObject::deleteLater);
  menu_->popup(global_position);
}

void MediaDashboard::open_asset(const MediaAssetPtr& asset) {
  if (!asset) return;
  // Nothing is reported when no program opens it.
  dialogs::SystemBrowser::open_url(QUrl::fromLocalFile(qtext(asset->path)));
}

void MediaDashboard::toggle_favorite(const MediaAssetPtr& asset) {
  if (!asset) return;
  asset->favorite = !asset->favorite;
  save_library();
  view_->source_model()->update_asset(*asset);
  // show_favorite() touches just the favourite box. set_asset() would refill the other fields too
  // and discard edits not yet saved in the inspector.
  inspector_->metadata()->show_favorite();
}

void MediaDashboard::rename_asset(const MediaAssetPtr& asset) {
  if (!asset) return;
  // Each dialog of the page goes with it when the page goes while it is open, and answers nothing.
  dialogs::OwnedDialog<RenameAssetDialog> dialog(*asset, this);
  // A page destroyed while the dialog was open yields no acceptance, so this return has to stay
  // ahead of any further use of the page's members.
  if (dialog.run() != QDialog::Accepted) return;
  const QString name = dialog->value();
  if (name.isEmpty()) return;
  asset->display_name = name.toStdString();
  save_library();
  view_->source_model()->update_asset(*asset);
  // The display name is among the editable fields, so the inspector is refilled; otherwise a later
  // save there would write the old name back.
  inspector_->set_asset(asset);
}

void MediaDashboard::delete_copies(const MediaAssetList& assets) {
  bool outside = false;
  // Each removal has its own try, so one file that cannot be deleted does not hold up the others.
  // Copies outside the library are only noted: five of them still give a single warning.
  for (const MediaAssetPtr& asset : assets) {
    try {
      if (service().remove_copy(*asset) == MediaService::CopyRemoval::OutsideLibrary) {
        outside = true;
      }
    } catch (...) {
      // The record goes all the same; the file stays for the user to remove.
      core::Logger::error("Mediendatei " + asset->path +
                          " konnte nicht gelöscht werden: " + common::failure_text().toStdString());
    }
  }
  if (outside) NotificationService::warning(QString::fromUtf8(OUTSIDE_LIBRARY));
}

void MediaDashboard::after_removal() {
  // Reloading drops the removed record from the grid, and the null clears the inspector, which
  // would otherwise keep a pointer to it and could still edit it.
  view_->source_model()->reload();
  inspector_->set_asset(nullptr);
  update_statistics();
}

void MediaDashboard::delete_asset(const MediaAssetPtr& asset) {
  if (!asset) return;
  dialogs::OwnedDialog<DeleteAssetDialog> dialog(*asset, this);
  if (dialog.run() != QDialog::Accepted) return;
  if (dialog->delete_original()) delete_copies({asset});
  service().library().remove(*asset);
  save_library();
  after_removal();
}

void MediaDashboard::delete_assets(const MediaAssetList& assets) {
  if (assets.empty()) return;
  // One dialog stands for all records: it is built from the first and retitled with the count, and
  // its answer about the files applies to the whole list.
  dialogs::OwnedDialog<DeleteAssetDialog> dialog(*assets.front(), this);
  dialog->setWindowTitle(QStringLiteral("Delete %1 Assets").arg(assets.size()));
  if (dialog.run() != QDialog::Accepted) return;
  if (dialog->delete_original()) delete_copies(assets);
  // One pass over the library, however many records go.
  const std::unordered_set<const MediaAsset*> doomed = [&] {
    // Records are matched by address, not by content, so an equal twin that was not selected
    // stays. `assets` holds owning pointers, which keeps the addresses valid while the library
    // drops its own.
    std::unordered_set<const MediaAsset*> set;
    for (const MediaAssetPtr& asset : assets) set.insert(asset.get());
    return set;
  }();
  std::erase_if(service().library().all(),
                [&](const MediaAssetPtr& held) { return doomed.contains(held.get()); });
  save_library();
  view_->source_model()->reload();
  view_->clearSelection();
  inspector_->set_asset(nullptr);
  update_statistics();
}

void MediaDashboard::set_favorites(const MediaAssetList& assets, bool favorite) {
  // Sets the flag instead of toggling it, so a mixed selection ends up uniform, and the library is
  // saved once for the whole list.
  for (const MediaAssetPtr& asset : assets) asset->favorite = favorite;
  save_library();
  inspector_->metadata()->show_favorite();
  view_->source_model()->reload();
  view_->viewport()->update();
  update_statistics();
}

void MediaDashboard::tag_assets(const MediaAssetList& assets) {
  if (assets.empty()) return;
  dialogs::OwnedDialog<BatchTagsDialog> dialog(static_cast<int>(assets.size()), this);
  if (dialog.run() != QDialog::Accepted) return;
  const BatchTagsDialog::Values values = dialog->values();
  // An empty list of tags passes only in the mode "replace"; in any other mode nothing reaches the
  // service.
  if (values.tags.isEmpty() && values.mode != QStringLiteral("replace")) {
    NotificationService::warning(QString::fromUtf8(NO_TAGS));
    return;
  }
  std::vector<std::string> tags;
  tags.reserve(static_cast<std::size_t>(values.tags.size()));
  for (const QString& tag : values.tags) tags.push_back(tag.toStdString());
  bool saved = true;
  try {
    service().batch_tags(assets, tags, values.mode.toStdString());
  } catch (...) {
    saved = false;
    show_save_error(common::failure_text());
  }
  // Refreshed after a failure too, as some records may already have changed when the exception
  // came.
  view_->source_model()->reload();
  view_->viewport()->update();
  update_statistics();
  if (!saved) return;
  NotificationService::success(
      QStringLiteral("Tags für %1 Medien aktualisiert.").arg(assets.size()));
  report_kept_aside();
}

// The inspector has already written its fields into this shared record, so only the save and the
// grid's row remain. Statistics are left alone, because neither the number nor the sizes of the
// records change.
void MediaDashboard::save_metadata(const MediaAssetPtr& asset) {
  if (!asset) return;
  save_library();
  view_->source_model()->update_asset(*asset);
}

}  // namespace kd::studio::views::media
