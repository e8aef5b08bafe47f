/*
 * Translates between the panel file and the records in memory. On loading, the text is parsed and
 * each object goes through a checking reader that tests keys and types; the first mismatch throws
 * an error naming the panel or button, so a caller gets the whole map or nothing. On saving, the
 * records are written with their full set of keys, including those that loading treats as
 * optional. Key lists, readers and writers have to change together: a key that is written but
 * missing from its list would make the next load fail.
 */
#include "bot/panels/storage.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/system/paths.hpp"
#include "kit/errors.hpp"
#include "kit/json.hpp"
#include "records/common/document_file.hpp"

namespace kd::bot::panels {

namespace {

// The keys of both objects, in the order in which the file holds them.
constexpr std::array<std::string_view, 11> kPanelKeys = {"id",
                                                         "name",
                                                         "description",
                                                         "color",
                                                         "image",
                                                         "thumbnail",
                                                         "footer",
                                                         "published_message",
                                                         "published_channel",
                                                         "enabled",
                                                         "buttons"};
// The count must match the entries. A larger one would leave empty names at the end, and an object
// key "" would then count as known.
constexpr std::array<std::string_view, 7> kButtonKeys = {"id",    "label",   "role_id", "emoji",
                                                         "style", "enabled", "order"};

// Reads one panel or button object and names it in every refusal.
class Fields final {
 public:
  // Keeps a reference to the object, which must outlive this reader, but owns its copy of the
  // place name.
  Fields(const kit::Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // Refuses every key that is no field of the record.
  template <std::size_t N>
  void only(const std::array<std::string_view, N>& keys) const {
    // Without this pass a misspelt optional key such as "colour" would go unnoticed and the
    // default would be used in its place.
    for (const auto& [key, value] : object_.items()) {
      bool known = false;
      for (const std::string_view field : keys) known = known || key == field;
      if (!known) refuse("steht der unbekannte Schlüssel „" + key + "“");
    }
  }

  // The value of a required key, or of an optional one (null when absent).
  const kit::Json* find(std::string_view key) const {
    // Null here means that the key is absent. A key holding JSON null gives a real pointer, and
    // the callers decide whether null is allowed.
    const auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
  }
  const kit::Json& required(std::string_view key) const {
    const kit::Json* value = find(key);
    // Presence is all that is tested: a JSON null passes here and is refused afterwards by text()
    // or id().
    if (value == nullptr) refuse("fehlt der Schlüssel „" + std::string(key) + "“");
    return *value;
  }

  std::string text(std::string_view key, const kit::Json& value) const {
    if (!value.is_string()) wrong(key, "kein Text");
    return value.get<std::string>();
  }
  std::optional<std::string> text_or_none(std::string_view key) const {
    const kit::Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) wrong(key, "weder Text noch null");
    return value->get<std::string>();
  }
  discord::Snowflake id(std::string_view key, const kit::Json& value) const {
    // A non-negative integer may be held as unsigned or signed, so both forms are accepted. The
    // unsigned branch covers the full 64 bits; -1, 5.0 and a quoted id all end in the refusal.
    if (value.is_number_unsigned()) return value.get<discord::Snowflake>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
      return static_cast<discord::Snowflake>(value.get<std::int64_t>());
    }
    wrong(key, "keine Discord-Id");
  }
  std::optional<discord::Snowflake> id_or_none(std::string_view key) const {
    const kit::Json* value = find(key);
    // An absent key and an explicit null both mean none, and the writer uses null.
    if (value == nullptr || value->is_null()) return std::nullopt;
    return id(key, *value);
  }
  std::int64_t integer(std::string_view key, std::int64_t fallback) const {
    const kit::Json* value = find(key);
    if (value == nullptr) return fallback;
    // Tested before the conversion, which would otherwise wrap: 9223372036854775808 is one above
    // the signed maximum and would come out negative.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      wrong(key, "keine ganze Zahl im gültigen Bereich");
    }
    if (!value->is_number_integer()) wrong(key, "keine ganze Zahl");
    return value->get<std::int64_t>();
  }
  bool flag(std::string_view key, bool fallback) const {
    const kit::Json* value = find(key);
    // The fallback stands in for an absent key alone; null, 0 and "true" are refused.
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) wrong(key, "kein Wahrheitswert");
    return value->get<bool>();
  }

  // Completes the sentence begun by where_, for example: Im Panel „x“ in panels.json ist „color“
  // keine ganze Zahl. Being noreturn, it lets the typed readers end on it without a return value.
  [[noreturn]] void wrong(std::string_view key, std::string_view expectation) const {
    refuse("ist „" + std::string(key) + "“ " + std::string(expectation));
  }
  [[noreturn]] void refuse(const std::string& what) const {
    throw kit::ValueError(where_ + " " + what + ".");
  }

 private:
  const kit::Json& object_;
  std::string where_;
};

