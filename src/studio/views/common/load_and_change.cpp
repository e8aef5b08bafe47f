/*
 * Checks each load answer before it is drawn, and reads single values out of answers with a
 * default for a missing or mistyped one. refresh() hands the load to the flow, loaded_answer()
 * either warns or emits loaded(), and the connection made in the constructor turns that signal
 * into _show(). A successful change comes back to refresh() through the flow's reload hook.
 */
#include "studio/views/common/load_and_change.hpp"

#include <QLabel>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "kit/json_numbers.hpp"
#include "kit/text.hpp"
#include "studio/views/common/tables.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::common {

const QString& LoadAndChangePage::INVALID_ANSWER() {
  static const QString text = QStringLiteral("Die VPS-Steuerung lieferte eine ungültige Antwort.");
  return text;
}

LoadAndChangePage::LoadAndChangePage(QString title, std::string workspace_key, RemoteCall load,
                                     QWidget* parent)
    : StudioPage(parent),
      workspace_key_(std::move(workspace_key)),
      load_(std::move(load)),
      flow_(this, std::move(title)) {
  // The lambda reaches the pure virtual _show() only when the signal fires, so constructing the
  // page never calls into a subclass that is not built yet.
  connect(this, &LoadAndChangePage::loaded, this,
          [this](const kit::Json& workspace) { _show(workspace); });
  flow_.set_on_failure([this](const QString& error) { Q_EMIT failed(error); });
  flow_.set_reload([this] { refresh(); });
}

// The subclass part is already destroyed here, so an answer delivered now would find no _show() to
// call. The flow is therefore stopped before any member goes.
LoadAndChangePage::~LoadAndChangePage() { flow_.shutdown(); }

void LoadAndChangePage::refresh() {
  // The worker gets its own copy of load_, so it never reads the page and the member stays usable
  // for the next refresh.
  flow_.load([load = load_](link::RemoteControlClient& client) { return load(client); },
             [this](const kit::Json& answer) { loaded_answer(answer); });
}

void LoadAndChangePage::loaded_answer(const kit::Json& answer) {
  // Only the key's presence is tested: with the key "devices", {"devices": null} passes and is
  // drawn, while {} or a list is reported.
  if (!answer.is_object() || !answer.contains(workspace_key_)) {
    flow_.warn(INVALID_ANSWER());
    return;
  }
  Q_EMIT loaded(answer);
}

void LoadAndChangePage::change(RemoteCall call) {
  flow_.change(
      [call = std::move(call)](link::RemoteControlClient& client) { return call(client); });
}

void LoadAndChangePage::fetch(const QString& action, RemoteCall call,
                              std::function<void(const kit::Json&)> done) {
  flow_.fetch(
      action, [call = std::move(call)](link::RemoteControlClient& client) { return call(client); },
      std::move(done));
}

QLabel* LoadAndChangePage::heading(const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, parent);
  label->setObjectName(QStringLiteral("KDSectionTitle"));
  label->setWordWrap(true);
  return label;
}

// The result refers into record or to the static null, so record must outlive it; a temporary
// would leave it dangling.
const kit::Json& json_member(const kit::Json& record, const char* key) {
  static const kit::Json none;
  if (!record.is_object()) return none;
  const auto found = record.find(key);
  return found == record.end() ? none : *found;
}

const kit::Json& list_member(const kit::Json& record, const char* key) {
  static const kit::Json empty = kit::Json::array();
  const kit::Json& found = json_member(record, key);
  return found.is_array() ? found : empty;
}

// A text must be digits to its end once stripped: " 12 " gives 12, but "12a", "12.5" and "+5" give
// 0, because parsing stops early or never starts.
long long whole_number(const kit::Json& value) {
  if (value.is_string()) {
    const std::string_view text = kit::strip(value.get_ref<const std::string&>());
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return number >= 0 && number <= kit::MAX_EXACT_JSON_INTEGER ? number : 0;
  }
  return kit::whole_number(value, 0, kit::MAX_EXACT_JSON_INTEGER).value_or(0);
}

// Clamping comes before the cast, so 3000000000 becomes 2147483647 instead of wrapping, and a
// negative count becomes 0.
int badge_count(long long count) {
  return static_cast<int>(std::clamp<long long>(count, 0, std::numeric_limits<int>::max()));
}

std::string id_text(const kit::Json& id) { return cell_text(id).toStdString(); }

}  // namespace kd::studio::views::common
