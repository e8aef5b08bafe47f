#pragma once

// Per user, how the studio's home page is laid out and which shortcuts it offers: card order and
// hidden cards, favourite areas, quick actions, saved views and the recently opened areas. Kept on
// the server so that every studio device of a user shows the same layout. Every read normalises,
// so unknown keys, repeats and surplus entries never reach the studio.

#include <array>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::dashboard_preferences {

// The home page's cards, in their default order.
inline constexpr std::array<std::string_view, 13> WIDGETS = {
    "members",     "animals",   "donations",        "tickets",
    "plans",       "workflows", "finance-overview", "tasks",
    "social-plan", "community", "finance-summary",  "media",
    "chat"};

// The studio areas that favourites, quick actions, recent areas and saved views may name; compared
// exactly (after trimming), with case.
inline constexpr std::array<std::string_view, 13> MODULES = {
    "dashboard", "notifications", "members", "workflows", "encyclopedia", "discord", "finance",
    "chat",      "documents",     "media",   "drellfeed", "profile",      "settings"};

inline constexpr std::size_t kMaxFavorites = 8;
inline constexpr std::size_t kMaxQuickActions = 6;
inline constexpr std::size_t kMaxSavedViews = 30;
inline constexpr std::size_t kMaxRecentModules = 10;

// A new defaults record. Its favourites and quick actions are what a new studio offers; they never
// reach a user through normalize.
kit::Json default_preferences();

class DashboardPreferencesStore final {
 public:
  explicit DashboardPreferencesStore(std::filesystem::path path,
                                     const kit::Clock& clock = kit::system_clock(),
                                     kit::FileSystem& file_system = kit::real_file_system());

  DashboardPreferencesStore(const DashboardPreferencesStore&) = delete;
  DashboardPreferencesStore& operator=(const DashboardPreferencesStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // The preferences with every list cleaned and capped; null or anything but an object counts as
  // an empty object. A saved view without id receives a new one.
  static kit::Json normalize(const kit::Json& preferences = nullptr);

  kit::Json get(std::string_view user_id);
  // Takes only favorites, saved_views, widget_order, quick_actions and hidden_widgets.
  kit::Json update(std::string_view user_id, const kit::Json& changes);
  // Puts `module` first among the recent areas. "Unbekannter Studio-Bereich." for an unknown one.
  kit::Json record_recent(std::string_view user_id, std::string_view module);

  // The file's bytes as stored, or the empty document when there is none.
  std::string backup();
  // Replaces the preferences of ALL users with the backup's. The store cannot tell who calls it:
  // the server must let only administrators restore.
  void restore(std::string_view data);

 private:
  struct Loaded {
    kit::Json document;
    // A file exists that could not be used; it is kept beside before the first write over it.
    bool unusable = false;
  };

  Loaded load_locked() const;
  void save_locked(const Loaded& loaded) const;
  kit::Json stored_locked(const Loaded& loaded, std::string_view user_id) const;

  std::filesystem::path path_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::dashboard_preferences