// `where`: "2. Button des Panels „…“ in panels.json".
PanelButton read_button(const kit::Json& object, const std::string& where) {
  // Comes before the reader is built, because its key checks presuppose an object. The place name
  // is used after both "Der " and "Im ", so it must fit either beginning.
  if (!object.is_object()) throw kit::ValueError("Der " + where + " ist kein JSON-Objekt.");
  const Fields fields(object, "Im " + where);
  fields.only(kButtonKeys);
  PanelButton button;
  button.id = fields.text("id", fields.required("id"));
  button.label = fields.text("label", fields.required("label"));
  button.role_id = fields.id("role_id", fields.required("role_id"));
  button.emoji = fields.text_or_none("emoji");
  // An absent style keeps the record's default, while null is refused, unlike for the emoji.
  if (const kit::Json* style = fields.find("style")) button.style = fields.text("style", *style);
  // A button without an order gets 0 and so sorts ahead of those numbered from 1.
  button.order = fields.integer("order", 0);
  button.enabled = fields.flag("enabled", true);
  return button;
}

Panel read_panel(const std::string& key, const kit::Json& object, const std::string& file_name) {
  // Errors name the panel by its key in the file, which is known before any field has been read.
  const std::string name = "„" + key + "“ in " + file_name;
  if (!object.is_object()) throw kit::ValueError("Der Eintrag " + name + " ist kein JSON-Objekt.");
  const Fields fields(object, "Im Panel " + name);
  fields.only(kPanelKeys);
  Panel panel;
  panel.id = fields.text("id", fields.required("id"));
  panel.name = fields.text("name", fields.required("name"));
  panel.description = fields.text("description", fields.required("description"));
  const std::int64_t color = fields.integer("color", DEFAULT_COLOR);
  // The range is tested on the 64-bit value, before narrowing: 4294967296 cast to 32 bits would
  // become 0 and pass as black.
  if (color < 0 || color > static_cast<std::int64_t>(MAX_COLOR)) {
    fields.wrong("color", "keine Farbe von 0 bis 16777215");
  }
  panel.color = static_cast<std::uint32_t>(color);
  panel.image = fields.text_or_none("image");
  panel.thumbnail = fields.text_or_none("thumbnail");
  // An absent footer keeps the default text, whereas "" is taken over and means no footer.
  if (const kit::Json* footer = fields.find("footer"))
    panel.footer = fields.text("footer", *footer);
  panel.published_message = fields.id_or_none("published_message");
  panel.published_channel = fields.id_or_none("published_channel");
  panel.enabled = fields.flag("enabled", true);
  // A panel without this key has no buttons. List positions are kept as in the file; nothing is
  // sorted by order here.
  if (const kit::Json* buttons = fields.find("buttons")) {
    if (!buttons->is_array()) fields.wrong("buttons", "keine Liste");
    panel.buttons.reserve(buttons->size());
    for (std::size_t i = 0; i < buttons->size(); ++i) {
      // Positions in messages count from 1, so index 0 is reported as "1. Button".
      panel.buttons.push_back(
          read_button((*buttons)[i], std::to_string(i + 1) + ". Button des Panels " + name));
    }
  }
  return panel;
}

