/*
 * Runs a ticket from the panel press to the deleted channel: each button callback checks the
 * press, changes the record or the channel and answers the member. Nothing is kept in the views;
 * configuration and records come from ticket_config_store() and ticket_database(), and a ticket is
 * found again by the id of the channel it was pressed in. create_ticket makes the channel and its
 * information message first, because the record holds the ids of both. update_ticket_embed draws
 * from the stored record, so a change must be written before it is called. close_ticket deletes
 * the record and channel last, after everything that still reads them.
 */
#include "bot/cogs/tickets.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "bot/cogs/embeds.hpp"
#include "bot/cogs/transcript.hpp"
#include "bot/remote/discord_media.hpp"
#include "bot/tickets/config_store.hpp"
#include "bot/tickets/panel.hpp"
#include "bot/ui/buttons.hpp"
#include "discord/errors.hpp"
#include "kit/errors.hpp"
#include "kit/text.hpp"
#include "records/common/values.hpp"
#include "records/media/media_store.hpp"

namespace kd::bot::cogs {

namespace {

using records::common::text_of;
using tickets::ticket_config_store;
using tickets::TicketConfiguration;

constexpr std::string_view kNotConfigured =
    "❌ Das Ticketsystem ist noch nicht vollständig konfiguriert.";
constexpr std::string_view kAlreadyOpen = "❌ Du besitzt bereits ein offenes Ticket.";
constexpr std::string_view kNoRecord = "❌ Ticketdaten konnten nicht gefunden werden.";

// One mask for the creator and the moderator role; create_ticket grants it to both, so the two
// sides always have the same rights in the channel.
constexpr std::uint64_t kTicketAccess = discord::Permissions::kViewChannel |
                                        discord::Permissions::kSendMessages |
                                        discord::Permissions::kReadMessageHistory;

// A configured id as Discord's; a negative one (only the environment can give it) names nothing.
discord::Snowflake as_snowflake(std::int64_t id) {
  // Zero and negative ids both become 0, the one value is_moderator and get_archive_channel test
  // for; 42 stays 42.
  return id > 0 ? static_cast<discord::Snowflake>(id) : 0;
}

// A stored member id, as the bot writes it or another writer left it; none when it names no id.
std::optional<discord::Snowflake> stored_id(const kit::Json& value) {
  // A null ends here, before whole_number is asked to convert it.
  if (value.is_null()) return std::nullopt;
  // Only kit::ValueError counts as "no id"; another exception type passes on to the caller. A
  // value that converts to 0 or less falls through to the same empty result.
  try {
    const std::int64_t id = records::common::whole_number(value);
    if (id > 0) return static_cast<discord::Snowflake>(id);
  } catch (const kit::ValueError&) {
  }
  return std::nullopt;
}

// Asks public_claimed_by instead of testing the stored value for null, since another writer's
// empty value is not null and still means unclaimed.
bool is_claimed(const kit::Json& stored) { return !tickets::public_claimed_by(stored).is_null(); }

// Returns a reference into the record, or to the static kAbsent when the key is missing, so a
// missing field needs no test of its own. The result is valid only while the record lives; callers
// keep the record in a local for that reason.
const kit::Json& field_of(const kit::Json& record, const char* key) {
  static const kit::Json kAbsent;
  auto it = record.find(key);
  return it == record.end() ? kAbsent : *it;
}

// The redraw of the embed and the closing both read the type through here, so a record without a
// type text gets the same default in each.
std::string ticket_type_of(const kit::Json& record) {
  const std::string type = text_of(field_of(record, "type"));
  return type.empty() ? std::string(tickets::DEFAULT_TICKET_TYPE) : type;
}

// Gives the display form with its emoji, not the stored name: "In Bearbeitung" in the record comes
// back as "🟡 In Bearbeitung".
std::string status_of(const kit::Json& record) {
  return status_display(text_of(field_of(record, "status")));
}

// Uses up the interaction's one initial response, so the caller must not have answered or deferred
// before and has to return afterwards. close_ticket sends follow-ups instead once it has deferred.
void answer_ephemeral(discord::Interaction& interaction, std::string_view text) {
  discord::MessagePayload payload{std::string(text)};
  payload.ephemeral = true;
  interaction.response().send_message(std::move(payload));
}

// Whether the member pressing passes; refuses with `refusal` otherwise.
bool moderator_or_refuse(discord::Interaction& interaction, std::string_view refusal) {
  // A press outside a guild or without member data is refused as well. After a true result the
  // guild is therefore known to be present, which is why claim_ticket and close_ticket dereference
  // it without a test.
  const std::optional<discord::Guild> guild = interaction.guild();
  if (guild && interaction.member && is_moderator(*guild, *interaction.member)) return true;
  answer_ephemeral(interaction, refusal);
  return false;
}

// A missing channel id becomes 0, so callers go through the ordinary record lookup instead of
// handling the case themselves.
discord::Snowflake channel_of(const discord::Interaction& interaction) {
  return interaction.channel_id.value_or(0);
}

// The name "Max Muster" gives "ticket-max-muster". Two members may end up with equal channel
// names; that does no harm, because tickets are told apart by channel id.
std::string channel_name_for(const discord::User& user) {
  std::string name = kit::unicode_lower(user.name);
  std::replace(name.begin(), name.end(), ' ', '-');
  return "ticket-" + name;
}

// The refusals come before the first change, so a refused press creates neither channel nor
// record.
void create_ticket(discord::Interaction& interaction, std::string_view ticket_type) {
  discord::Client& client = *interaction.client();
  const TicketConfiguration config = ticket_config_store().get();
  const std::optional<discord::Guild> guild = interaction.guild();
  const discord::Channel* category =
      guild ? guild->get_channel(as_snowflake(config.ticket_category_id)) : nullptr;
  const discord::Role* moderators =
      guild ? guild->get_role(as_snowflake(config.moderator_role_id)) : nullptr;
  // An unset id and one that no longer exists in the guild end here alike. Both pointers are null
  // without a guild, so past this point the guild is known to be present.
  if (category == nullptr || moderators == nullptr) {
    answer_ephemeral(interaction, kNotConfigured);
    return;
  }
  const discord::User& user = interaction.user;

  // One ticket per member, counted among the channels that are in the category now.
  std::vector<tickets::ChannelKey> in_category;
  for (const auto& channel : guild->channels) {
    if (channel.category_id == category->id) in_category.emplace_back(channel.id);
  }
  // A channel without a record yields an empty entry and is skipped. With channels 11 and 12 in
  // the category and only 12 recorded, for creator 7, member 7 is refused and member 8 goes on. A
  // creator value that names no id compares unequal to every user and blocks nobody.
  for (const auto& record : ticket_database().get_tickets(in_category)) {
    if (record && stored_id(field_of(*record, "creator")) == user.id) {
      answer_ephemeral(interaction, kAlreadyOpen);
      return;
    }
  }

  discord::ChannelCreate spec;
  spec.name = channel_name_for(user);
  spec.type = discord::ChannelType::text;
  spec.category_id = category->id;
  using Target = discord::PermissionOverwrite::Target;
  // Discord's @everyone role has the guild's own id, so the first entry hides the channel from
  // everybody. The allowances for the creator and the moderator role outweigh that denial; without
  // it the channel would be as visible as the guild's defaults make it.
  spec.overwrites = {
      {guild->id, Target::role, {}, {discord::Permissions::kViewChannel}},
      {user.id, Target::member, {kTicketAccess}, {}},
      {moderators->id, Target::role, {kTicketAccess}, {}},
  };
  const discord::Channel channel = client.create_channel(guild->id, spec);

  // The mentions stand in the message text and not in the embed, because Discord notifies nobody
  // for a mention inside an embed.
  discord::MessagePayload greeting(user.mention() + " <@&" +
                                   std::to_string(config.moderator_role_id) + ">");
  greeting.embeds.push_back(EmbedBuilder::ticket_created(ticket_type));
  client.send_message(channel.id, std::move(greeting));
  // Sent as a message of its own, since its id goes into the record: update_ticket_embed later
  // edits exactly this message.
  const discord::Message information = client.send_message(
      channel.id, discord::MessagePayload::of(EmbedBuilder::ticket_information(ticket_type),
                                              std::make_shared<TicketActionsView>()));

  const std::string display_name =
      interaction.member ? interaction.member->display_name() : user.display_name();
  // The channel id is the key under which the other callbacks find the record. The name is taken
  // from the created channel and not from the spec, as Discord may normalise what was asked for.
  ticket_database().create_ticket(channel.id, static_cast<std::int64_t>(user.id), ticket_type,
                                  static_cast<std::int64_t>(information.id),
                                  {.guild_id = static_cast<std::int64_t>(guild->id),
                                   .channel_name = channel.name,
                                   .creator_name = display_name});

  // The log is optional: with no log channel configured, or one the guild does not have, the
  // ticket is still created.
  if (guild->get_channel(as_snowflake(config.ticket_log_channel_id)) != nullptr) {
    client.send_message(
        as_snowflake(config.ticket_log_channel_id),
        discord::MessagePayload::of(EmbedBuilder::log_created(user, ticket_type, channel)));
  }
  // Answered last, so the member reads of success only after the record has been written.
  answer_ephemeral(interaction, "✅ Dein Ticket wurde erstellt: " + channel.mention());
}

void claim_ticket(discord::Interaction& interaction) {
  if (!moderator_or_refuse(interaction, "❌ Nur Moderatoren dürfen Tickets übernehmen.")) return;
  discord::Client& client = *interaction.client();
  const discord::Guild guild = *interaction.guild();
  const discord::Snowflake channel_id = channel_of(interaction);
  const std::optional<kit::Json> record = ticket_database().get_ticket(channel_id);
  if (!record) {
    answer_ephemeral(interaction, kNoRecord);
    return;
  }
  // A claim is final. What the studio lists as unclaimed (an empty value of another writer) is
  // open to a claim here too.
  if (const kit::Json& claimed = field_of(*record, "claimed_by"); is_claimed(claimed)) {
    // is_claimed can hold for a value that stored_id cannot read, and a claimer may have left the
    // guild. In both cases the refusal stands but names nobody.
    const std::optional<discord::Snowflake> claimer = stored_id(claimed);
    const discord::Member* member = claimer ? guild.get_member(*claimer) : nullptr;
    answer_ephemeral(interaction, member
                                      ? "❌ Dieses Ticket wurde bereits von " +
                                            member->user.mention() + " übernommen."
                                      : std::string("❌ Dieses Ticket wurde bereits übernommen."));
    return;
  }
  // Must precede the redraw: update_ticket_embed reads the record anew and takes the claimer from
  // it, so in the other order the embed would still show NO_HANDLER.
  ticket_database().update_ticket(channel_id, {{"claimed_by", interaction.user.id}});
  update_ticket_embed(client, guild, channel_id);

  // A changed copy, so the registered view keeps its claim button for the other tickets.
  auto claimed_view = std::make_shared<TicketActionsView>();
  claimed_view->mark_claimed();
  // This edit sets only the view, while update_ticket_embed sets only the embeds, so each leaves
  // the other's part of the message alone.
  if (interaction.message) {
    discord::MessageEdit edit;
    edit.view = std::shared_ptr<discord::View>(claimed_view);
    client.edit_message(channel_id, interaction.message->id, std::move(edit));
  }
  // Not marked ephemeral, unlike the refusals, so the creator also sees who took the ticket.
  interaction.response().send_message(
      discord::MessagePayload::of(EmbedBuilder::ticket_claimed(interaction.user)));
}

// Changes nothing itself; the record is written by choose_status once an option is picked. The
// select is sent ephemerally, so it appears only to the moderator who passed the test.
void offer_status(discord::Interaction& interaction) {
  if (!moderator_or_refuse(interaction, "❌ Nur Moderatoren dürfen den Status ändern.")) return;
  discord::MessagePayload payload(std::string("Wähle den neuen Ticketstatus:"));
  payload.view = std::make_shared<StatusView>();
  payload.ephemeral = true;
  interaction.response().send_message(std::move(payload));
}

// The transcript needs the channel's history, so it is built and posted before anything is
// deleted. An exception from building or sending leaves the function early, with record and
// channel still in place, and the ticket can be closed again.
void close_ticket(discord::Interaction& interaction) {
  if (!moderator_or_refuse(interaction, "❌ Nur Moderatoren dürfen Tickets schließen.")) return;
  discord::Client& client = *interaction.client();
  const discord::Guild guild = *interaction.guild();
  const discord::Snowflake channel_id = channel_of(interaction);
  // Discord expects a first response within three seconds, and reading a long history can take
  // more. From here on the initial response is used up, so answers go through follow_up.
  interaction.response().defer(true);
  auto follow_up = [&](discord::MessagePayload payload) {
    payload.ephemeral = true;
    interaction.followup(std::move(payload));
  };
  const std::optional<kit::Json> record = ticket_database().get_ticket(channel_id);
  if (!record) {
    follow_up(discord::MessagePayload(std::string(kNoRecord)));
    return;
  }
  discord::Embed notice;
  notice.title = "🔒 Ticket wird geschlossen";
  notice.description = "Das Ticket wird vorbereitet...";
  notice.color = 0xE74C3C;
  follow_up(discord::MessagePayload::of(std::move(notice)));

  // A channel the caches missed is asked for; one that is gone ends the flow here.
  const std::optional<discord::Channel> cached = client.get_channel(channel_id);
  const discord::Channel channel = cached ? *cached : client.fetch_channel(channel_id);
  discord::File transcript = build_transcript(client, channel);

  const std::string ticket_type = ticket_type_of(*record);
  const std::string status = status_of(*record);
  const kit::Json& creator = field_of(*record, "creator");
  const std::string creator_mention = "<@" + text_of(creator) + ">";
  // Without an archive channel for this type the transcript is posted nowhere, and the closing
  // goes on.
  if (const auto archive = get_archive_channel(guild, ticket_type)) {
    discord::Embed embed;
    embed.title = "📁 Archiviertes Ticket";
    embed.color = 0x2ECC71;
    embed.add_field("Ersteller", creator_mention, false);
    embed.add_field("Kategorie", ticket_type, false);
    embed.add_field("Status", status, false);
    if (const kit::Json& claimed = field_of(*record, "claimed_by"); is_claimed(claimed)) {
      embed.add_field("Bearbeiter", "<@" + text_of(claimed) + ">", false);
    }
    discord::MessagePayload post = discord::MessagePayload::of(std::move(embed));
    post.files.push_back(std::move(transcript));
    client.send_message(archive->id, std::move(post));
  }
  // Read again: the configuration may have changed while the transcript was built.
  const TicketConfiguration config = ticket_config_store().get();
  const discord::Snowflake log_channel = as_snowflake(config.ticket_log_channel_id);
  if (guild.get_channel(log_channel) != nullptr) {
    // The log entry takes a number, so a creator value that names no id becomes 0 here, while the
    // archive's mention above uses the stored text as it is.
    const std::int64_t creator_id = static_cast<std::int64_t>(stored_id(creator).value_or(0));
    client.send_message(log_channel, discord::MessagePayload::of(EmbedBuilder::log_closed(
                                         interaction.user, creator_id, ticket_type, status)));
  }
  // create_ticket looks up records only for channels that exist in the category, so once the
  // channel is deleted a leftover record is no longer asked for.
  try {
    ticket_database().delete_ticket(channel_id);
  } catch (const std::exception&) {
    // The channel goes all the same; a record left behind no longer blocks its creator.
  }
  client.delete_channel(channel_id, "Geschlossen von " + interaction.user.name);
}

// Stores the choice, redraws the embed from the record and then confirms. The record is looked up
// first because a ticket may have been closed while the select was still open.
void choose_status(discord::Interaction& interaction, const std::string& status) {
  const discord::Snowflake channel_id = channel_of(interaction);
  if (!ticket_database().get_ticket(channel_id)) {
    answer_ephemeral(interaction, kNoRecord);
    return;
  }
  // The plain name is stored, and the emoji is added only when reading, through status_display.
  ticket_database().update_ticket(channel_id, {{"status", status}});
  if (const std::optional<discord::Guild> guild = interaction.guild()) {
    update_ticket_embed(*interaction.client(), *guild, channel_id);
  }
  interaction.response().send_message(discord::MessagePayload::of(
      EmbedBuilder::status_changed(status_display(status)), nullptr, true));
}

}  // namespace

std::string status_display(std::string_view status) {
  if (status.empty()) status = tickets::STATUS_OPEN;
  // The comparison is exact: "Offen" becomes "🟢 Offen", while "offen" matches no entry and is
  // returned unchanged.
  for (const auto& icon : STATUS_ICONS) {
    if (icon.status == status) return std::string(icon.display);
  }
  return std::string(status);
}

// Built at the first call and kept until the program ends; C++ guarantees a single construction
// even when threads arrive together.
DatabaseManager& ticket_database() {
  static DatabaseManager database;
  return database;
}

// Administrators pass before the configuration is read, so they can work with tickets even when no
// moderator role is set. The test for 0 keeps an unset role from being compared with the member's
// roles.
bool is_moderator(const discord::Guild& guild, const discord::Member& member) {
  if (guild.permissions_of(member).has(discord::Permissions::kAdministrator)) return true;
  const discord::Snowflake role_id = as_snowflake(ticket_config_store().get().moderator_role_id);
  return role_id != 0 && member.has_role(role_id);
}

// An unset id and a channel the guild does not have both give an empty result. The channel is
// returned as a copy, so the caller does not depend on the guild object.
std::optional<discord::Channel> get_archive_channel(const discord::Guild& guild,
                                                    std::string_view ticket_type) {
  const discord::Snowflake id =
      as_snowflake(ticket_config_store().get().archive_channel_id(ticket_type));
  if (id == 0) return std::nullopt;
  const discord::Channel* channel = guild.get_channel(id);
  if (channel == nullptr) return std::nullopt;
  return *channel;
}

void update_ticket_embed(discord::Client& client, const discord::Guild& guild,
                         discord::Snowflake channel_id) {
  const std::optional<kit::Json> record = ticket_database().get_ticket(channel_id);
  if (!record) return;
  const std::optional<discord::Snowflake> info = stored_id(field_of(*record, "info_message"));
  if (!info) return;
  // The fetched message is not used; the call only finds out whether it still exists. A deleted
  // message ends the redraw quietly, while a NotFound with another code, such as for a missing
  // channel, is thrown on.
  try {
    client.fetch_message(channel_id, *info);
  } catch (const discord::NotFound& error) {
    if (error.code() == discord::codes::kUnknownMessage) return;
    throw;
  }
  // A claimer who is no member of the guild (or a value of another writer) shows as nobody.
  std::string handler(NO_HANDLER);
  if (const auto claimer = stored_id(field_of(*record, "claimed_by"))) {
    if (const discord::Member* member = guild.get_member(*claimer))
      handler = member->user.mention();
  }
  discord::MessageEdit edit;
  edit.embeds = std::vector<discord::Embed>{
      EmbedBuilder::ticket_information(ticket_type_of(*record), status_of(*record), handler)};
  client.edit_message(channel_id, *info, std::move(edit));
}

// No timeout is set, and the custom ids come from the fixed table. Discord sends back the id
// stored in the posted button, so changing one cuts off panels that are already published.
TicketView::TicketView() : discord::View(std::nullopt) {
  for (const auto& button : TICKET_TYPES) {
    // Copied into a string that the callback captures by value, because the callback runs long
    // after this loop has ended.
    const std::string ticket_type(button.ticket_type);
    add_item(ui::KavoButton::make({.label = std::string(button.label),
                                   .style = button.style,
                                   .custom_id = std::string(button.custom_id),
                                   .callback = [ticket_type](discord::Interaction& interaction) {
                                     create_ticket(interaction, ticket_type);
                                   }}));
  }
}

// The callbacks are plain functions without captured state and find their ticket by channel, so
// one instance can serve all tickets.
TicketActionsView::TicketActionsView() : discord::View(std::nullopt) {
  add_item(ui::KavoButton::make({.label = "Übernehmen",
                                 .emoji = "🖐",
                                 .style = discord::ButtonStyle::success,
                                 .custom_id = std::string(CLAIM_ID),
                                 .callback = &claim_ticket}));
  add_item(ui::KavoButton::make({.label = "Status",
                                 .emoji = "🔄",
                                 .style = discord::ButtonStyle::primary,
                                 .custom_id = std::string(STATUS_ID),
                                 .callback = &offer_status}));
  add_item(ui::KavoButton::make({.label = "Schließen",
                                 .emoji = "🔒",
                                 .style = discord::ButtonStyle::danger,
                                 .custom_id = std::string(CLOSE_ID),
                                 .callback = &close_ticket}));
}

void TicketActionsView::mark_claimed() {
  // The result is used without a null test and cast to a button, so the constructor must keep
  // adding a button under CLAIM_ID.
  auto* button = static_cast<discord::Button*>(find(std::string(CLAIM_ID)));
  button->label = "Übernommen";
  button->emoji = "✅";
  button->disabled = true;
}

StatusSelect::StatusSelect() : discord::Select(discord::ComponentType::string_select) {
  placeholder = "Status auswählen...";
  min_values = 1;
  max_values = 1;
  // The plain status is both label and value, and the emoji is set separately; the display text
  // would show it twice. The value is what choose_status stores.
  for (const auto& icon : STATUS_ICONS) {
    discord::SelectOption option =
        discord::select_option(std::string(icon.status), std::string(icon.status));
    option.emoji = std::string(icon.emoji);
    options.push_back(std::move(option));
  }
}

void StatusSelect::on_interaction(discord::Interaction& interaction) {
  // Guards front(), which is undefined on an empty list.
  if (values.empty()) return;
  choose_status(interaction, values.front());
}

// The view takes milliseconds, so the 60 seconds become 60000. Unlike the other two views this one
// expires.
StatusView::StatusView()
    : discord::View(std::chrono::duration_cast<std::chrono::milliseconds>(kStatusSelectTimeout)) {
  add_item(std::make_shared<StatusSelect>());
}

void Tickets::ticketsetup(discord::Context& context) {
  const TicketConfiguration config = ticket_config_store().get();
  discord::Embed embed = tickets::build_ticket_panel_embed(config);
  const auto media = records::media::default_media_store();
  // Has to run before the embed is moved into the payload below. The returned files must travel in
  // the same message as the embed they belong to.
  std::vector<discord::File> files =
      apply_embed_media(embed, config.panel_image, config.panel_thumbnail, *media).files;
  discord::MessagePayload payload =
      discord::MessagePayload::of(std::move(embed), std::make_shared<TicketView>());
  payload.files = std::move(files);
  const discord::Message panel = context.send(std::move(payload));
  // Earlier panels stay as they are; the configuration names the newest.
  ticket_config_store().update(
      {{"panel_published_channel", panel.channel_id}, {"panel_published_message", panel.id}});
}

// The command is registered separately from the extension; its callback is a static method and
// needs no Tickets object.
void setup_tickets(discord::Bot& bot) {
  bot.add_extension(std::make_unique<Tickets>());
  discord::PrefixCommand command;
  command.name = "ticketsetup";
  command.guild_only = true;
  command.required_permissions = discord::Permissions{discord::Permissions::kAdministrator};
  command.callback = &Tickets::ticketsetup;
  bot.add_prefix_command(std::move(command));
}

}  // namespace kd::bot::cogs
