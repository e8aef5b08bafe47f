/*
 * Shows one media asset in three stacked panels: a picture, an editable form and a read-only list
 * of facts. The inspector passes the same asset pointer to each panel, so the form's save writes
 * straight into the record the others were given, then announces it with a signal that the
 * inspector passes on. Pictures are made on a worker when page tasks are set, and a running number
 * discards results that arrive after another asset was chosen. A null asset empties the picture
 * and the facts and disables the form.
 */
#include "studio/views/media/asset_inspector.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "studio/views/common/text.hpp"
#include "studio/views/media/thumbnail_service.hpp"

namespace kd::studio::views::media {

namespace {

using common::qtext;

QLabel* panel_title(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  title->setObjectName(QStringLiteral("CardTitle"));
  return title;
}

// "Image", "Video", ...: the member name with only its first letter in capitals.
QString type_text(MediaType type) {
  const QString name = qtext(media_type_name(type)).toLower();
  return name.left(1).toUpper() + name.mid(1);
}

// A member that is missing or not a string is left blank instead of failing: kind "animal" and id
// "7" without a slot read "animal: 7 ()", and an id stored as a number shows as nothing.
QString link_line(const kit::Json& link) {
  const auto text = [&](const char* key) {
    const auto it = link.find(key);
    return it != link.end() && it->is_string() ? qtext(it->get_ref<const std::string&>())
                                               : QString();
  };
  return text("kind") + QStringLiteral(": ") + text("id") + QStringLiteral(" (") + text("slot") +
         QStringLiteral(")");
}

}  // namespace

// --- PreviewImage ---

PreviewImage::PreviewImage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  // Holds the space while the label is empty, so the panels below do not move up between two
  // pictures.
  label_->setMinimumHeight(kHeight);
  label_->setScaledContents(false);
  label_->setWordWrap(true);
  column->addWidget(label_);
}

void PreviewImage::set_asset(const MediaAssetPtr& asset) {
  label_->clear();
  // Counted up even for a null asset, so that a picture still being made for the previous one
  // cannot appear in the emptied label.
  const unsigned long long shown = ++shown_;
  if (!asset) return;
  std::error_code error;
  // With the error code, a file system error counts as "does not exist" instead of throwing.
  // Assets that are not images get the same text.
  if (asset->type != MediaType::IMAGE || asset->path.empty() ||
      !std::filesystem::exists(std::filesystem::path(asset->path), error)) {
    label_->setText(QString::fromUtf8(NO_PREVIEW));
    return;
  }
  // Without page tasks the picture is made right here, and the caller waits for it.
  if (!tasks_) {
    const QPixmap picture = ThumbnailService::pixmap(*asset, kWidth, kHeight);
    if (!picture.isNull()) label_->setPixmap(picture);
    return;
  }
  // The worker gets its own copy of the record, since save may change the shared one meanwhile. If
  // A was requested as number 1 and B as number 2, A's late result finds shown_ at 2 and is
  // dropped.
  tasks_->run(
      QStringLiteral("preview"),
      // Made, read and decoded on the worker: the GUI thread only shows the result.
      [record = *asset]() { return ThumbnailService::image(record, kWidth, kHeight); },
      [this, shown](const common::TaskOutcome<QImage>& outcome) {
        // Another record is shown by now, or nothing could be made: the label stays as it is.
        if (shown != shown_ || !outcome.ok()) return;
        show_thumbnail(outcome.value());
      },
      common::TaskMode::Queued);
}

// The conversion to QPixmap happens here because pixmaps belong to the GUI thread, while the
// worker delivers a QImage. A null image leaves the label unchanged.
void PreviewImage::show_thumbnail(const QImage& picture) {
  if (!picture.isNull()) label_->setPixmap(QPixmap::fromImage(picture));
}

// --- MetadataPanel ---