// None becomes null and "" stays "", so text_or_none reads back exactly what was stored.
kit::Json text_or_null(const std::optional<std::string>& text) {
  return text ? kit::Json(*text) : kit::Json(nullptr);
}

// Ids are written as JSON numbers, the form that Fields::id accepts; quoted ids would not load
// again.
kit::Json id_or_null(const std::optional<discord::Snowflake>& id) {
  return id ? kit::Json(*id) : kit::Json(nullptr);
}

// Assigns the keys in the order of kButtonKeys and writes defaults too, so a later change of a
// default does not alter saved buttons.
kit::Json button_json(const PanelButton& button) {
  kit::Json out = kit::Json::object();
  out["id"] = button.id;
  out["label"] = button.label;
  out["role_id"] = button.role_id;
  out["emoji"] = text_or_null(button.emoji);
  out["style"] = button.style;
  out["enabled"] = button.enabled;
  out["order"] = button.order;
  return out;
}

kit::Json panel_json(const Panel& panel) {
  kit::Json out = kit::Json::object();
  out["id"] = panel.id;
  out["name"] = panel.name;
  out["description"] = panel.description;
  out["color"] = panel.color;
  out["image"] = text_or_null(panel.image);
  out["thumbnail"] = text_or_null(panel.thumbnail);
  out["footer"] = panel.footer;
  out["published_message"] = id_or_null(panel.published_message);
  out["published_channel"] = id_or_null(panel.published_channel);
  out["enabled"] = panel.enabled;
  kit::Json buttons = kit::Json::array();
  // Buttons go out in list order, with their display position in "order", so both survive a
  // reload.
  for (const PanelButton& button : panel.buttons) buttons.push_back(button_json(button));
  out["buttons"] = std::move(buttons);
  return out;
}

}  // namespace

// The file system is held by pointer, not owned, and must outlive this storage and its copies.
PanelStorage::PanelStorage(std::filesystem::path file, kit::FileSystem& file_system)
    : file_(std::move(file)), file_system_(&file_system) {}

PanelStorage PanelStorage::standard() {
  return PanelStorage(core::KDPaths::data() / std::string(FILE_NAME));
}

PanelMap PanelStorage::load() const {
  const std::string file_name = file_.filename().string();
  const std::optional<std::string> text = kit::read_text_file(*file_system_, file_);
  // A missing file is an empty start and no error; the first save creates it.
  if (!text) return {};
  const std::optional<kit::Json> document = kit::parse_json(*text);
  if (!document) throw kit::ValueError("Die Datei " + file_name + " ist kein gültiges JSON.");
  if (!document->is_object()) {
    throw kit::ValueError("Die Datei " + file_name + " enthält kein JSON-Objekt.");
  }
  PanelMap panels;
  panels.reserve(document->size());
  for (const auto& [key, object] : document->items()) {
    // An exception from one panel abandons the local map, so no partly loaded set gets out.
    panels.emplace_back(key, read_panel(key, object, file_name));
  }
  return panels;
}

void PanelStorage::save(const PanelMap& panels) const {
  kit::Json document = kit::Json::object();
  // Assignment by key leaves one entry per key; if two panels shared a key, the later one would be
  // written.
  for (const auto& [key, panel] : panels) document[key] = panel_json(panel);
  // Stands before the write, so an exception from it leaves the existing file untouched.
  records::common::check_nesting(document);
  kit::AtomicWriteOptions options;
  options.temp_name = kit::TempName::ReplaceExtension;
  options.create_parent_directories = true;
  kit::atomic_write(*file_system_, file_, kit::dump_pretty(document, 4, false), options);
}

}  // namespace kd::bot::panels
