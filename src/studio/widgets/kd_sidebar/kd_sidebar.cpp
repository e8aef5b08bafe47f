/*
 * Turns a table of navigation groups into a column of buttons and tracks the highlighted button,
 * the open section and the buttons a session may see. The constructor builds a section per group
 * and a button per row and files them under the row key, which later calls look up. A click runs
 * change_module(), which highlights through set_active() and then emits module_selected(), while
 * direct calls of set_active() or apply_access() move the highlight without that signal. Expanding
 * a section reports to section_toggled(), which collapses the others.
 */
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "core/application/app_info.hpp"
#include "core/system/resources.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::widgets::navigation {

// Each row holds the key, the label and the capability. The key also names the button's icon and
// is the module name carried by module_selected(), so changing one affects lookups, badges and
// icons together. Group and row order is the order on screen.
std::vector<NavigationGroup> default_navigation_groups() {
  std::vector<NavigationGroup> groups = {
      {QStringLiteral("Übersicht"),
       {{"dashboard", "Dashboard", ""}, {"notifications", "Benachrichtigungen", "studio.use"}}},
      {QStringLiteral("Verein"),
       {{"members", "Mitglieder", "members.read"},
        {"campaigns", QStringLiteral("Tiere & Einsätze"), "animals.read"},
        {"workflows", "Vorgänge & To-dos", "workflows.read"},
        {"automation", "Workflow Automation", "automation.read"},
        {"documents", "Dokumente", "documents.read"},
        {"finance", "Finanzen", "finance.read"},
        {"analytics", "Analytics & Berichte", "analytics.read"}}},
      {QStringLiteral("Kommunikation"),
       {{"chat", "Studio Chat", "chat.read"},
        {"discord", "Discord", "discord.read"},
        {"drellfeed", "Social Media", "social.read"},
        {"portal", "Mein Portal", "portal.use"},
        {"mobile", "KavoDrell Mobil", "mobile.use"},
        {"communications", "Kommunikationscenter", "communications.read"}}},
      {QStringLiteral("Wissen & Medien"),
       {{"media", "Media Library", "social.edit"},
        {"media_factory", "Media Factory", "media_factory.read"},
        {"encyclopedia", "Encyclopedia", "encyclopedia.read"},
        {"sources", "Quellen", "encyclopedia.edit"}}},
      {QStringLiteral("Administration"),
       {{"roles", "Rollen", "members.manage"},
        {"permissions", "Berechtigungen", "members.manage"},
        {"logs", QStringLiteral("Aktivitätsprotokoll"), "audit.read"},
        {"settings", "Einstellungen", ""},
        {"orvane", "Orvane Integration", "orvane.read"},
        {"integrations", "API & Integrationen", "integrations.read"},
        {"security_center", "Datenschutz & Sicherheit", "security.read"},
        {"reliability", "Betrieb & Zuverlaessigkeit", "reliability.read"},
        {"release_center", "Release & Administration", "release.read"}}},
  };
  if (core::Developer::ENABLED) {
    groups.push_back(
        {QStringLiteral("Entwicklung"), {{"developer", "Developer", "developer.use"}}});
  }
  return groups;
}

KDSidebar::KDSidebar() : KDSidebar(default_navigation_groups()) {}

