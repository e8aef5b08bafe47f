#include "bot/publish/preview.hpp"

#include "bot/publish/renderer.hpp"
#include "bot/ui/notifications.hpp"
#include "discord/message.hpp"

namespace kd::bot::publish {

void PanelPreview::show(discord::Interaction& interaction, const panels::Panel& panel) {
  ui::send_ephemeral(interaction, discord::MessagePayload::of(PanelRenderer::build_embed(panel),
                                                              PanelRenderer::build_view(panel)));
}

}  // namespace kd::bot::publish
