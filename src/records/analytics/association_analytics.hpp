#pragma once

// The board's key figures, computed reproducibly from a snapshot of the association's data that
// the server gathers: each figure with its source, formula text and the fingerprint of the data,
// compared with the last different data of the same period and with a goal. Keeps goals, the
// figures of earlier reports and the manifests of board-report exports in analytics.json.

#include <array>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "kit/clock.hpp"
#include "kit/fs.hpp"
#include "kit/json.hpp"

namespace kd::records::analytics {

struct CatalogEntry {
  std::string_view key;
  std::string_view label;
  std::string_view source;  // the snapshot's collection
  std::string_view formula;
  std::string_view required_capability;
};

inline constexpr std::array<CatalogEntry, 10> CATALOG = {{
    {"members.active", "Aktive Mitglieder", "members", "count(status=active)", "members.read"},
    {"members.pending", "Offene Mitgliedsantraege", "members", "count(status=pending)",
     "members.approve"},
    {"finance.income", "Einnahmen", "finance", "sum(amount where kind=income and status=booked)",
     "finance.read"},
    {"finance.expense", "Ausgaben", "finance", "sum(amount where kind=expense and status=booked)",
     "finance.read"},
    {"finance.balance", "Saldo", "finance", "income-expense", "finance.read"},
    {"social.published", "Veroeffentlichte Beitraege", "social", "count(status=published)",
     "social.read"},
    {"social.views", "Social-Media-Aufrufe", "social", "sum(results.insights.views)",
     "social.analytics"},
    {"operations.open", "Offene Einsaetze", "operations", "count(status not closed/completed)",
     "operations.read"},
    {"projects.active", "Aktive Projekte", "impact_projects", "count(status=active)",
     "impact.read"},
    {"todos.open", "Offene Aufgaben", "todos", "count(status not done)", "workflows.read"},
}};

inline constexpr int kCatalogVersion = 1;
// Earlier reports kept for comparison, oldest dropped first.
inline constexpr std::size_t kMaxSnapshots = 120;

// The ten figures of a snapshot, by key in catalog order.
kit::Json compute_figures(const kit::Json& snapshot);

// SHA-256 hex of the snapshot as sorted one-line JSON text, non-ASCII kept.
std::string snapshot_fingerprint(const kit::Json& snapshot);

class AssociationAnalyticsService final {
 public:
  // Creates nothing before the first write.
  explicit AssociationAnalyticsService(std::filesystem::path root,
                                       const kit::Clock& clock = kit::system_clock(),
                                       kit::FileSystem& file_system = kit::real_file_system());

  AssociationAnalyticsService(const AssociationAnalyticsService&) = delete;
  AssociationAnalyticsService& operator=(const AssociationAnalyticsService&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }
  std::filesystem::path path() const { return root_ / "analytics.json"; }

  static kit::Json empty();

  // The figures that `capabilities` may see ("*" sees all), each with goal, previous value and
  // trend; remembers the figures when the data differ from the last report's.
  kit::Json report(const kit::Json& snapshot,
                   const std::set<std::string, std::less<>>& capabilities,
                   std::string_view period = "current");

  // Replaces the goal of a catalog figure. "Unbekannte Kennzahl." for any other key.
  kit::Json save_goal(std::string_view key, const kit::Json& value, std::string_view due_date,
                      std::string_view actor);

  // Writes exports/vorstandsbericht-<id>.csv and .json for a report as `report` returned it and
  // records the export; answers its manifest.
  kit::Json export_board_report(const kit::Json& report, std::string_view actor);

  // The export manifests, newest first.
  kit::Json list_reports();

 private:
  kit::Json load_locked() const;
  void save_locked(const kit::Json& document) const;

  std::filesystem::path root_;
  const kit::Clock& clock_;
  kit::FileSystem& file_system_;
  std::mutex mutex_;
};

}  // namespace kd::records::analytics
