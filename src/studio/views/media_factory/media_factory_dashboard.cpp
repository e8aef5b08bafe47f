/*
 * Shows one workspace, a JSON record, on four tabs: master assets, templates, campaign packages
 * and the brand text. The base page gets the call that loads it, and _show() spreads a workspace
 * over the three tables and the text. The save, approve and export buttons turn fields or selected
 * rows into a request or an id and pass a client call to change(). A package is put together from
 * the rows selected on the first two tabs, so those tables must exist before it is saved. Picking
 * a master uploads the file first, and saving waits until that upload has filled in the reference.
 */
#include "studio/views/media_factory/media_factory_dashboard.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/dialogs/media_picker.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::media_factory {

namespace {

using common::Cell;
using common::cell_text;
using common::column;
using common::json_member;
using common::list_member;
using common::RecordTable;
using kit::Json;

// The cell mode of every table column here; the brand text and the upload's reference use the
// default of cell_text() instead.
constexpr Cell kCell = Cell::EmptyWhenFalse;

// These are the values sent as a template's "channel" as well as the texts of the combo box, so
// translating or restyling an entry would change the request.
const char* const kChannels[] = {"instagram", "facebook", "tiktok", "discord", "website", "print"};

// A nested member as a cell: the rights' author and licence.
common::Column nested_column(const QString& header, const char* outer, const char* inner) {
  // The lambda keeps the two key pointers, not copies of their text, so the keys must live as long
  // as the column. The string literals passed in do.
  return common::Column{header, [outer, inner](const Json& record) {
                          return cell_text(json_member(json_member(record, outer), inner), kCell);
                        }};
}

// The number of entries of a list member; an empty cell for none.
common::Column count_column(const QString& header, const char* key) {
  return common::Column{header, [key](const Json& record) {
                          const std::size_t count = list_member(record, key).size();
                          // Three ids read "3", while an empty list gives a blank cell instead of
                          // "0".
                          return count == 0 ? QString() : QString::number(count);
                        }};
}

// Joins two members into one column: a width of 1080 and a height of 1350 read "1080×1350".
common::Column size_column() {
  return common::Column{QStringLiteral("Größe"), [](const Json& record) {
                          return cell_text(json_member(record, "width"), kCell) +
                                 QStringLiteral("×") +
                                 cell_text(json_member(record, "height"), kCell);
                        }};
}

// The ids of the selected rows, each row once and in table order, however many of its cells
// are selected.
Json selected_ids(const RecordTable& table) {
  // The selection lists cells, not rows. The set drops repeats and sorts: cells in rows 4, 4 and 1
  // become rows 1 and 4, so the ids do not depend on the order of clicking.
  std::set<int> rows;
  for (const QModelIndex& index : table.selectionModel()->selectedIndexes()) {
    rows.insert(index.row());
  }
  // Starts as an array, so that selecting nothing still yields a list, an empty one.
  Json ids = Json::array();
  for (const int row : rows) {
    // A row without a record is skipped, so there can be fewer ids than selected rows.
    if (const std::optional<Json> record = table.record(row))
      ids.push_back(json_member(*record, "id"));
  }
  return ids;
}

QSpinBox* size_box(int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // The range has to come before the value: a new spin box ends at 99, and a start value of 1080
  // would be cut down to that.
  box->setRange(MediaFactoryDashboard::kMinimumSize, MediaFactoryDashboard::kMaximumSize);
  box->setValue(value);
  box->setSuffix(QStringLiteral(" px"));
  return box;
}

QLineEdit* line_edit(const QString& placeholder, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace

MediaFactoryDashboard::MediaFactoryDashboard(QWidget* parent)
    : LoadAndChangePage(
          QStringLiteral("Media Factory"), "assets",
          [](link::RemoteControlClient& client) { return client.media_factory_workspace(); },
          parent) {
  // The widgets are made only now that the base is constructed, since they take this page as their
  // parent and connect to its slots.
  build();
}

// Creates every widget the other methods use through the member pointers, so it has to run before
// any request is built or any workspace is shown.
void MediaFactoryDashboard::build() {
  setObjectName(QStringLiteral("mediaFactoryPage"));
  auto* column_layout = new QVBoxLayout(this);
  column_layout->setContentsMargins(24, 20, 24, 20);
  column_layout->setSpacing(12);
  column_layout->addWidget(heading(
      QStringLiteral(
          "KavoDrell Media Factory · Master Assets, Bildrechte, Varianten und Kampagnenpakete"),
      this));

  tabs_ = new QTabWidget(this);
  tabs_->addTab(build_assets(), QStringLiteral("Master Assets"));
  // A single ampersand in a tab title would mark a keyboard shortcut; the doubled one is displayed
  // as one "&".
  tabs_->addTab(build_templates(), QStringLiteral("Formate && Vorlagen"));
  tabs_->addTab(build_packages(), QStringLiteral("Kampagnenpakete"));
  brand_ = new QPlainTextEdit(tabs_);
  brand_->setReadOnly(true);
  tabs_->addTab(brand_, QStringLiteral("Markenwelt"));
  // The stretch gives the tabs all the spare height, and the heading and the refresh button keep
  // their own.
  column_layout->addWidget(tabs_, 1);

  refresh_ = new QPushButton(QStringLiteral("↻ Media Factory aktualisieren"), this);
  connect(refresh_, &QPushButton::clicked, this, &MediaFactoryDashboard::refresh);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(refresh_);
  bottom->addStretch();
  column_layout->addLayout(bottom);
}

// Returns the tab with its fields, buttons and table already stored in the members. The tab widget
// takes over as its parent when build() adds it.
QWidget* MediaFactoryDashboard::build_assets() {
  auto* tab = new QWidget(this);
  auto* layout = new QVBoxLayout(tab);
  auto* row = new QHBoxLayout();
  reference_ =
      line_edit(QStringLiteral("Mediathek-Verweis oder über die Bildauswahl übernehmen"), tab);
  title_ = line_edit(QStringLiteral("Titel"), tab);
  author_ = line_edit(QStringLiteral("Urheber / Autor"), tab);
  // The stretches 2, 1 and 1 give the reference half of the spare width, and the title and the
  // author a quarter each.
  row->addWidget(reference_, 2);
  row->addWidget(title_, 1);
  row->addWidget(author_, 1);
  layout->addLayout(row);
  // The buttons on a line of their own, so the fields' hints stay readable.
  auto* buttons = new QHBoxLayout();
  library_ = new QPushButton(QStringLiteral("Aus Mediathek"), tab);
  connect(library_, &QPushButton::clicked, this, &MediaFactoryDashboard::_choose_master);
  save_asset_ = new QPushButton(QStringLiteral("Master übernehmen"), tab);
  connect(save_asset_, &QPushButton::clicked, this, &MediaFactoryDashboard::_save_asset);
  approve_asset_ = new QPushButton(QStringLiteral("Master freigeben"), tab);
  connect(approve_asset_, &QPushButton::clicked, this, &MediaFactoryDashboard::_approve_asset);
  for (QPushButton* button : {library_, save_asset_, approve_asset_}) buttons->addWidget(button);
  buttons->addStretch();
  layout->addLayout(buttons);
  assets_table_ = new RecordTable({column(QStringLiteral("Titel"), "title", kCell),
                                   column(QStringLiteral("Status"), "approval_status", kCell),
                                   nested_column(QStringLiteral("Urheber"), "rights", "author"),
                                   nested_column(QStringLiteral("Lizenz"), "rights", "license"),
                                   column(QStringLiteral("Aktualisiert"), "updated_at", kCell),
                                   column(QStringLiteral("ID"), "id", kCell)},
                                  tab);
  // Several rows may be selected because a package takes all of them through selected_ids().
  // Approving asks for selected_record() instead, which gives at most one.
  assets_table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  assets_table_->keep_column_widths();
  layout->addWidget(assets_table_, 1);
  return tab;
}

QWidget* MediaFactoryDashboard::build_templates() {
  auto* tab = new QWidget(this);
  auto* layout = new QVBoxLayout(tab);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The start values make up one usable template: this name, 1080 by 1350 pixels, and "instagram",
  // which the combo box selects by itself as the first entry added.
  template_name_ = new QLineEdit(QStringLiteral("Instagram Hochformat"), tab);
  form->addRow(QStringLiteral("Name"), template_name_);
  channel_ = new QComboBox(tab);
  for (const char* channel : kChannels) channel_->addItem(QString::fromLatin1(channel));
  form->addRow(QStringLiteral("Kanal"), channel_);
  width_ = size_box(1080, tab);
  form->addRow(QStringLiteral("Breite"), width_);
  height_ = size_box(1350, tab);
  form->addRow(QStringLiteral("Höhe"), height_);
  save_template_ = new QPushButton(QStringLiteral("Vorlage speichern"), tab);
  connect(save_template_, &QPushButton::clicked, this, &MediaFactoryDashboard::_save_template);
  // The stretch after the button keeps it at its natural width, where it would otherwise share the
  // whole field column.
  auto* button_row = new QHBoxLayout();
  button_row->addWidget(save_template_);
  button_row->addStretch();
  // The empty label puts the button under the input fields rather than under their names.
  form->addRow(QString(), button_row);
  layout->addLayout(form);
  templates_table_ =
      new RecordTable({column(QStringLiteral("Name"), "name", kCell),
                       column(QStringLiteral("Kanal"), "channel", kCell), size_column(),
                       column(QStringLiteral("Format"), "format", kCell),
                       column(QStringLiteral("ID"), "id", kCell)},
                      tab);
  // As with the assets, several templates can go into one package.
  templates_table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  templates_table_->keep_column_widths();
  layout->addWidget(templates_table_, 1);
  return tab;
}

// Besides the campaign name this tab has no inputs of its own: the contents of a package come from
// the selections on the other two tabs, as the hint above the table tells the user.
QWidget* MediaFactoryDashboard::build_packages() {
  auto* tab = new QWidget(this);
  auto* layout = new QVBoxLayout(tab);
  auto* row = new QHBoxLayout();
  package_name_ = line_edit(QStringLiteral("Kampagnenname"), tab);
  row->addWidget(package_name_, 1);
  save_package_ = new QPushButton(QStringLiteral("Paket aus Auswahl anlegen"), tab);
  connect(save_package_, &QPushButton::clicked, this, &MediaFactoryDashboard::_save_package);
  approve_package_ = new QPushButton(QStringLiteral("Paket freigeben"), tab);
  connect(approve_package_, &QPushButton::clicked, this, &MediaFactoryDashboard::_approve_package);
  export_package_ = new QPushButton(QStringLiteral("Freigegebenes Paket exportieren"), tab);
  connect(export_package_, &QPushButton::clicked, this, &MediaFactoryDashboard::_export_package);
  for (QPushButton* button : {save_package_, approve_package_, export_package_}) {
    row->addWidget(button);
  }
  layout->addLayout(row);
  QLabel* hint = common::plain_label(
      QStringLiteral("Master Assets und Vorlagen in den beiden ersten Tabs zeilenweise auswählen."),
      tab);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  packages_table_ = new RecordTable({column(QStringLiteral("Kampagne"), "title", kCell),
                                     column(QStringLiteral("Status"), "status", kCell),
                                     count_column(QStringLiteral("Assets"), "asset_ids"),
                                     count_column(QStringLiteral("Vorlagen"), "template_ids"),
                                     column(QStringLiteral("ID"), "id", kCell)},
                                    tab);
  packages_table_->keep_column_widths();
  layout->addWidget(packages_table_, 1);
  return tab;
}

namespace {

// One key for the upload in _choose_master() and the busy check in _save_asset(). If the two
// differed, the check would no longer notice a running upload.
const QString kUpload = QStringLiteral("upload");

}  // namespace

// Reads the fields as they are at the moment of the call, without surrounding blanks. Author and
// licence sit under "rights", where the table's nested columns look for them; the licence is a
// fixed text with no field for it.
Json MediaFactoryDashboard::_asset_request() const {
  return Json{
      {"media_reference", reference_->text().trimmed().toStdString()},
      {"title", title_->text().trimmed().toStdString()},
      {"rights",
       {{"author", author_->text().trimmed().toStdString()}, {"license", "Vereinsfreigabe"}}}};
}

// Mode and format have no input on the page, so each template saved from here is a "cover" one in
// "png". The size boxes already keep width and height within the page's limits.
Json MediaFactoryDashboard::_template_request() const {
  return Json{{"name", template_name_->text().toStdString()},
              {"channel", channel_->currentText().toStdString()},
              {"width", width_->value()},
              {"height", height_->value()},
              {"mode", "cover"},
              {"format", "png"}};
}

// Takes the selection of both tables when it is called, even though their tabs are then hidden.
// With two assets and no template selected, "asset_ids" has two entries and "template_ids" is an
// empty list.
Json MediaFactoryDashboard::_package_request() const {
  return Json{{"title", package_name_->text().toStdString()},
              {"asset_ids", selected_ids(*assets_table_)},
              {"template_ids", selected_ids(*templates_table_)}};
}

// Lets the user pick one image, takes its name as the title and uploads the file; the answer to
// that upload supplies the reference. Saving the master remains a separate click.
void MediaFactoryDashboard::_choose_master() {
  dialogs::MediaPickRequest request;
  request.parent = this;
  request.title = QStringLiteral("Masterbild aus der internen Studio-Mediathek wählen");
  request.types = {QStringLiteral("image")};
  request.multiple = false;
  dialogs::MediaPicker& picker = dialogs::MediaPicker::instance();
  // Asked with the same request as the picker itself, so an empty library leads to a message
  // rather than to a picker with nothing to choose.
  if (picker.entry_count(request) == 0) {
    dialogs::MessageBoxes::information(
        this, title(), QStringLiteral("In der Mediathek befinden sich noch keine Bilder."));
    return;
  }
  // Becomes null by itself if the page is destroyed during pick(), which lets the test after it
  // run before any member is touched.
  const QPointer<MediaFactoryDashboard> alive(this);
  const std::optional<std::vector<dialogs::PickedMedia>> picked = picker.pick(request);
  // Closed while the picker was open: nothing of the page is left to fill.
  if (!alive || !picked || picked->empty()) return;
  // Refers into `picked`, which lives until the end of this method. The upload outlasts that and
  // therefore gets a path of its own.
  const dialogs::PickedMedia& asset = picked->front();
  // A record without a display name lends its file name, so the title is replaced in either case.
  title_->setText(asset.display_name.isEmpty() ? asset.filename : asset.display_name);
  // The upload's answer only fills the reference: it is no change of the workspace. Until it
  // has come, "Master übernehmen" would send the new title with the old picture's reference.
  save_asset_->setEnabled(false);
  // The upload works on its copied path and the client alone; the widgets are touched only by the
  // two handlers that receive the answer or the error.
  flow().keyed(
      kUpload, common::TaskMode::NewestOnly,
      [path = std::filesystem::path(asset.path.toStdString())](link::RemoteControlClient& c) {
        return c.upload_media_factory_media(path);
      },
      [this](const Json& answer) {
        // The reference is filled in before saving is enabled again, so the button cannot be used
        // with the previous picture's reference after a successful upload.
        reference_->setText(cell_text(json_member(answer, "reference")));
        save_asset_->setEnabled(true);
      },
      [this](const QString& error) {
        // A failure must enable the button too, or it would stay disabled until a later upload
        // ended.
        save_asset_->setEnabled(true);
        flow().warn(error);
      });
}

void MediaFactoryDashboard::_save_asset() {
  // Repeats the guard of the disabled button for calls that reach this slot in another way.
  if (flow().busy(kUpload)) return;
  // The request is built while the lambda is created, so typing in the fields afterwards does not
  // alter what is sent, and the call itself reads no widget.
  change([request = _asset_request()](link::RemoteControlClient& c) {
    return c.save_media_factory_asset(request);
  });
}

void MediaFactoryDashboard::_approve_asset() {
  const std::optional<kit::Json> asset = assets_table_->selected_record();
  // Without a selected record there is nothing to approve, and the click has no effect.
  if (!asset) return;
  // The id is copied as text right away, so the call still means this asset if the table is
  // refilled or the selection moves before it runs.
  change([id = common::id_text(json_member(*asset, "id"))](link::RemoteControlClient& c) {
    return c.approve_media_factory_asset(id, "approved");
  });
}

void MediaFactoryDashboard::_save_template() {
  change([request = _template_request()](link::RemoteControlClient& c) {
    return c.save_media_factory_template(request);
  });
}

void MediaFactoryDashboard::_save_package() {
  // Both selections are read here, at the click; selecting other rows later does not change the
  // package being saved.
  change([request = _package_request()](link::RemoteControlClient& c) {
    return c.save_media_factory_campaign(request);
  });
}

void MediaFactoryDashboard::_approve_package() {
  const std::optional<kit::Json> package = packages_table_->selected_record();
  if (!package) return;
  // Unlike the approval of an asset, this call takes no status, only the id.
  change([id = common::id_text(json_member(*package, "id"))](link::RemoteControlClient& c) {
    return c.approve_media_factory_campaign(id);
  });
}

// Sends the id of the selected package through change(), as the approvals do; with no selection it
// does nothing.
void MediaFactoryDashboard::_export_package() {
  const std::optional<kit::Json> package = packages_table_->selected_record();
  if (!package) return;
  change([id = common::id_text(json_member(*package, "id"))](link::RemoteControlClient& c) {
    return c.export_media_factory_campaign(id);
  });
}

// Depends on its argument alone. Colours red and blue with a safe area of 10 give the lines
// "Farben: red, blue" and "Schutzzone: 10 %", set off by blank lines from the name before them and
// the guidelines after them.
QString MediaFactoryDashboard::brand_text(const Json& brand) {
  QStringList colours;
  for (const Json& colour : list_member(brand, "colors")) colours.append(cell_text(colour));
  return cell_text(json_member(brand, "name")) + QStringLiteral("\n\nFarben: ") +
         colours.join(QStringLiteral(", ")) + QStringLiteral("\nSchutzzone: ") +
         cell_text(json_member(brand, "safe_area_percent")) + QStringLiteral(" %\n\n") +
         cell_text(json_member(brand, "guidelines"));
}

// Fills all three tables and the brand text from the same workspace, so the tabs agree with each
// other. Needs the widgets from build().
void MediaFactoryDashboard::_show(const Json& workspace) {
  assets_table_->set_records(list_member(workspace, "assets"));
  templates_table_->set_records(list_member(workspace, "templates"));
  // The packages are called "campaigns" in the workspace, matching the client's campaign calls.
  packages_table_->set_records(list_member(workspace, "campaigns"));
  // Set as plain text, so markup in the guidelines is displayed literally instead of being
  // interpreted.
  brand_->setPlainText(brand_text(json_member(workspace, "brand")));
}

}  // namespace kd::studio::views::media_factory
