#include "bot/cogs/admin_page.hpp"

#include <string>

#include "bot/ui/notifications.hpp"
#include "kit/errors.hpp"

namespace kd::bot::cogs {

void AdminPage::on_error(discord::Interaction& interaction, const std::exception& error,
                         discord::Item& item) {
  ui::KavoDrellView::on_error(interaction, error, item);
  // Only our own errors carry a sentence meant for people; anything else stays in the report.
  const bool ours = dynamic_cast<const kit::ValueError*>(&error) != nullptr;
  try {
    ui::notify.error(interaction, ours ? std::string(error.what())
                                       : "Es ist ein unerwarteter Fehler aufgetreten.");
  } catch (const std::exception&) {
    // The interaction can no longer be answered; the report above is all that remains.
  }
}

}  // namespace kd::bot::cogs
