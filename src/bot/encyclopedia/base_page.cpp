/*
 * Provides the text helpers and the common frame of the section pages. A page starts from
 * create_embed, adds its own content and passes the embed to finish for the footer.
 */
#include "bot/encyclopedia/base_page.hpp"

#include "bot/ui/embed.hpp"
#include "kit/text.hpp"

namespace kd::bot::encyclopedia {

std::string EncyclopediaPage::value(const kit::Json& value, std::string_view fallback) {
  if (!kit::truthy(value)) return std::string(fallback);
  // A string is taken out directly because dump() would put quotes around it; the number 12
  // becomes "12". The parameter hides the function's name, hence the qualified call.
  return EncyclopediaPage::value(value.is_string() ? value.get<std::string>() : value.dump(),
                                 fallback);
}

std::string EncyclopediaPage::value(const std::string& text, std::string_view fallback) {
  const std::string_view trimmed = kit::strip(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string EncyclopediaPage::entries(const std::vector<std::string>& items,
                                      std::string_view fallback) {
  std::string out;
  for (const std::string& item : items) {
    const std::string_view trimmed = kit::strip(item);
    if (trimmed.empty()) continue;
    // The break goes before each entry but the first, so none trails: "a", " ", "b" gives "• a"
    // and "• b" on two lines.
    if (!out.empty()) out += '\n';
    out += "• ";
    out += trimmed;
  }
  return out.empty() ? std::string(fallback) : out;
}

discord::Embed EncyclopediaPage::create_embed(const AnimalData& animal) const {
  const std::string scientific = animal.names.scientific.empty()
                                     ? std::string("Wissenschaftlicher Name nicht hinterlegt")
                                     : animal.names.scientific;
  std::string head = "📚 **KavoDrell Encyclopedia**\n";
  head += "**Kategorie:** " + animal.category() + "\n";
  head += "\n";
  head += "*" + scientific + "*\n";
  head += "\n";
  std::string title(title_icon());
  title += " " + animal.common_name();
  // No space is added before the suffix; a page that wants one includes it.
  title += title_suffix();
  return ui::KavoDrellEmbed::info(std::move(title), std::move(head));
}

discord::Embed EncyclopediaPage::finish(discord::Embed embed) {
  embed.set_footer(std::string(FOOTER));
  return embed;
}

}  // namespace kd::bot::encyclopedia
