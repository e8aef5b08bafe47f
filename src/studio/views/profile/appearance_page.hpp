#pragma once

// The profile's appearance sub-page: the member's picture (through the avatar dialog), the theme,
// applied at once, and the two personal backgrounds (profile page and lock screen) from a file or
// the media library.

#include <QString>

#include <map>

#include "kit/json.hpp"
#include "studio/widgets/pages/kd_scroll_page.hpp"

class QComboBox;
class QLabel;

namespace kd::studio::widgets::user {
class KDAvatar;
}

namespace kd::studio::views::profile {

class AppearancePage final : public widgets::pages::KDScrollPage {
  Q_OBJECT
 public:
  // The preview's picture: the background scaled to cover this size, its centre shown.
  static constexpr int kPreviewWidth = 760;
  static constexpr int kPreviewHeight = 150;

  explicit AppearancePage(QWidget* parent = nullptr);

  void open_avatar_dialog();
  // Only the local picture: nothing is sent and no audit is recorded.
  void remove_avatar();
  void choose_theme(const QString& theme);
  void choose_background_file(const QString& kind);
  void choose_background_from_library(const QString& kind);
  void remove_background(const QString& kind);
  void refresh_preview(const QString& kind);

  widgets::user::KDAvatar* avatar() const { return avatar_; }
  QComboBox* theme_combo() const { return theme_combo_; }
  // The preview of "profile" or "lock", else null.
  QLabel* preview(const QString& kind) const;

 private:
  void add_background_card(const QString& kind, const QString& title, const QString& subtitle);
  void store_background(const QString& kind, const QString& file);

  kit::Json member_;
  widgets::user::KDAvatar* avatar_ = nullptr;
  QComboBox* theme_combo_ = nullptr;
  std::map<QString, QLabel*> previews_;
};

}  // namespace kd::studio::views::profile