KDSidebar::KDSidebar(std::vector<NavigationGroup> table) : table_(std::move(table)) {
  setObjectName(QStringLiteral("PremiumSidebar"));
  setFixedWidth(270);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#PremiumSidebar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #06172a, "
      "stop:0.65 #071c32, stop:1 #031226); border-right: 1px solid #173954; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 12);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  auto* logo = new QLabel(this);
  const QPixmap logo_pixmap(QString::fromStdString(core::KDResources::studio_logo().string()));
  if (!logo_pixmap.isNull()) {
    logo->setPixmap(logo_pixmap.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  header->addWidget(logo);
  auto* title = new QLabel(this);
  title->setTextFormat(Qt::RichText);
  title->setText(
      QStringLiteral("<div style='font-size:24px; font-weight:800; color:#f2f8ff;'>KavoDrell</div>"
                     "<div style='font-size:14px; color:#39c7f2;'>Tierschutz n.e.V</div>"));
  header->addWidget(title);
  header->addStretch();
  column->addLayout(header);

  auto* rule = new QFrame(this);
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: #1c405d; border: none;"));
  column->addWidget(rule);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so with the horizontal bar off the buttons must fit
  // it; they do by shortening their labels.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* sections_column = new QVBoxLayout(content);
  sections_column->setContentsMargins(0, 6, 0, 6);
  sections_column->setSpacing(5);
  // Only the first section starts open, which already satisfies the accordion before any signal is
  // connected.
  bool first = true;
  // Iterates the member, because the parameter was moved from in the initialiser list.
  for (const NavigationGroup& group : table_) {
    auto* section = new KDNavigationSection(group.title, first, content);
    first = false;
    for (const NavigationRow& row : group.rows) {
      auto* button = new KDSidebarButton(row.key, row.label, row.key, section);
      section->add_button(button);
      // The vector keeps table order, which the maps sorted by key would lose; apply_access()
      // relies on it to find the first visible page.
      buttons_.emplace_back(row.key, button);
      module_sections_[row.key] = section;
      capabilities_[row.key] = row.capability;
      connect(button, &KDSidebarButton::clicked_module, this, &KDSidebar::change_module);
    }
    connect(section, &KDNavigationSection::toggled, this, &KDSidebar::section_toggled);
    sections_column->addWidget(section);
    sections_.push_back(section);
  }
  sections_column->addStretch();
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  auto* motto =
      new QLabel(QStringLiteral("„Gemeinsam für Tiere.\nFür den Planeten. Für morgen.“"), this);
  motto->setAlignment(Qt::AlignCenter);
  motto->setStyleSheet(QStringLiteral(
      "color: #20c8f3; font-style: italic; font-size: 12px; padding: 10px 2px 10px 2px;"));
  column->addWidget(motto);

  user_panel_ = new user::KDUserPanel();
  user_panel_->setParent(this);
  column->addWidget(user_panel_);

  // The length is passed along, so the version text needs no terminating null.
  auto* footer =
      new QLabel(QStringLiteral("KavoDrell Studio · ") +
                     QString::fromUtf8(core::AppInfo::VERSION.data(),
                                       static_cast<qsizetype>(core::AppInfo::VERSION.size())),
                 this);
  footer->setAlignment(Qt::AlignCenter);
  footer->setStyleSheet(QStringLiteral("color: #607b92; font-size: 10px; padding-top: 5px;"));
  column->addWidget(footer);

  // Comes last because it searches the sections and buttons filled above. It emits no
  // module_selected(), and with a table lacking this key no button is highlighted.
  set_active(QStringLiteral("dashboard"));
}

KDSidebarButton* KDSidebar::button(const QString& module) const {
  for (const auto& [key, button] : buttons_) {
    if (key == module) return button;
  }
  return nullptr;
}

KDNavigationSection* KDSidebar::module_section(const QString& module) const {
  const auto it = module_sections_.find(module);
  return it == module_sections_.end() ? nullptr : it->second;
}

QString KDSidebar::active_module() const {
  for (const auto& [key, button] : buttons_) {
    if (button->active()) return key;
  }
  return {};
}

// The highlight moves before the signal goes out, so a receiver that asks active_module() already
// gets the new page.
void KDSidebar::change_module(const QString& module) {
  set_active(module);
  Q_EMIT module_selected(module);
}

// Opens the module's section and highlights its button alone. An unknown key leaves the sections
// as they are but clears each highlight, after which active_module() is empty.
void KDSidebar::set_active(const QString& module) {
  if (KDNavigationSection* section = module_section(module)) {
    // Expanding runs the accordion through section_toggled; an open section is closed by hand.
    section->expand();
    for (KDNavigationSection* other : sections_) {
      if (other != section) other->collapse();
    }
  }
  for (const auto& [key, button] : buttons_) button->set_active(key == module);
}

void KDSidebar::set_badge(const QString& module, std::optional<long long> value) {
  if (KDSidebarButton* target = button(module)) target->set_badge(value);
}

// A button shows when the set holds "*", when its row needs no capability or when the set holds
// that capability. With {"finance.read"} and the default table, Dashboard, Finanzen and
// Einstellungen stay, so three sections remain and Dashboard becomes active. The highlight goes to
// the first visible button even if the earlier page is still allowed.
void KDSidebar::apply_access(
    const std::optional<std::set<std::string, std::less<>>>& capabilities) {
  const std::set<std::string, std::less<>> keys =
      capabilities.value_or(std::set<std::string, std::less<>>{});
  const bool everything = keys.count("*") > 0;
  QString first_visible;
  std::set<KDNavigationSection*> visible_sections;
  for (const auto& [key, button] : buttons_) {
    const auto required = capabilities_.find(key);
    const QString capability = required == capabilities_.end() ? QString() : required->second;
    // Kept as a flag, since isVisible() is also false for an allowed button inside a collapsed
    // section.
    const bool visible =
        everything || capability.isEmpty() || keys.count(capability.toStdString()) > 0;
    button->setVisible(visible);
    if (!visible) continue;
    visible_sections.insert(module_section(key));
    if (first_visible.isEmpty()) first_visible = key;
  }
  for (KDNavigationSection* section : sections_) {
    section->setVisible(visible_sections.count(section) > 0);
  }
  // The fallback matters only for a table in which each row needs a capability the session lacks.
  set_active(first_visible.isEmpty() ? QStringLiteral("dashboard") : first_visible);
}

void KDSidebar::section_toggled(KDNavigationSection* section, bool expanded) {
  // collapse() below emits toggled() too and lands here again with false; returning at once ends
  // that round trip.
  if (!expanded) return;
  for (KDNavigationSection* other : sections_) {
    if (other != section) other->collapse();
  }
}

}  // namespace kd::studio::widgets::navigation
