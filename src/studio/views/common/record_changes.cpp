/*
 * Tracks changes on their way, counted per record, and saves, matched by request number.
 * RecordChanges stamps loads and answers from one counter, so comparing two stamps tells which
 * came first; begin() opens a ticket, and end(), drop() or load_shown() closes it through
 * remove(). RecordSaves sends through send() and settles answers and failures alike in ended(),
 * which also releases a save held behind a creation.
 */
#include "studio/views/common/record_changes.hpp"

#include <atomic>
#include <utility>
#include <vector>

namespace kd::studio::views::common {

std::uint64_t request_number() {
  static std::atomic<std::uint64_t> counter{0};
  // Counting starts at 1, and the atomic increment gives concurrent callers different numbers.
  return ++counter;
}

namespace {

const QString& new_prefix() {
  static const QString prefix = QStringLiteral("new:");
  return prefix;
}

}  // namespace

// --- RecordChanges

RecordChanges::Ticket RecordChanges::begin(const QString& record) {
  const Ticket ticket = ++next_;
  open_.emplace(ticket, Open{record, 0});
  ++counts_[record];
  // Runs last, so a hook that asks changing() already sees this ticket.
  changed();
  return ticket;
}

void RecordChanges::end(Ticket ticket, bool applied, bool await_load) {
  const auto found = open_.find(ticket);
  if (found == open_.end()) return;
  if (applied) applied_ = ++clock_;
  // Say a load went out at stamp 1 and this answer sets clock_ and applied_ to 2: stale(1) now
  // holds, and the ticket stays open until load_shown() gets a later stamp, such as 3.
  if (applied && await_load) {
    found->second.answered = clock_;
    return;
  }
  remove(ticket);
}

void RecordChanges::drop(Ticket ticket) {
  const auto found = open_.find(ticket);
  if (found != open_.end() && found->second.answered == 0) remove(ticket);
}

void RecordChanges::remove(Ticket ticket) {
  const auto found = open_.find(ticket);
  if (found == open_.end()) return;
  const auto count = counts_.find(found->second.record);
  // Two open tickets of one record count 2; the entry goes with the last of them, because
  // changing() tests only whether it exists.
  if (count != counts_.end() && --count->second <= 0) counts_.erase(count);
  open_.erase(found);
  changed();
}

void RecordChanges::load_shown(Stamp stamp) {
  // Collected first, because remove() erases from open_ and runs the hook, and either could
  // invalidate the loop's iterator.
  std::vector<Ticket> settled;
  for (const auto& [ticket, open] : open_) {
    if (open.answered != 0 && open.answered < stamp) settled.push_back(ticket);
  }
  for (const Ticket ticket : settled) remove(ticket);
}

bool RecordChanges::changing(const QString& record) const { return counts_.contains(record); }

void RecordChanges::changed() const {
  if (on_change_) {
    // A copy: the hook may replace itself.
    const std::function<void()> hook = on_change_;
    hook();
  }
}

// --- RecordSaves

QString RecordSaves::new_key() { return new_prefix() + QString::number(request_number()); }

bool RecordSaves::is_new(const QString& key) { return key.startsWith(new_prefix()); }

QString RecordSaves::id_of(const QString& key) const {
  if (!is_new(key)) return key;
  const auto found = created_.find(key);
  return found == created_.end() ? QString() : found->second;
}

void RecordSaves::save(const QString& key, kit::Json record) {
  if (is_new(key) && creating_.contains(key)) {
    // Sent now it would create the record a second time.
    waiting_[key] = std::move(record);
    return;
  }
  send(key, std::move(record));
}

void RecordSaves::send(const QString& key, kit::Json record) {
  const QString id = id_of(key);
  record["id"] = id.toStdString();
  const std::uint64_t request = request_number();
  sent_.emplace(request, key);
  if (id.isEmpty()) creating_[key] = request;
  // The service may answer at once (a closed one never does); the bookkeeping is done by then.
  send_(record, request);
}

std::optional<QString> RecordSaves::saved(std::uint64_t request, const QString& id) {
  return ended(request, &id);
}

std::optional<QString> RecordSaves::failed(std::uint64_t request) {
  return ended(request, nullptr);
}

std::optional<QString> RecordSaves::ended(std::uint64_t request, const QString* id) {
  const auto found = sent_.find(request);
  if (found == sent_.end()) return std::nullopt;
  // A copy, since the entry it comes from is erased next.
  const QString key = found->second;
  sent_.erase(found);
  const auto creation = creating_.find(key);
  if (creation != creating_.end() && creation->second == request) {
    creating_.erase(creation);
    // Stored before the held save goes out, because send() looks the id up through id_of(): for
    // key new:1 answered with id 17, the held record leaves with id 17.
    if (id && !id->isEmpty()) created_[key] = *id;
    // With the id, the save that waited goes out as an update; without one (a failed creation),
    // nothing was created and its newer content goes out as the creation.
    if (auto waiting = waiting_.extract(key)) send(key, std::move(waiting.mapped()));
  }
  return key;
}

bool RecordSaves::saving(const QString& key) const {
  if (waiting_.contains(key)) return true;
  for (const auto& [request, sent] : sent_) {
    if (sent == key) return true;
  }
  return false;
}

}  // namespace kd::studio::views::common
