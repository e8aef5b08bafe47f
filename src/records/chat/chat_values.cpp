/*
 * Turns loosely typed caller input and stored fields into bounded strings and numbers for the chat
 * stores.
 */
#include "records/chat/chat_values.hpp"

#include <algorithm>

#include "kit/text.hpp"
#include "records/common/values.hpp"

namespace kd::records::chat {

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string without_nul(text);
  std::erase(without_nul, '\0');
  // Stripping before cutting keeps leading blanks from using up the limit; the cut may still end
  // on a blank, as "ab cd" at 3 gives "ab ".
  return common::cut(kit::strip(without_nul), limit);
}

std::string clean_text(const kit::Json& value, std::size_t limit) {
  if (!common::truthy(value)) return {};
  return clean_text(common::text_of(value), limit);
}

const std::string& stored_text(const kit::Json& record, std::string_view key) {
  // Static because the function returns a reference.
  static const std::string kEmpty;
  const kit::Json& value = common::member(record, key);
  return value.is_string() ? value.get_ref<const std::string&>() : kEmpty;
}

std::int64_t limit_between(const kit::Json& value, std::int64_t low, std::int64_t high) {
  return std::clamp(common::whole_number(value), low, high);
}

}  // namespace kd::records::chat
