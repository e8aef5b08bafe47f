/*
 * Rebuilds a published panel and edits it into the message already recorded for it. The path runs
 * from the panel to its recorded ids, then to the channel and the message, and each step needs the
 * result of the one before. Lookup failures that are caught on this path end in a console line and
 * false, while rendering and the edit lie outside the try blocks, so their exceptions pass to the
 * caller.
 */
#include "bot/publish/updater.hpp"

#include <exception>
#include <optional>
#include <string>

#include "bot/bot.hpp"
#include "bot/panels/manager.hpp"
#include "bot/publish/renderer.hpp"
#include "discord/errors.hpp"
#include "discord/message.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::publish {

namespace {

std::string id_text(const std::optional<discord::Snowflake>& id) {
  // A missing id is printed as "None", so the console shows which of the two is absent before the
  // checks below give up.
  return id ? std::to_string(*id) : std::string("None");
}

std::string channel_text(const std::optional<discord::Channel>& channel) {
  return channel ? channel->name : std::string("None");
}

}  // namespace

bool PanelUpdater::update(discord::Client& client, std::string_view panel_id,
                          std::vector<LeftOutPicture>* left_out) {
  print_frame("PANEL UPDATER");

  const std::optional<panels::Panel> panel = panels::panel_manager().get_panel(panel_id);
  if (!panel) {
    print_line("❌ Panel nicht gefunden");
    return false;
  }
  print_line("Panel: " + panel->name);
  print_line("published_message = " + id_text(panel->published_message));
  print_line("published_channel = " + id_text(panel->published_channel));
  if (!panel->published_message) {
    print_line("❌ Keine Message-ID");
    return false;
  }
  if (!panel->published_channel) {
    print_line("❌ Keine Channel-ID");
    return false;
  }

  // The client's own lookup comes first; the fetch, which may fail with an exception, is needed
  // only when that finds nothing.
  std::optional<discord::Channel> channel = client.get_channel(*panel->published_channel);
  print_line("get_channel() -> " + channel_text(channel));
  if (!channel) {
    print_line("Channel nicht im Cache -> fetch_channel()");
    try {
      channel = client.fetch_channel(*panel->published_channel);
    } catch (const std::exception& error) {
      print_line("❌ fetch_channel fehlgeschlagen");
      print_line(discord::describe_failure(error));
      return false;
    }
    print_line("fetch_channel() -> " + channel_text(channel));
  }

  print_line("Lade Nachricht...");
  // Declared outside the try block because the edit further down takes its ids from the fetched
  // message.
  discord::Message message;
  try {
    message = client.fetch_message(channel->id, *panel->published_message);
  } catch (const std::exception& error) {
    print_line("❌ fetch_message fehlgeschlagen");
    print_line(discord::describe_failure(error));
    return false;
  }
  print_line("✓ Nachricht gefunden");

  const auto media = records::media::default_media_store();
  PanelMessage rendered = PanelRenderer::build_message(*panel, *media);
  discord::MessageEdit edit;
  // The list holds just the fresh embed. Moving it out leaves rendered.left_out intact for the
  // last step.
  edit.embeds = std::vector<discord::Embed>{std::move(rendered.embed)};
  edit.view = std::move(rendered.view);
  // The pictures of now replace those the message carried (none drops them).
  edit.files = std::move(rendered.files);
  print_line("✓ Renderer fertig");
  client.edit_message(message.channel_id, message.id, std::move(edit));
  print_line("✅ Nachricht aktualisiert");
  // Handed over only after the edit went through; on false or an exception the caller's list is
  // untouched.
  if (left_out != nullptr) *left_out = std::move(rendered.left_out);
  return true;
}

}  // namespace kd::bot::publish
