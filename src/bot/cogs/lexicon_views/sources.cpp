/*
 * Turns the stored sources into bullet lines, one per source, and shows them in a single embed
 * field. Entries may be objects or bare values.
 */
#include "bot/cogs/lexicon_views/sources.hpp"

#include "discord/embed.hpp"
#include "kit/text.hpp"

namespace kd::bot::cogs::lexicon_views {

namespace {

// Text is taken without JSON quotes, null becomes empty, and other values are written as JSON, so
// 42 gives "42".
std::string text_of(const kit::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.is_null() ? std::string() : value.dump();
}

// A value that is not truthy counts as absent, which lets source_line move on to its next choice.
std::string member_text(const kit::Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it == entry.end() || !kit::truthy(*it) ? std::string() : text_of(*it);
}

std::string source_line(const kit::Json& entry) {
  // Bare values are handled first, because the member lookups below expect an object.
  if (!entry.is_object()) return "• " + text_of(entry);
  std::string label = member_text(entry, "title");
  if (label.empty()) label = member_text(entry, "name");
  if (label.empty()) label = "Quelle";
  const std::string url = member_text(entry, "url");
  // With name "N", url "U" and author "A" the finished line is "• [N](U) — A"; without a url the
  // label stays plain text.
  std::string line = "• " + (url.empty() ? label : "[" + label + "](" + url + ")");
  const std::string author = member_text(entry, "author");
  if (!author.empty()) line += " — " + author;
  return line;
}

}  // namespace

std::string AnimalSourcesPage::source_lines(const std::vector<kit::Json>& sources) {
  std::string out;
  for (const kit::Json& entry : sources) {
    if (!out.empty()) out += '\n';
    out += source_line(entry);
  }
  return std::string(kit::truncate_code_points(out, discord::limits::kEmbedFieldValue));
}

discord::Embed AnimalSourcesPage::render(const encyclopedia::AnimalData& animal) const {
  discord::Embed embed = create_embed(animal);
  *embed.description +=
      "📚 **Quellen**\n\nDie folgenden Quellen wurden für dieses Tierprofil verwendet.";
  // source_lines returns an empty text for no sources, and Discord rejects empty field values,
  // hence the fixed sentence.
  embed.add_field("📚 Quellen",
                  animal.sources.empty() ? std::string("Keine Quellen hinterlegt.")
                                         : source_lines(animal.sources),
                  false);
  return finish(std::move(embed));
}

}  // namespace kd::bot::cogs::lexicon_views