MetadataPanel::MetadataPanel(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panel_title(QStringLiteral("Metadata"), this));
  auto* form = new QFormLayout();
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  display_name_ = new QLineEdit(this);
  description_ = new QPlainTextEdit(this);
  description_->setFixedHeight(90);
  tags_ = new QLineEdit(this);
  tags_->setPlaceholderText(QStringLiteral("orca, whale, ocean..."));
  author_ = new QLineEdit(this);
  license_ = new QLineEdit(this);
  favorite_ = new QCheckBox(QStringLiteral("Favorite"), this);
  form->addRow(QStringLiteral("Display Name"), display_name_);
  form->addRow(QStringLiteral("Description"), description_);
  form->addRow(QStringLiteral("Tags"), tags_);
  form->addRow(QStringLiteral("Author"), author_);
  form->addRow(QStringLiteral("License"), license_);
  form->addRow(QString(), favorite_);
  column->addLayout(form);
  save_button_ = new QPushButton(QString::fromUtf8(SAVE_TEXT), this);
  save_button_->setEnabled(false);
  // Its long text must not push the column wider than the inspector.
  save_button_->setMinimumWidth(1);
  save_button_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  column->addWidget(save_button_);

  // Every field reports to the same slot, so a new field must be connected here too, or editing it
  // alone would not enable the save button.
  for (QLineEdit* field : {display_name_, tags_, author_, license_}) {
    connect(field, &QLineEdit::textChanged, this, &MetadataPanel::mark_dirty);
  }
  connect(description_, &QPlainTextEdit::textChanged, this, &MetadataPanel::mark_dirty);
  connect(favorite_, &QCheckBox::toggled, this, &MetadataPanel::mark_dirty);
  connect(save_button_, &QPushButton::clicked, this, &MetadataPanel::save);
  // Starts the panel disabled until a first asset is set.
  set_asset(nullptr);
}

void MetadataPanel::set_asset(const MediaAssetPtr& asset) {
  // The setters below emit their change signals at once. While this flag is set, mark_dirty
  // ignores them, so loading a record does not count as an edit.
  loading_ = true;
  asset_ = asset;
  if (!asset_) {
    // The fields keep the last record's text, but they cannot be edited, and save does nothing
    // while asset_ is null.
    setEnabled(false);
  } else {
    setEnabled(true);
    display_name_->setText(qtext(asset_->display_name));
    description_->setPlainText(qtext(asset_->description));
    QStringList tags;
    for (const std::string& tag : asset_->tags) tags << qtext(tag);
    tags_->setText(tags.join(QStringLiteral(", ")));
    author_->setText(qtext(asset_->author));
    license_->setText(qtext(asset_->license));
    favorite_->setChecked(asset_->favorite);
    // Remembers what the box showed at loading, so that save can tell a click by the user from a
    // change made to the record elsewhere.
    favorite_shown_ = asset_->favorite;
  }
  save_button_->setEnabled(false);
  loading_ = false;
}

// Takes over only the favorite flag from the record. Unsaved text in the other fields and the
// state of the save button stay as they are, which a full set_asset would discard.
void MetadataPanel::show_favorite() {
  if (!asset_) return;
  loading_ = true;
  favorite_->setChecked(asset_->favorite);
  favorite_shown_ = asset_->favorite;
  loading_ = false;
}

void MetadataPanel::mark_dirty() {
  if (loading_ || !asset_) return;
  save_button_->setEnabled(true);
}

// Writes the fields into the shared record in place, so every holder of the pointer sees the new
// values even before the signal goes out.
void MetadataPanel::save() {
  if (!asset_) return;
  asset_->display_name = display_name_->text().toStdString();
  asset_->description = description_->toPlainText().toStdString();
  asset_->tags.clear();
  // Blank parts are dropped and spaces trimmed: "orca, , whale," gives the two tags "orca" and
  // "whale". Duplicates are kept.
  for (const QString& part : tags_->text().split(QLatin1Char(','))) {
    const QString tag = part.trimmed();
    if (!tag.isEmpty()) asset_->tags.push_back(tag.toStdString());
  }
  asset_->author = author_->text().toStdString();
  asset_->license = license_->text().toStdString();
  // Written only when the user changed the box. If it was loaded unchecked and the record became a
  // favorite elsewhere, the box still equals favorite_shown_, so the record stays a favorite and
  // the box is then set to match.
  if (favorite_->isChecked() != favorite_shown_) asset_->favorite = favorite_->isChecked();
  favorite_shown_ = asset_->favorite;
  favorite_->setChecked(asset_->favorite);
  // A copy of its own, because a receiver may call set_asset during the signal and replace asset_
  // while the argument is still in use.
  const MediaAssetPtr saved = asset_;
  Q_EMIT metadataChanged(saved);
  // Has to come after setChecked above, which may trigger mark_dirty and enable the button again.
  save_button_->setEnabled(false);
}

