#pragma once

// The main window's left column: logo and name, the page buttons in collapsible sections that
// behave as an accordion, the motto, the current-user panel and the version line. Buttons whose
// capability the session lacks are hidden; navigation from elsewhere still reaches every page.

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/widgets/kd_sidebar/navigation_parts.hpp"

namespace kd::studio::widgets::user {
class KDUserPanel;
}

namespace kd::studio::widgets::navigation {

// One button row of the navigation table; an empty capability means none is needed.
struct NavigationRow {
  QString key;
  QString label;
  QString capability;
};

struct NavigationGroup {
  QString title;
  std::vector<NavigationRow> rows;
};

// The studio's navigation table as the sidebar shows it, in order; the developer group only
// while the developer switch is on.
std::vector<NavigationGroup> default_navigation_groups();

class KDSidebar final : public QWidget {
  Q_OBJECT
 public:
  KDSidebar();
  explicit KDSidebar(std::vector<NavigationGroup> table);

  // In table order; this order decides which page counts as the first visible one.
  const std::vector<std::pair<QString, KDSidebarButton*>>& buttons() const { return buttons_; }
  KDSidebarButton* button(const QString& module) const;
  const std::vector<KDNavigationSection*>& sections() const { return sections_; }
  KDNavigationSection* module_section(const QString& module) const;
  user::KDUserPanel* user_panel() const { return user_panel_; }
  // The highlighted page key, or empty when none is.
  QString active_module() const;

  void change_module(const QString& module);
  void set_active(const QString& module);
  void set_badge(const QString& module, std::optional<long long> value);
  // Nothing counts as an empty set.
  void apply_access(const std::optional<std::set<std::string, std::less<>>>& capabilities);
  void section_toggled(KDNavigationSection* section, bool expanded);

 Q_SIGNALS:
  void module_selected(const QString& module);

 private:
  std::vector<NavigationGroup> table_;
  std::vector<std::pair<QString, KDSidebarButton*>> buttons_;
  std::vector<KDNavigationSection*> sections_;
  std::map<QString, KDNavigationSection*> module_sections_;
  std::map<QString, QString> capabilities_;
  user::KDUserPanel* user_panel_ = nullptr;
};

}  // namespace kd::studio::widgets::navigation
