/*
 * Translates a panel into the parts of a Discord message. build_message joins the work: build_view
 * makes the buttons, build_embed the text and web pictures, and apply_embed_media then resolves
 * stored pictures into files. PanelMessage carries the results until payload packs them for
 * sending, and left_out_notice words the pictures that could not be shown.
 */
#include "bot/publish/renderer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bot/interactions/role_panel.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"

namespace kd::bot::publish {

discord::ButtonStyle button_style(std::string_view style) {
  if (style == "secondary") return discord::ButtonStyle::secondary;
  if (style == "success") return discord::ButtonStyle::success;
  if (style == "danger") return discord::ButtonStyle::danger;
  return discord::ButtonStyle::primary;
}

PanelRoleButton::PanelRoleButton(const panels::PanelButton& button)
    : discord::Button(button.label,
                      std::string(interactions::RolePanelInteraction::PREFIX) + button.id,
                      button_style(button.style)) {
  // An empty emoji text is treated like a missing one, so the button's emoji stays unset.
  if (button.emoji && !button.emoji->empty()) emoji = *button.emoji;
}

namespace {

bool is_web_address(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string_view text = kit::strip(*value);
  return text.starts_with("https://") || text.starts_with("http://");
}

}  // namespace

discord::MessagePayload PanelMessage::payload(bool ephemeral) const {
  discord::MessagePayload out = discord::MessagePayload::of(embed, view, ephemeral);
  // The files are copied, so the PanelMessage stays complete and can be used again after this
  // call.
  out.files = files;
  return out;
}

discord::Embed PanelRenderer::build_embed(const panels::Panel& panel) {
  discord::Embed embed;
  embed.title = panel.name;
  embed.description = panel.description;
  embed.color = panel.color;
  if (is_web_address(panel.thumbnail))
    embed.set_thumbnail(std::string(kit::strip(*panel.thumbnail)));
  if (is_web_address(panel.image)) embed.set_image(std::string(kit::strip(*panel.image)));
  if (!panel.footer.empty()) embed.set_footer(panel.footer);
  return embed;
}

PanelMessage PanelRenderer::build_message(const panels::Panel& panel,
                                          records::media::MediaStore& media,
                                          std::optional<std::chrono::milliseconds> timeout) {
  PanelMessage message;
  // Built first, so too many buttons fail before any stored picture is looked up or read.
  message.view = build_view(panel, timeout);
  message.embed = build_embed(panel);
  // Takes the panel's raw references, not what the embed holds, since build_embed skips those that
  // are no web address.
  EmbedMedia pictures = apply_embed_media(message.embed, panel.image, panel.thumbnail, media);
  message.files = std::move(pictures.files);
  message.left_out = std::move(pictures.left_out);
  return message;
}

std::optional<std::string> left_out_notice(const std::vector<LeftOutPicture>& left_out) {
  if (left_out.empty()) return std::nullopt;
  std::string text;
  for (const LeftOutPicture& picture : left_out) {
    if (!text.empty()) text += "\n";
    // A reference is short; a stray long text is cut so the notice stays within Discord's limits.
    std::string reference = picture.reference;
    // Counted in code points, so no character is split: 200 stay whole, while 201 become 199 plus
    // the ellipsis, again 200.
    if (kit::code_point_length(reference) > 200) {
      reference = std::string(kit::truncate_code_points(reference, 199)) + "…";
    }
    text += (picture.kind == "image" ? "Das Bild „" : "Das Vorschaubild „") + reference +
            "“ wurde nicht gefunden und fehlt im Panel.";
  }
  return text;
}

std::shared_ptr<discord::View> PanelRenderer::build_view(
    const panels::Panel& panel, std::optional<std::chrono::milliseconds> timeout) {
  // The pointers lead into panel.buttons, so the panel must stay unchanged until the view is
  // filled.
  std::vector<const panels::PanelButton*> shown;
  for (const panels::PanelButton& button : panel.buttons) {
    if (button.enabled) shown.push_back(&button);
  }
  // Disabled buttons are already gone here: 30 buttons with 6 disabled count as 24 and pass.
  if (shown.size() > discord::limits::kViewItems) {
    throw kit::ValueError("Das Panel „" + panel.name + "“ hat " + std::to_string(shown.size()) +
                          " aktive Buttons; eine Nachricht fasst höchstens 25.");
  }
  // Stability keeps ties in list order: A with order 2, B with 1 and C with 1 come out as B, C, A.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->order < b->order; });
  auto view = std::make_shared<discord::View>(timeout);
  for (const panels::PanelButton* button : shown) {
    view->add_item(std::make_shared<PanelRoleButton>(*button));
  }
  return view;
}

}  // namespace kd::bot::publish
