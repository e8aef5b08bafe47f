#pragma once

// The studio's navigation table: which pages exist, in which sidebar section they sit, their
// button labels and the capability that shows a button.

#include <QString>
#include <QStringList>

#include <vector>

#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"

namespace kd::studio::views::main_window {

struct NavigationEntry {
  QString key;
  // Empty for pages without a button.
  QString section;
  QString label;
  // Empty when the button needs no capability.
  QString capability;
};

// Button rows in sidebar order (the developer row only while the developer switch is on),
// then the pages without a button.
const std::vector<NavigationEntry>& NAVIGATION_TABLE();

// The order in which pages are built and stacked.
const QStringList& PAGE_ORDER();

// The sidebar's sections for the pages that exist; a key without a page gets no button and a
// section without a button is left out.
std::vector<widgets::navigation::NavigationGroup> navigation_groups(const QStringList& keys);

// "media_factory" -> "Media_Factory": the first letter of every run of letters upper case.
QString title_case(const QString& key);

}  // namespace kd::studio::views::main_window
