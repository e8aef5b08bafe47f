#pragma once

// Message components: buttons and selects laid out in a view, text inputs in a modal. A view whose
// items all carry their own custom ids and which never times out is persistent: registered with
// the client, it answers clicks on messages sent before the current run.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discord/models.hpp"
#include "kit/json.hpp"

namespace kd::discord {

class Interaction;
class View;

namespace limits {
inline constexpr std::size_t kCustomId = 100;
inline constexpr std::size_t kActionRows = 5;
inline constexpr std::size_t kRowWidth = 5;
inline constexpr std::size_t kViewItems = 25;
inline constexpr std::size_t kButtonLabel = 80;
inline constexpr std::size_t kButtonUrl = 512;
inline constexpr std::size_t kSelectPlaceholder = 150;
inline constexpr std::size_t kSelectOptions = 25;
inline constexpr std::size_t kSelectOptionText = 100;  // label, value and description each
inline constexpr std::size_t kModalTitle = 45;
inline constexpr std::size_t kModalInputs = 5;
inline constexpr std::size_t kTextInputLabel = 45;
inline constexpr std::size_t kTextInputPlaceholder = 100;
inline constexpr std::size_t kTextInputValue = 4000;
}  // namespace limits

enum class ComponentType {
  action_row = 1,
  button = 2,
  string_select = 3,
  text_input = 4,
  user_select = 5,
  role_select = 6,
  mentionable_select = 7,
  channel_select = 8,
};

enum class ButtonStyle { primary = 1, secondary = 2, success = 3, danger = 4, link = 5 };

// Views and modals default to this time-out, as the client library does.
inline constexpr std::chrono::milliseconds kDefaultViewTimeout{180'000};

class Item {
 public:
  virtual ~Item() = default;
  virtual ComponentType type() const = 0;
  virtual kit::Json to_json() const = 0;
  // Places taken in an action row: a button takes one, a select the whole row.
  virtual std::size_t width() const = 0;
  // Reads what the interaction reports for this item (chosen values) before the callback runs.
  virtual void refresh_state(const Interaction&) {}
  // Runs on a click; the default calls `callback` when one is set.
  virtual void on_interaction(Interaction& interaction);
  // Throws HTTPException (invalid form body) for a value outside Discord's limits.
  virtual void validate() const;

  std::string custom_id;   // empty: a random id is given when the item joins a view
  std::optional<int> row;  // 0 to 4, or automatic placement
  bool custom_id_set = false;
  std::function<void(Interaction&)> callback;
  View* view = nullptr;
};

class Button : public Item {
 public:
  Button() = default;
  Button(std::string label, std::string custom_id, ButtonStyle style = ButtonStyle::primary);
  static std::shared_ptr<Button> link(std::string label, std::string url);

  ComponentType type() const override { return ComponentType::button; }
  kit::Json to_json() const override;
  std::size_t width() const override { return 1; }
  void validate() const override;

  std::optional<std::string> label;
  std::optional<std::string> emoji;
  ButtonStyle style = ButtonStyle::primary;
  std::optional<std::string> url;  // a link button: Discord opens it and never tells the bot
  bool disabled = false;
};

struct SelectOption {
  std::string label;
  std::string value;
  std::optional<std::string> description;
  std::optional<std::string> emoji;
  bool is_default = false;
  bool operator==(const SelectOption&) const = default;
};

// String, role, user, mentionable and channel selects; `values` holds the choice of the current
// interaction (option values, or the chosen ids in decimal).
class Select : public Item {
 public:
  explicit Select(ComponentType kind = ComponentType::string_select) : kind_(kind) {}

  ComponentType type() const override { return kind_; }
  kit::Json to_json() const override;
  std::size_t width() const override { return limits::kRowWidth; }
  void refresh_state(const Interaction& interaction) override;
  void validate() const override;

  std::optional<std::string> placeholder;
  int min_values = 1;
  int max_values = 1;
  std::vector<SelectOption> options;       // string selects only
  std::vector<ChannelType> channel_types;  // channel selects only
  bool disabled = false;
  std::vector<std::string> values;

 private:
  ComponentType kind_;
};

// A row of buttons and selects with a time-out. Items keep the order in which they were added;
// rows are filled as Discord's clients show them.
class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(std::optional<std::chrono::milliseconds> timeout = kDefaultViewTimeout);
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  View& add_item(std::shared_ptr<Item> item);
  void remove_item(const Item* item);
  void clear_items();
  const std::vector<std::shared_ptr<Item>>& children() const { return children_; }
  Item* find(const std::string& custom_id) const;

  const std::optional<std::chrono::milliseconds>& timeout() const { return timeout_; }
  // Every item has its own custom id and there is no time-out.
  bool is_persistent() const;
  // Stops answering; the message and its components stay as they are.
  void stop() { finished_ = true; }
  bool is_finished() const { return finished_; }

  // The action rows; throws HTTPException when the items do not fit five rows of five.
  kit::Json to_components() const;
  void validate() const;

  // A false answer drops the click without running the item.
  virtual bool interaction_check(Interaction&) { return true; }
  virtual void on_timeout() {}
  // A failure inside an item's callback; the default reports it on the error stream.
  virtual void on_error(Interaction& interaction, const std::exception& error, Item& item);

  // Runs the item for the interaction; used by the client.
  void dispatch(Interaction& interaction, Item& item);

  // Time-out bookkeeping against the backend's clock.
  void refresh_deadline(std::chrono::steady_clock::time_point now);
  bool expired(std::chrono::steady_clock::time_point now) const;

 private:
  std::vector<std::vector<Item*>> layout() const;

  std::optional<std::chrono::milliseconds> timeout_;
  std::vector<std::shared_ptr<Item>> children_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool finished_ = false;
};

enum class TextInputStyle { short_ = 1, paragraph = 2 };

struct TextInput {
  std::string custom_id;
  std::string label;
  TextInputStyle style = TextInputStyle::short_;
  std::optional<std::string> placeholder;
  std::optional<std::string> default_value;
  bool required = true;
  std::optional<int> min_length;
  std::optional<int> max_length;
  std::string value;  // what the user entered, after submission

  kit::Json to_json() const;
};

// A form of up to five text inputs, shown as the answer to an interaction.
class Modal : public std::enable_shared_from_this<Modal> {
 public:
  Modal(std::string title, std::string custom_id = {},
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  virtual ~Modal() = default;
  Modal(const Modal&) = delete;
  Modal& operator=(const Modal&) = delete;

  Modal& add_input(TextInput input);
  std::vector<TextInput>& inputs() { return inputs_; }
  const std::vector<TextInput>& inputs() const { return inputs_; }
  const TextInput* input(const std::string& custom_id) const;
  const std::string& title() const { return title_; }
  const std::string& custom_id() const { return custom_id_; }
  const std::optional<std::chrono::milliseconds>& timeout() const { return timeout_; }

  kit::Json to_json() const;
  void validate() const;

  // Runs with the entered values filled in; the default calls `submit_callback`.
  virtual void on_submit(Interaction& interaction);
  virtual void on_error(Interaction& interaction, const std::exception& error);
  std::function<void(Interaction&, Modal&)> submit_callback;

 private:
  std::string title_;
  std::string custom_id_;
  std::optional<std::chrono::milliseconds> timeout_;
  std::vector<TextInput> inputs_;
};

SelectOption select_option(std::string label, std::string value,
                           std::optional<std::string> description = std::nullopt);
TextInput text_input(std::string custom_id, std::string label,
                     TextInputStyle style = TextInputStyle::short_);

// A random custom id for items and modals that do not name one.
std::string random_custom_id();

}  // namespace kd::discord
