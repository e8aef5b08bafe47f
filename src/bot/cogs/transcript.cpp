/*
 * Turns a channel's messages into an HTML document held in one string: a fixed head, a block per
 * message and a fixed tail. build_transcript reads the history, resolves each author once and lets
 * append_message write the blocks. Values that come from users or Discord pass through
 * append_escaped on the way in, so a new field must do the same.
 */
#include "bot/cogs/transcript.hpp"

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kd::bot::cogs {

namespace {

// Ends with the body still open; kTail closes it. The style "pre-wrap" for .text keeps a message's
// line breaks visible without turning them into tags.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="de">

<head>

<meta charset="UTF-8">

<title>KavoDrell Transcript</title>

<style>

body {
    background: #2b2d31;
    color: #dbdee1;
    font-family: Whitney, Arial, sans-serif;
    margin: 0;
    padding: 20px;
}

h1 {
    color: white;
    border-bottom: 1px solid #444;
    padding-bottom: 10px;
}

.message {
    display: flex;
    margin-bottom: 18px;
}

.avatar {
    width: 40px;
    height: 40px;
    border-radius: 50%;
    margin-right: 12px;
}

.content {
    flex: 1;
}

.author {
    font-weight: bold;
    color: #ffffff;
}

.time {
    color: #999;
    font-size: 12px;
    margin-left: 8px;
}

.text {
    white-space: pre-wrap;
    margin-top: 4px;
}

.attachment {
    margin-top: 8px;
}

img.attachment {
    max-width: 450px;
    border-radius: 8px;
}

</style>

</head>

<body>

<h1>KavoDrell Ticket Transcript</h1>

)";

constexpr std::string_view kTail = "</body>\n\n</html>\n";

// Escapes every character with a meaning in HTML, so the same form serves text and attribute
// values alike.
void append_escaped(std::string& out, std::string_view text) {
  // Working byte by byte is sound for UTF-8, since the bytes of a multi-byte character never equal
  // one of these five. A single pass also keeps "&" from being escaped twice: "<b>" becomes
  // "&lt;b&gt;".
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
}

// Rounds down to whole seconds first, because the standard lets to_time_t round either way. The
// pattern fills 16 characters for a four-digit year, well within the buffer.
std::string utc_minutes(std::chrono::system_clock::time_point instant) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &utc);
  return std::string(buffer, length);
}

// An attachment without a content type counts as no image and is written as a link.
bool is_image(const discord::Attachment& attachment) {
  return attachment.content_type && attachment.content_type->starts_with("image");
}

// Holds copies of the strings, so a cached entry does not depend on the member or message it came
// from.
struct Author {
  std::string name;
  std::string avatar;
};

// The author as the guild shows them; one who left shows as the account.
Author author_of(const discord::User& user, const std::optional<discord::Guild>& guild) {
  const discord::Member* member = guild ? guild->get_member(user.id) : nullptr;
  if (member == nullptr) return {user.display_name(), user.display_avatar_url()};
  return {member->display_name(), member->display_avatar_url(guild->id)};
}

// Only the time goes in unescaped, as it consists of digits, dots, a colon and a space. The two
// closing tags at the end belong to the content and message blocks, so attachments must be written
// before them.
void append_message(std::string& out, const discord::Message& message, const Author& author) {
  out += "<div class=\"message\">\n\n<img class=\"avatar\" src=\"";
  append_escaped(out, author.avatar);
  out += "\">\n\n<div class=\"content\">\n\n<span class=\"author\">";
  append_escaped(out, author.name);
  out += "</span>\n\n<span class=\"time\">";
  out += utc_minutes(message.created_at());
  out += "</span>\n\n<div class=\"text\">";
  append_escaped(out, message.content);
  out += "</div>\n\n";
  for (const auto& attachment : message.attachments) {
    // The document refers to the attachment by its URL in both branches; the file's bytes are not
    // copied into it.
    if (is_image(attachment)) {
      out += "<img class=\"attachment\" src=\"";
      append_escaped(out, attachment.url);
      out += "\">\n\n";
    } else {
      out += "<div class=\"attachment\"><a href=\"";
      append_escaped(out, attachment.url);
      out += "\">";
      append_escaped(out, attachment.filename);
      out += "</a></div>\n\n";
    }
  }
  out += "</div>\n\n</div>\n\n";
}

}  // namespace

discord::File build_transcript(discord::Client& client, const discord::Channel& channel) {
  const std::vector<discord::Message> messages = client.full_history(channel.id);
  const std::optional<discord::Guild> guild = client.get_guild(channel.guild_id);
  std::map<discord::Snowflake, Author> authors;  // looked up once per author
  std::string html(kHead);
  for (const auto& message : messages) {
    auto it = authors.find(message.author.id);
    if (it == authors.end()) {
      // emplace returns the iterator to the new entry, so the line below works the same for a
      // known author and a new one. With 200 messages by 3 authors, author_of runs 3 times.
      it = authors.emplace(message.author.id, author_of(message.author, guild)).first;
    }
    append_message(html, message, it->second);
  }
  html += kTail;
  discord::File file;
  file.filename = channel.name + ".html";
  file.data = std::move(html);
  return file;
}

}  // namespace kd::bot::cogs
