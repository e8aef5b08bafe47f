/*
 * Builds three of the profile's sub-pages entirely in their constructors, as cards placed in
 * layouts. The member's values are read from the session once, while a page is built, so a later
 * change in the session does not reach the labels already shown. GeneralPage fills the content
 * area it inherits from its scroll page; the other two are plain widgets that lay out a column of
 * their own. No signal is connected here, so an edit in a property triggers nothing in this code.
 */
#include "studio/views/profile/info_pages.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/session/session_manager.hpp"
#include "studio/views/common/text.hpp"
#include "studio/views/profile/account_summary.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/properties/kd_property.hpp"

namespace kd::studio::views::profile {

namespace {

using widgets::containers::KDCard;
using widgets::properties::KDProperty;

// Wrapping is what lets a card with a long sentence become narrow: an unwrapped label asks for the
// width of its whole text.
QLabel* wrapped(const QString& text, QWidget* parent) {
  QLabel* label = common::plain_label(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

GeneralPage::GeneralPage(QWidget* parent) : KDScrollPage(parent) {
  // Without a signed-in member the page is still built: an empty object takes the member's place,
  // and each text_or below then meets a missing key.
  const kit::Json member = core::SessionManager::current_member().value_or(kit::Json::object());
  auto* row = new QWidget(content());
  auto* columns = new QHBoxLayout(row);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(20);

  personal_card_ = new KDCard(QStringLiteral("Persönliche Informationen"),
                              QStringLiteral("Diese Informationen gehören zu deinem KavoDrell "
                                             "Studio Konto."),
                              QStringLiteral("👤"), true, row);
  // Kept in a member because display_name() hands it out; the other properties are reachable only
  // through their card.
  display_name_ =
      new KDProperty(QStringLiteral("Anzeigename"), common::text_or(member, "display_name"), true,
                     false, personal_card_);
  personal_card_->add_widget(display_name_);
  personal_card_->add_widget(new KDProperty(QStringLiteral("Benutzername"),
                                            common::text_or(member, "username"), true, false,
                                            personal_card_));
  personal_card_->add_widget(new KDProperty(
      QStringLiteral("E-Mail"), common::text_or(member, "email"), true, false, personal_card_));

  extras_card_ = new KDCard(QStringLiteral("Persönliches"),
                            QStringLiteral("Individuelle Einstellungen für dein Profil."),
                            QStringLiteral("🌊"), true, row);
  extras_card_->add_widget(new KDProperty(
      QStringLiteral("Motto"), QStringLiteral("Kindness Carries Far"), true, false, extras_card_));
  extras_card_->add_widget(
      new KDProperty(QStringLiteral("Status"), QStringLiteral("Aktiv"), true, false, extras_card_));

  // On a narrow window the titles wrap instead of pushing the cards out of the page.
  // Both columns are equally high; the shorter card keeps its properties at the top.
  for (KDCard* card : {personal_card_, extras_card_}) {
    card->title_label()->setWordWrap(true);
    card->content_layout()->addStretch();
    // The equal stretch factors share the width evenly: a row 820 wide, less the spacing of 20,
    // gives each card 400, as long as neither needs more than that.
    columns->addWidget(card, 1);
  }
  add_widget(row);
  add_stretch();
}

AccountPage::AccountPage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);

  auto* account =
      new KDCard(QStringLiteral("Konto"), QStringLiteral("Verwaltung deines KavoDrell-Kontos."),
                 QStringLiteral("👤"), false, this);
  summary_ = new QLabel(account);
  // Set explicitly so that Qt does not guess the format from the text. Whatever account_summary
  // returns is read as markup, so a literal "<" has to arrive escaped.
  summary_->setTextFormat(Qt::RichText);
  summary_->setWordWrap(true);
  summary_->setText(account_summary(QStringLiteral("Benutzername: ")));
  account->add_widget(summary_);
  column->addWidget(account);

  auto* devices =
      new KDCard(QStringLiteral("Discord und Geräte"), QStringLiteral("Zentrale Kontosicherheit."),
                 QStringLiteral("🛡️"), false, this);
  devices->add_widget(wrapped(QStringLiteral("Discord-Verknüpfung, Rollenabgleich, lokale PIN und "
                                             "aktive Gerätesitzungen werden unter Einstellungen "
                                             "verwaltet."),
                              devices));
  column->addWidget(devices);
  // The stretch comes last and takes the spare height; without it the two cards would be pulled
  // apart or grow to fill the page.
  column->addStretch();
}

ActivityPage::ActivityPage(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  auto* activity = new KDCard(QStringLiteral("Aktivität"),
                              QStringLiteral("Übersicht deiner Studio-Aktivitäten."),
                              QStringLiteral("📈"), false, this);
  activity->add_widget(wrapped(QStringLiteral("Hier erscheinen später Login-Historie, Änderungen, "
                                              "Aktionen und weitere Aktivitätsprotokolle."),
                               activity));
  column->addWidget(activity);
  column->addStretch();
}

}  // namespace kd::studio::views::profile
