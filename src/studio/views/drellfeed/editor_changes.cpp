/*
 * Books each outgoing change twice: by request number in open_ and by record name in changes_.
 * Saves arrive from saves_ through sent(), which also keeps a copy under the stored id; for other
 * changes change() only gives out the number. An answer or failure closes the open_ entry, but the
 * copy stays until a failure or a shown load finds the record no longer changing. Until then
 * opened() lays it over the list's record.
 */
#include "studio/views/drellfeed/editor_changes.hpp"

#include <utility>

#include "link/endpoint.hpp"
#include "studio/views/common/text.hpp"

namespace kd::studio::views::drellfeed {

namespace {

// The name an acting change of a record counts under, apart from its saves.
QString acting_name(const QString& record) { return QStringLiteral("act:") + record; }

}  // namespace

EditorChanges::EditorChanges(Send send)
    : send_(std::move(send)),
      saves_([this](const kit::Json& record, std::uint64_t request) { sent(record, request); }) {}

void EditorChanges::sent(kit::Json record, std::uint64_t request) {
  const QString id = common::qtext(link::endpoint::id_text(record));
  // Booked before send_ runs, so that even an immediate answer finds its entry. A record without
  // an id is begun under the empty name and leaves no copy.
  open_[request] = Open{changes_.begin(id), id};
  if (!id.isEmpty()) sent_[id] = record;
  if (send_) send_(record, request);
}

std::optional<QString> EditorChanges::saved(std::uint64_t request, const QString& id) {
  // The saves first: whoever is told of the change's end sees what still saves.
  std::optional<QString> key = saves_.saved(request, id);
  if (const auto found = open_.find(request); found != open_.end()) {
    // The ticket is copied out because erase() invalidates the iterator.
    const common::RecordChanges::Ticket ticket = found->second.ticket;
    open_.erase(found);
    changes_.end(ticket, true, true);
  }
  return key;
}

std::optional<QString> EditorChanges::failed(std::uint64_t request) {
  std::optional<QString> key = saves_.failed(request);
  if (const auto found = open_.find(request); found != open_.end()) {
    const common::RecordChanges::Ticket ticket = found->second.ticket;
    open_.erase(found);
    changes_.end(ticket, false, false);
  }
  forget_settled();
  return key;
}

std::uint64_t EditorChanges::change(const QString& record, bool acting) {
  // From the program's one sequence, as the saves' numbers: the two never meet.
  const std::uint64_t request = common::request_number();
  // An acting change of "7" counts as "act:7", so changing("7") ignores it, while the entry keeps
  // "7" for changed() to return.
  open_[request] = Open{changes_.begin(acting ? acting_name(record) : record), record};
  return request;
}

std::optional<QString> EditorChanges::changed(std::uint64_t request) {
  const auto found = open_.find(request);
  if (found == open_.end()) return std::nullopt;
  const QString record = found->second.record;
  changes_.end(found->second.ticket, true, true);
  open_.erase(found);
  return record;
}

bool EditorChanges::changing(const QString& record) const { return changes_.changing(record); }

bool EditorChanges::saving(const QString& key) const {
  if (saves_.saving(key)) return true;
  const QString id = saves_.id_of(key);
  // The empty id is excluded because sent() begins every record without an id under that one name.
  return !id.isEmpty() && changes_.changing(id);
}

bool EditorChanges::acting(const QString& record) const {
  return changes_.changing(acting_name(record));
}

void EditorChanges::load_shown(Stamp stamp) {
  if (stamp == 0) return;
  changes_.load_shown(stamp);
  forget_settled();
}

void EditorChanges::forget_settled() {
  for (auto entry = sent_.begin(); entry != sent_.end();) {
    entry = changes_.changing(entry->first) ? std::next(entry) : sent_.erase(entry);
  }
}

kit::Json EditorChanges::opened(const QString& id, const kit::Json& stored) const {
  const auto found = sent_.find(id);
  if (found == sent_.end() || !changes_.changing(id)) return stored;
  kit::Json shown = stored.is_object() ? stored : kit::Json::object();
  // Sent members win and the others stay: stored {title: A, end: X} with sent {title: B} opens as
  // {title: B, end: X}.
  for (const auto& [key, value] : found->second.items()) shown[key] = value;
  return shown;
}

}  // namespace kd::studio::views::drellfeed
