/*
 * Renders the panel with the same builder that publishing uses and sends it to the person asking.
 */
#include "bot/publish/preview.hpp"

#include <optional>
#include <string>

#include "bot/publish/renderer.hpp"
#include "bot/ui/notifications.hpp"
#include "bot/ui/views.hpp"
#include "discord/message.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::publish {

void PanelPreview::show(discord::Interaction& interaction, const panels::Panel& panel) {
  const auto media = records::media::default_media_store();
  // Rendering comes first, so a panel with too many active buttons throws before the interaction
  // gets its answer from here.
  const PanelMessage rendered = PanelRenderer::build_message(panel, *media, ui::kPageTimeout);
  ui::send_ephemeral(interaction, rendered.payload(true));
  if (const std::optional<std::string> notice = left_out_notice(rendered.left_out)) {
    ui::notify.warning(interaction, *notice);
  }
}

}  // namespace kd::bot::publish