// --- InformationPanel ---

InformationPanel::InformationPanel(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panel_title(QStringLiteral("Information"), this));
  auto* form = new QFormLayout();
  // Values take the column's width, never their own wider wish.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  struct Row {
    const char* label;
    bool wraps;
  };
  // These labels are also the keys of values_. set_asset looks them up with at(), which throws for
  // an unknown key, so a label renamed here must be renamed there as well.
  for (const Row& row : {Row{"Filename", false}, Row{"Type", false}, Row{"Size", false},
                         Row{"Location", true}, Row{"Created", false}, Row{"Modified", false},
                         Row{"Asset ID", true}, Row{"Verknüpfungen", true}}) {
    QLabel* value = common::plain_label(QStringLiteral("-"), this);
    value->setWordWrap(row.wraps);
    // A long path or id wraps (or is cut) within the column instead of widening it.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value->setMinimumWidth(1);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString label = QString::fromUtf8(row.label);
    form->addRow(label, value);
    values_[label] = value;
  }
  column->addLayout(form);
}

// Units step at 1024 and 1024 * 1024 bytes, and MB is the largest: 1023 gives "1023 B", 1536 gives
// "1.5 KB" and 5242880 gives "5.00 MB". Rounding happens after the unit is chosen, so 1048575
// reads "1024.0 KB".
QString InformationPanel::size_text(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

// The texts are copied from the record at this moment; a later change to the record shows only
// after another call.
void InformationPanel::set_asset(const MediaAssetPtr& asset) {
  if (!asset) {
    for (auto& [label, value] : values_) value->setText(QStringLiteral("-"));
    return;
  }
  QStringList links;
  for (const kit::Json& link : asset->links) links << link_line(link);
  values_.at(QStringLiteral("Filename"))->setText(qtext(asset->filename));
  values_.at(QStringLiteral("Type"))->setText(type_text(asset->type));
  values_.at(QStringLiteral("Size"))->setText(size_text(asset->size));
  values_.at(QStringLiteral("Location"))->setText(QDir::toNativeSeparators(qtext(asset->path)));
  values_.at(QStringLiteral("Created"))->setText(qtext(asset->created));
  values_.at(QStringLiteral("Modified"))->setText(qtext(asset->modified));
  values_.at(QStringLiteral("Asset ID"))->setText(qtext(asset->id));
  // One link per line, which is why this row wraps. "Keine" means an asset without links, while
  // "-" means no asset at all.
  values_.at(QStringLiteral("Verknüpfungen"))
      ->setText(links.isEmpty() ? QStringLiteral("Keine") : links.join(QLatin1Char('\n')));
}

// An unknown row name gives an empty string instead of throwing.
QString InformationPanel::value(const QString& row) const {
  const auto it = values_.find(row);
  return it == values_.end() ? QString() : it->second->text();
}

// --- AssetInspector ---

AssetInspector::AssetInspector(QWidget* parent, common::PageTasks* tasks) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(16);
  preview_ = new PreviewImage(this);
  // Set before any asset arrives, so the first picture already uses the worker. With null tasks
  // the preview works synchronously.
  preview_->set_tasks(tasks);
  metadata_ = new MetadataPanel(this);
  information_ = new InformationPanel(this);
  column->addWidget(preview_);
  column->addWidget(metadata_);
  column->addWidget(information_);
  column->addStretch();
  // Signal to signal: a listener needs only the inspector and receives the saved asset unchanged.
  connect(metadata_, &MetadataPanel::metadataChanged, this, &AssetInspector::metadataChanged);
}

// Also reloads the form when the same asset is passed again, so edits not yet saved are lost.
void AssetInspector::set_asset(const MediaAssetPtr& asset) {
  asset_ = asset;
  preview_->set_asset(asset_);
  metadata_->set_asset(asset_);
  information_->set_asset(asset_);
}

}  // namespace kd::studio::views::media
