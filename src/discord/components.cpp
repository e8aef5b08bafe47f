/*
 * Builds buttons, selects and text inputs, checks them against Discord's limits and turns them
 * into component JSON. Items join a view through add_item(), which settles their custom ids.
 * Before sending, validate() checks items, ids and layout, while to_components() writes the rows
 * and reports only a layout that does not fit. When a click comes in, find() maps its custom id
 * back to an item and dispatch() runs that item. Modals follow a shorter path: inputs are added,
 * validated, serialised, and handed to the submit callback.
 */
#include "discord/components.hpp"

#include <algorithm>
#include <iostream>
#include <set>
#include <string_view>

#include "discord/errors.hpp"
#include "discord/interaction.hpp"
#include "kit/crypto.hpp"
#include "kit/text.hpp"

namespace kd::discord {

namespace {

// Counts code points rather than bytes, so a two-byte letter uses up one place. The limit itself
// still passes: a button label of 80 is accepted and one of 81 throws.
void check_length(const std::string& text, std::size_t limit, const char* field) {
  if (kit::code_point_length(text) > limit) {
    invalid_form_body(std::string(field) + ": Must be " + std::to_string(limit) +
                      " or fewer in length.");
  }
}

}  // namespace

std::string random_custom_id() { return kit::token_hex(16); }

SelectOption select_option(std::string label, std::string value,
                           std::optional<std::string> description) {
  SelectOption option;
  option.label = std::move(label);
  option.value = std::move(value);
  option.description = std::move(description);
  return option;
}

TextInput text_input(std::string custom_id, std::string label, TextInputStyle style) {
  TextInput input;
  input.custom_id = std::move(custom_id);
  input.label = std::move(label);
  input.style = style;
  return input;
}

// Calling an empty std::function would throw, so an item without a callback lets the click pass
// without effect.
void Item::on_interaction(Interaction& interaction) {
  if (callback) callback(interaction);
}

// An empty id is refused here, so an item that relies on a random id must have joined a view
// before it is validated.
void Item::validate() const {
  if (custom_id.empty()) invalid_form_body("components.custom_id: This field is required");
  check_length(custom_id, limits::kCustomId, "components.custom_id");
  // The row is an index into the five rows of layout(), so 4 is the last one accepted; an unset
  // row means automatic placement.
  if (row && (*row < 0 || *row >= static_cast<int>(limits::kActionRows))) {
    invalid_form_body("components: row must be between 0 and 4");
  }
}

// The flag is read from the member because the parameter has already been moved from. An empty id
// leaves it false, and add_item() then supplies a random id.
Button::Button(std::string text, std::string id, ButtonStyle button_style) {
  label = std::move(text);
  custom_id = std::move(id);
  custom_id_set = !custom_id.empty();
  style = button_style;
}

// The custom id stays empty on purpose: add_item(), find() and is_persistent() recognise a link
// button by its url and leave it out of their id handling.
std::shared_ptr<Button> Button::link(std::string text, std::string address) {
  auto button = std::make_shared<Button>();
  button->label = std::move(text);
  button->style = ButtonStyle::link;
  button->url = std::move(address);
  return button;
}

kit::Json Button::to_json() const {
  kit::Json out = {{"type", static_cast<int>(type())}, {"style", static_cast<int>(style)}};
  if (label) out["label"] = *label;
  if (emoji) out["emoji"] = {{"name", *emoji}};
  // The address and the custom id exclude each other, and the presence of url decides, not the
  // style. validate() keeps the two in step by demanding an address for the link style and
  // refusing one for the others.
  if (url) {
    out["url"] = *url;
  } else {
    out["custom_id"] = custom_id;
  }
  if (disabled) out["disabled"] = true;
  return out;
}

void Button::validate() const {
  if (label) check_length(*label, limits::kButtonLabel, "components.label");
  if (!label && !emoji) invalid_form_body("components: a button needs a label or an emoji");
  // Link buttons return before Item::validate(), which would refuse their empty custom id. Reading
  // *url after the test relies on invalid_form_body() throwing.
  if (style == ButtonStyle::link) {
    if (!url || url->empty()) invalid_form_body("components.url: This field is required");
    check_length(*url, limits::kButtonUrl, "components.url");
    return;
  }
  if (url) invalid_form_body("components.url: only link buttons carry an address");
  Item::validate();
}

kit::Json Select::to_json() const {
  kit::Json out = {{"type", static_cast<int>(type())},
                   {"custom_id", custom_id},
                   {"min_values", min_values},
                   {"max_values", max_values}};
  if (placeholder) out["placeholder"] = *placeholder;
  if (disabled) out["disabled"] = true;
  // Options are written for string selects alone; for the other kinds a filled options list is
  // ignored, here as in validate().
  if (type() == ComponentType::string_select) {
    kit::Json list = kit::Json::array();
    for (const auto& option : options) {
      kit::Json o = {{"label", option.label}, {"value", option.value}};
      if (option.description) o["description"] = *option.description;
      if (option.emoji) o["emoji"] = {{"name", *option.emoji}};
      if (option.is_default) o["default"] = true;
      list.push_back(std::move(o));
    }
    out["options"] = std::move(list);
  }
  // An empty list is left out altogether instead of being sent as an empty array.
  if (type() == ComponentType::channel_select && !channel_types.empty()) {
    kit::Json types = kit::Json::array();
    for (ChannelType t : channel_types) types.push_back(static_cast<int>(t));
    out["channel_types"] = std::move(types);
  }
  return out;
}

// Replaces the choice of the previous interaction, since the same Select object serves each click
// on the view. dispatch() calls this before the callback, which can therefore read values.
void Select::refresh_state(const Interaction& interaction) { values = interaction.data.values; }

void Select::validate() const {
  Item::validate();
  if (placeholder) check_length(*placeholder, limits::kSelectPlaceholder, "components.placeholder");
  const int most = static_cast<int>(limits::kSelectOptions);
  // A minimum of 0 lets the user choose nothing, but the maximum must be at least 1. For example 0
  // and 1 pass, while 3 and 2 fail because the minimum exceeds the maximum.
  if (min_values < 0 || min_values > most || max_values < 1 || max_values > most ||
      min_values > max_values) {
    invalid_form_body("components: min_values and max_values must lie between 0 and 25");
  }
  if (type() != ComponentType::string_select) return;
  if (options.empty() || options.size() > limits::kSelectOptions) {
    invalid_form_body("components.options: Must be between 1 and 25 in length.");
  }
  // The cast cannot wrap, as max_values is known to be at least 1 by now. With two options a
  // maximum of 3 is refused, although it lies within the general limit of 25.
  if (static_cast<std::size_t>(max_values) > options.size()) {
    invalid_form_body("components.max_values: more choices than options");
  }
  for (const auto& option : options) {
    if (option.label.empty() || option.value.empty()) {
      invalid_form_body("components.options: label and value are required");
    }
    check_length(option.label, limits::kSelectOptionText, "components.options.label");
    check_length(option.value, limits::kSelectOptionText, "components.options.value");
    if (option.description) {
      check_length(*option.description, limits::kSelectOptionText,
                   "components.options.description");
    }
  }
}

View::View(std::optional<std::chrono::milliseconds> timeout) : timeout_(timeout) {}

// Takes shared ownership of the item and returns the view for chaining. The item must not be null,
// and at 25 children the next one throws before anything is changed.
View& View::add_item(std::shared_ptr<Item> item) {
  if (children_.size() >= limits::kViewItems) {
    invalid_form_body("components: a view holds at most 25 items");
  }
  // A missing id is filled with a random one and flagged as not the caller's own, which keeps the
  // view from counting as persistent. An id written straight to the field, as for a Select, gets
  // its flag here.
  if (item->custom_id.empty() &&
      !(item->type() == ComponentType::button && static_cast<Button&>(*item).url.has_value())) {
    item->custom_id = random_custom_id();
    item->custom_id_set = false;
  } else if (!item->custom_id.empty()) {
    item->custom_id_set = true;
  }
  item->view = this;
  children_.push_back(std::move(item));
  return *this;
}

// Compares addresses, not custom ids; an unknown pointer changes nothing. The view gives up its
// share, so the item is destroyed if nobody else holds it and the pointer passed in is then dead.
void View::remove_item(const Item* item) {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [item](const auto& child) { return child.get() == item; }),
                  children_.end());
}

