/*
 * Fills, checks, writes and reads message embeds. The setters store whatever they get, and limits
 * are enforced only when validate() or, for a whole message, validate_embeds() runs; to_json()
 * does not check, so validation has to come first. Lengths are counted in code points, and a
 * violation is raised through invalid_form_body(). from_json() is the tolerant way back: parts
 * that are missing or of an unexpected type at the embed's top level simply stay unset.
 */
#include "discord/embed.hpp"

#include "discord/errors.hpp"
#include "kit/text.hpp"

namespace kd::discord {

namespace {

// An unset text counts as 0, so it passes each limit and adds nothing to the total.
std::size_t length(const std::optional<std::string>& text) {
  return text ? kit::code_point_length(*text) : 0;
}

void check(const std::optional<std::string>& text, std::size_t limit, const char* field) {
  if (length(text) > limit) {
    invalid_form_body(std::string(field) + ": Must be " + std::to_string(limit) +
                      " or fewer in length.");
  }
}

// Discord takes only web addresses for the embed's pictures, and attachment:// for a file of the
// message itself; anything else it refuses as a whole message.
void check_picture(const std::optional<std::string>& address, const char* field) {
  if (!address) return;
  // Schemes are case-insensitive, so the comparison uses a lower-case copy; the error message
  // below still quotes the scheme as it was written.
  const std::string lower = kit::ascii_lower(*address);
  if (lower.starts_with("https://") || lower.starts_with("http://") ||
      lower.starts_with("attachment://")) {
    return;
  }
  // Picks the wording of the refusal. "file:pic.png" yields the scheme "file" and is named as
  // unsupported, while "pic.png" has no colon, leaves the scheme empty and is reported as not well
  // formed.
  const std::size_t colon = address->find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : address->substr(0, colon);
  invalid_form_body(std::string(field) + ": " +
                    (scheme.empty() ? std::string("Not a well formed URL.")
                                    : "Scheme \"" + scheme +
                                          "\" is not supported. Scheme must be one of "
                                          "('http', 'https')."));
}

}  // namespace

Embed& Embed::add_field(std::string name, std::string value, bool inline_) {
  fields.push_back({std::move(name), std::move(value), inline_});
  return *this;
}

// Replaces the whole footer: passing no icon clears one that was set earlier.
Embed& Embed::set_footer(std::string text, std::optional<std::string> icon_address) {
  footer_text = std::move(text);
  footer_icon_url = std::move(icon_address);
  return *this;
}

// As with the footer, an address or icon not given removes the previous one.
Embed& Embed::set_author(std::string name, std::optional<std::string> address,
                         std::optional<std::string> icon_address) {
  author_name = std::move(name);
  author_url = std::move(address);
  author_icon_url = std::move(icon_address);
  return *this;
}

Embed& Embed::set_image(std::string address) {
  image_url = std::move(address);
  return *this;
}

Embed& Embed::set_thumbnail(std::string address) {
  thumbnail_url = std::move(address);
  return *this;
}

// Addresses, colour and timestamp do not count. A title of 10, a description of 100 and one field
// of 5 and 20 make 135.
std::size_t Embed::total_length() const {
  std::size_t total =
      length(title) + length(description) + length(footer_text) + length(author_name);
  for (const auto& field : fields) {
    total += kit::code_point_length(field.name) + kit::code_point_length(field.value);
  }
  return total;
}

// Stops at the first violation. The total is tested last and separately, because parts that each
// keep their own limit can still be too long together.
void Embed::validate() const {
  check(title, limits::kEmbedTitle, "embeds.title");
  check(description, limits::kEmbedDescription, "embeds.description");
  check(footer_text, limits::kEmbedFooter, "embeds.footer.text");
  check(author_name, limits::kEmbedAuthor, "embeds.author.name");
  check_picture(image_url, "embeds.image.url");
  check_picture(thumbnail_url, "embeds.thumbnail.url");
  if (fields.size() > limits::kEmbedFields) {
    invalid_form_body("embeds.fields: Must be " + std::to_string(limits::kEmbedFields) +
                      " or fewer in length.");
  }
  for (const auto& field : fields) {
    // Discord refuses empty field names and values.
    if (field.name.empty() || field.value.empty())
      invalid_form_body("embeds.fields: This field is required");
    check(field.name, limits::kEmbedFieldName, "embeds.fields.name");
    check(field.value, limits::kEmbedFieldValue, "embeds.fields.value");
  }
  if (total_length() > limits::kEmbedTotal)
    invalid_form_body("embeds: Embed size exceeds maximum size of 6000");
}

void validate_embeds(const std::vector<Embed>& embeds) {
  if (embeds.size() > limits::kEmbedsPerMessage) {
    invalid_form_body("embeds: Must be " + std::to_string(limits::kEmbedsPerMessage) +
                      " or fewer in length.");
  }
  // The total limit applies to the message as well as to each embed: two embeds of 3500 each pass
  // validate(), but their sum of 7000 exceeds 6000.
  std::size_t total = 0;
  for (const auto& embed : embeds) {
    embed.validate();
    total += embed.total_length();
  }
  if (total > limits::kEmbedTotal)
    invalid_form_body("embeds: Embed size exceeds maximum size of 6000");
}

// Unset parts are left out instead of being sent as null, and an embed with nothing set gives an
// empty object.
kit::Json Embed::to_json() const {
  kit::Json out = kit::Json::object();
  if (title) out["title"] = *title;
  if (description) out["description"] = *description;
  if (url) out["url"] = *url;
  if (color) out["color"] = *color;
  if (timestamp) out["timestamp"] = *timestamp;
  // The footer hangs on its text and the author on the name: an icon or address without them is
  // not written.
  if (footer_text) {
    out["footer"] = {{"text", *footer_text}};
    if (footer_icon_url) out["footer"]["icon_url"] = *footer_icon_url;
  }
  if (author_name) {
    out["author"] = {{"name", *author_name}};
    if (author_url) out["author"]["url"] = *author_url;
    if (author_icon_url) out["author"]["icon_url"] = *author_icon_url;
  }
  if (image_url) out["image"] = {{"url", *image_url}};
  if (thumbnail_url) out["thumbnail"] = {{"url", *thumbnail_url}};
  if (!fields.empty()) {
    kit::Json list = kit::Json::array();
    for (const auto& field : fields) {
      list.push_back({{"name", field.name}, {"value", field.value}, {"inline", field.inline_}});
    }
    out["fields"] = std::move(list);
  }
  return out;
}

Embed Embed::from_json(const kit::Json& json) {
  Embed embed;
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (json.contains(key) && json[key].is_string()) return json[key].get<std::string>();
    return std::nullopt;
  };
  // Reads a string one level down. The outer value must be an object before it is searched, so a
  // null or missing footer yields an unset text.
  auto nested = [&](const char* outer, const char* inner) -> std::optional<std::string> {
    if (json.contains(outer) && json[outer].is_object() && json[outer].contains(inner) &&
        json[outer][inner].is_string()) {
      return json[outer][inner].get<std::string>();
    }
    return std::nullopt;
  };
  embed.title = text("title");
  embed.description = text("description");
  embed.url = text("url");
  // Only an integer is taken as a colour; a string or a fraction leaves it unset.
  if (json.contains("color") && json["color"].is_number_integer()) {
    embed.color = json["color"].get<std::uint32_t>();
  }
  embed.timestamp = text("timestamp");
  embed.footer_text = nested("footer", "text");
  embed.footer_icon_url = nested("footer", "icon_url");
  embed.author_name = nested("author", "name");
  embed.author_url = nested("author", "url");
  embed.author_icon_url = nested("author", "icon_url");
  embed.image_url = nested("image", "url");
  embed.thumbnail_url = nested("thumbnail", "url");
  if (json.contains("fields") && json["fields"].is_array()) {
    for (const auto& field : json["fields"]) {
      // A missing name or value becomes an empty string, which validate() would refuse if the
      // embed were sent again. A missing inline mark is read as true.
      embed.fields.push_back(
          {field.value("name", ""), field.value("value", ""), field.value("inline", true)});
    }
  }
  return embed;
}

}  // namespace kd::discord
