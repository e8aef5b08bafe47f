#pragma once

// The media factory (key "media_factory"): master assets taken from the studio's media library
// and uploaded with their image rights, format templates per channel, campaign packages made of
// selected assets and templates, approved and exported on the server, and the brand guidelines.

#include <QString>

#include "kit/json.hpp"
#include "studio/views/common/load_and_change.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kd::studio::views::common {
class RecordTable;
}

namespace kd::studio::views::media_factory {

class MediaFactoryDashboard final : public common::LoadAndChangePage {
  Q_OBJECT
 public:
  static constexpr int kMinimumSize = 64;
  static constexpr int kMaximumSize = 12000;

  explicit MediaFactoryDashboard(QWidget* parent = nullptr);

  // "Aus Mediathek": one image of the library; its name becomes the title at once, its upload's
  // reference fills the reference field.
  void _choose_master();
  void _save_asset();
  void _approve_asset();
  void _save_template();
  void _save_package();
  void _approve_package();
  void _export_package();

  // The requests as the form stands.
  kit::Json _asset_request() const;
  kit::Json _template_request() const;
  kit::Json _package_request() const;

  // The brand text of a workspace's brand record.
  static QString brand_text(const kit::Json& brand);

  // The parts tests reach.
  QTabWidget* tabs() const { return tabs_; }
  QLineEdit* reference_field() const { return reference_; }
  QLineEdit* title_field() const { return title_; }
  QLineEdit* author_field() const { return author_; }
  QPushButton* library_button() const { return library_; }
  QPushButton* save_asset_button() const { return save_asset_; }
  QPushButton* approve_asset_button() const { return approve_asset_; }
  common::RecordTable* assets_table() const { return assets_table_; }
  QLineEdit* template_name() const { return template_name_; }
  QComboBox* channel_box() const { return channel_; }
  QSpinBox* width_box() const { return width_; }
  QSpinBox* height_box() const { return height_; }
  QPushButton* save_template_button() const { return save_template_; }
  common::RecordTable* templates_table() const { return templates_table_; }
  QLineEdit* package_name() const { return package_name_; }
  QPushButton* save_package_button() const { return save_package_; }
  QPushButton* approve_package_button() const { return approve_package_; }
  QPushButton* export_package_button() const { return export_package_; }
  common::RecordTable* packages_table() const { return packages_table_; }
  QPlainTextEdit* brand_view() const { return brand_; }
  QPushButton* refresh_button() const { return refresh_; }

 protected:
  void _show(const kit::Json& workspace) override;

 private:
  void build();
  QWidget* build_assets();
  QWidget* build_templates();
  QWidget* build_packages();

  QTabWidget* tabs_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* author_ = nullptr;
  QPushButton* library_ = nullptr;
  QPushButton* save_asset_ = nullptr;
  QPushButton* approve_asset_ = nullptr;
  common::RecordTable* assets_table_ = nullptr;
  QLineEdit* template_name_ = nullptr;
  QComboBox* channel_ = nullptr;
  QSpinBox* width_ = nullptr;
  QSpinBox* height_ = nullptr;
  QPushButton* save_template_ = nullptr;
  common::RecordTable* templates_table_ = nullptr;
  QLineEdit* package_name_ = nullptr;
  QPushButton* save_package_ = nullptr;
  QPushButton* approve_package_ = nullptr;
  QPushButton* export_package_ = nullptr;
  common::RecordTable* packages_table_ = nullptr;
  QPlainTextEdit* brand_ = nullptr;
  QPushButton* refresh_ = nullptr;
};

}  // namespace kd::studio::views::media_factory