void View::clear_items() { children_.clear(); }

// Link buttons are skipped because they never report clicks. The pointer returned still belongs to
// the view and is null when no child matches.
Item* View::find(const std::string& custom_id) const {
  for (const auto& child : children_) {
    if (child->custom_id == custom_id &&
        !(child->type() == ComponentType::button && static_cast<Button&>(*child).url)) {
      return child.get();
    }
  }
  return nullptr;
}

// A random id would differ after a restart, so clicks on older messages could not be matched;
// hence each item other than a link needs its own id. A view with no items and no time-out also
// counts as persistent.
bool View::is_persistent() const {
  if (timeout_) return false;
  return std::all_of(children_.begin(), children_.end(), [](const auto& child) {
    const bool link = child->type() == ComponentType::button &&
                      static_cast<const Button&>(*child).url.has_value();
    return link || child->custom_id_set;
  });
}

// First fit in the order of adding. With three buttons, a select and a fourth button, the buttons
// take row 0 up to 3 places, the select needs 5 and goes to row 1, and the fourth button returns
// to row 0, ahead of the select. The pointers stay valid only while the children are unchanged.
std::vector<std::vector<Item*>> View::layout() const {
  std::vector<std::vector<Item*>> rows(limits::kActionRows);
  std::vector<std::size_t> used(limits::kActionRows, 0);
  // A refusal leaves rows and used untouched, so the caller can go on to try the next row.
  auto place = [&](Item* item, std::size_t row) {
    if (used[row] + item->width() > limits::kRowWidth) return false;
    // A select fills its row alone.
    if (!rows[row].empty() &&
        (item->width() == limits::kRowWidth || rows[row].front()->width() == limits::kRowWidth)) {
      return false;
    }
    rows[row].push_back(item);
    used[row] += item->width();
    return true;
  };
  for (const auto& child : children_) {
    // Items with a fixed row get no precedence. If five automatic buttons have already filled row
    // 0, a later button that asks for row 0 throws instead of pushing one out.
    if (child->row) {
      if (!place(child.get(), static_cast<std::size_t>(*child->row))) {
        invalid_form_body("components: row " + std::to_string(*child->row) + " is full");
      }
      continue;
    }
    bool placed = false;
    for (std::size_t row = 0; row < limits::kActionRows && !placed; ++row) {
      placed = place(child.get(), row);
    }
    if (!placed) invalid_form_body("components: the items do not fit into five rows");
  }
  return rows;
}

