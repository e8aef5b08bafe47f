/*
 * Builds a fixed-width column of buttons from a table of keys and captions, and restyles them when
 * one is chosen. A click and a direct call both go through select_page, which sets the highlight,
 * records the key and then emits page_selected. The constructor already selects "general", before
 * an owner can be connected, so the owner has to read selected() once itself.
 */
#include "studio/views/profile/profile_navigation.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace kd::studio::views::profile {

namespace {

// The order is the one shown. The keys must match ProfileView::PAGE_KEYS, or a click would
// highlight an entry without changing the page.
constexpr std::pair<const char*, const char*> kEntries[] = {
    {"general", "👤 Allgemein"}, {"security", "🔒 Sicherheit"}, {"appearance", "🎨 Darstellung"},
    {"account", "🛡 Konto"},  {"activity", "📈 Aktivität"},
};

// The plain entries keep the theme's text colour, so they read on dark and light themes alike.
const QString kPlain = QStringLiteral(
    "QPushButton { background: transparent; border: none; border-radius: 10px;"
    " padding: 8px 14px; text-align: left; font-weight: 500; }"
    "QPushButton:hover { background-color: rgba(120, 140, 160, 0.22); }");
const QString kSelected = QStringLiteral(
    "QPushButton { background-color: #2196F3; color: white; border: none; border-radius: 10px;"
    " padding: 8px 14px; text-align: left; font-weight: bold; }");

}  // namespace

ProfileNavigation::ProfileNavigation(QWidget* parent) : QFrame(parent) {
  // The theme's card surface: a panel of its own on every theme.
  setObjectName(QStringLiteral("Card"));
  setFixedWidth(220);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 12, 10, 12);
  column->setSpacing(6);
  for (const auto& [key, text] : kEntries) {
    auto* entry = new QPushButton(QString::fromUtf8(text), this);
    entry->setMinimumHeight(42);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setStyleSheet(kPlain);
    // A string of its own for the lambda to copy, since the loop's variables are gone when the
    // click comes.
    const QString page = QString::fromLatin1(key);
    connect(entry, &QPushButton::clicked, this, [this, page] { select_page(page); });
    column->addWidget(entry);
    buttons_[page] = entry;
  }
  column->addStretch();
  select_page(QStringLiteral("general"));
}

void ProfileNavigation::select_page(const QString& key) {
  for (const auto& [page, entry] : buttons_) entry->setStyleSheet(page == key ? kSelected : kPlain);
  // An unknown key is still emitted but not recorded: after "general", selecting "x" leaves
  // selected() at "general".
  if (buttons_.count(key) != 0) selected_ = key;
  Q_EMIT page_selected(key);
}

QPushButton* ProfileNavigation::button(const QString& key) const {
  const auto found = buttons_.find(key);
  return found == buttons_.end() ? nullptr : found->second;
}

}  // namespace kd::studio::views::profile