kit::Json View::to_components() const {
  kit::Json out = kit::Json::array();
  for (const auto& row : layout()) {
    // Empty rows are dropped, so a lone item fixed to row 3 is sent as the first and only action
    // row.
    if (row.empty()) continue;
    kit::Json items = kit::Json::array();
    for (const Item* item : row) items.push_back(item->to_json());
    out.push_back(
        {{"type", static_cast<int>(ComponentType::action_row)}, {"components", std::move(items)}});
  }
  return out;
}

void View::validate() const {
  // Views into the items' own strings save copies; they hold because no id changes during the
  // loop. The layout pass at the end is run only for the exception it may throw.
  std::set<std::string_view> ids;
  for (const auto& child : children_) {
    child->validate();
    const bool link = child->type() == ComponentType::button &&
                      static_cast<const Button&>(*child).url.has_value();
    // Discord refuses a message whose components share a custom id.
    if (!link && !ids.insert(child->custom_id).second) {
      invalid_form_body("components.custom_id: Component custom id cannot be duplicated");
    }
  }
  (void)layout();
}

void View::on_error(Interaction&, const std::exception& error, Item& item) {
  std::cerr << "Ignoring exception in view for item " << item.custom_id << ": "
            << describe_failure(error) << std::endl;
}

// The check comes before refresh_state(), so a refused click leaves a select's earlier values in
// place. An exception from the check reaches on_error() just like one from the callback; one
// thrown by on_error() itself goes to the caller.
void View::dispatch(Interaction& interaction, Item& item) {
  try {
    if (!interaction_check(interaction)) return;
    item.refresh_state(interaction);
    item.on_interaction(interaction);
  } catch (const std::exception& error) {
    on_error(interaction, error, item);
  }
}

// Each call starts the full time-out afresh: with 180 seconds, a call at second 100 moves the
// deadline to second 280. Until the first call there is no deadline, even if a time-out is set.
void View::refresh_deadline(std::chrono::steady_clock::time_point now) {
  if (timeout_) {
    deadline_ = now + *timeout_;
  } else {
    deadline_.reset();
  }
}

// The deadline itself already counts as expired; without one the view never expires.
bool View::expired(std::chrono::steady_clock::time_point now) const {
  return deadline_ && now >= *deadline_;
}

kit::Json TextInput::to_json() const {
  kit::Json out = {{"type", static_cast<int>(ComponentType::text_input)},
                   {"custom_id", custom_id},
                   {"label", label},
                   {"style", static_cast<int>(style)},
                   {"required", required}};
  if (placeholder) out["placeholder"] = *placeholder;
  // The preset text goes out under the key "value", while the member named value holds what the
  // user entered and is not sent.
  if (default_value) out["value"] = *default_value;
  if (min_length) out["min_length"] = *min_length;
  if (max_length) out["max_length"] = *max_length;
  return out;
}

Modal::Modal(std::string title, std::string custom_id,
             std::optional<std::chrono::milliseconds> timeout)
    : title_(std::move(title)),
      custom_id_(custom_id.empty() ? random_custom_id() : std::move(custom_id)),
      timeout_(timeout) {}

// Adding may move the stored inputs, so pointers obtained earlier from input() must not be used
// afterwards. The number of inputs is checked in validate(), not here.
Modal& Modal::add_input(TextInput input) {
  if (input.custom_id.empty()) input.custom_id = random_custom_id();
  inputs_.push_back(std::move(input));
  return *this;
}

const TextInput* Modal::input(const std::string& custom_id) const {
  for (const auto& input : inputs_) {
    if (input.custom_id == custom_id) return &input;
  }
  return nullptr;
}

kit::Json Modal::to_json() const {
  kit::Json rows = kit::Json::array();
  for (const auto& input : inputs_) {
    // Each text input gets an action row to itself, so the five inputs allowed make five rows.
    rows.push_back({{"type", static_cast<int>(ComponentType::action_row)},
                    {"components", kit::Json::array({input.to_json()})}});
  }
  return {{"title", title_}, {"custom_id", custom_id_}, {"components", std::move(rows)}};
}

void Modal::validate() const {
  if (title_.empty()) invalid_form_body("data.title: This field is required");
  check_length(title_, limits::kModalTitle, "data.title");
  check_length(custom_id_, limits::kCustomId, "data.custom_id");
  if (inputs_.empty() || inputs_.size() > limits::kModalInputs) {
    invalid_form_body("data.components: Must be between 1 and 5 in length.");
  }
  const int most = static_cast<int>(limits::kTextInputValue);
  for (const auto& input : inputs_) {
    if (input.label.empty()) invalid_form_body("data.components.label: This field is required");
    check_length(input.label, limits::kTextInputLabel, "data.components.label");
    check_length(input.custom_id, limits::kCustomId, "data.components.custom_id");
    if (input.placeholder) {
      check_length(*input.placeholder, limits::kTextInputPlaceholder,
                   "data.components.placeholder");
    }
    if (input.default_value) {
      check_length(*input.default_value, limits::kTextInputValue, "data.components.value");
    }
    // Each bound is checked only when set, and the two are compared only when both are. A minimum
    // of 0 is valid but a maximum of 0 is not; 10 with 5 fails on the comparison.
    if ((input.min_length && (*input.min_length < 0 || *input.min_length > most)) ||
        (input.max_length && (*input.max_length < 1 || *input.max_length > most)) ||
        (input.min_length && input.max_length && *input.min_length > *input.max_length)) {
      invalid_form_body("data.components: min_length and max_length must lie between 0 and 4000");
    }
  }
}

// Exceptions from the callback are not caught here, unlike in View::dispatch(); passing them to
// on_error() is up to the caller.
void Modal::on_submit(Interaction& interaction) {
  if (submit_callback) submit_callback(interaction, *this);
}

void Modal::on_error(Interaction&, const std::exception& error) {
  std::cerr << "Ignoring exception in modal " << custom_id_ << ": " << describe_failure(error)
            << std::endl;
}

}  // namespace kd::discord
