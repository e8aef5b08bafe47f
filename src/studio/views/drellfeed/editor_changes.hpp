#pragma once

// What one editor of the social hub (the post editor, the plan tab, the connections) has on its
// way through the page's service, so that every answer lands on the record it was sent for and no
// list answer older than a change is shown (the rule of common/record_changes.hpp):
//
// - Saves go through common::RecordSaves: each is numbered, its answer and its own failure name
//   that number, and a new record's second save waits for the first one's id.
// - Other changes (removals, workflow actions, connection tests) take a number from change().
//   Their numbers come from the program's one sequence (common::request_number()), as the saves'
//   do, so both can share a service's signals.
// - A record counts as changing from its change's sending until a list load sent after the answer
//   is shown (or the change failed). Meanwhile the editor opens it on what was last sent for it,
//   never on the list's older copy.
// - A list load carries a stamp from load_sent(); an answer to a load sent before a change was
//   answered is stale and not shown: the reload that follows every change brings what is stored.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "kit/json.hpp"
#include "studio/views/common/record_changes.hpp"

namespace kd::studio::views::drellfeed {

class EditorChanges final {
 public:
  using Send = common::RecordSaves::Send;
  using Stamp = common::RecordChanges::Stamp;

  // `send` hands a save to the service (none: the editor saves nothing through this).
  explicit EditorChanges(Send send = {});
  EditorChanges(const EditorChanges&) = delete;
  EditorChanges& operator=(const EditorChanges&) = delete;

  QString new_key() { return saves_.new_key(); }
  static bool is_new(const QString& key) { return common::RecordSaves::is_new(key); }
  QString id_of(const QString& key) const { return saves_.id_of(key); }

  // The record's save (see common::RecordSaves::save).
  void save(const QString& key, kit::Json record) { saves_.save(key, std::move(record)); }
  // A save's answer: the key it was for (nothing: not one of these saves).
  std::optional<QString> saved(std::uint64_t request, const QString& id);
  // A save's or a change's failure: the change no longer counts; for a save, the key it was for
  // (a save that waited behind a failed creation goes out as the creation).
  std::optional<QString> failed(std::uint64_t request);

  // Another change of `record` goes out: the number its answer and failure carry. With `acting`
  // it counts for acting(), not for what the editor opens.
  std::uint64_t change(const QString& record, bool acting = false);
  // The change's answer: the record it was for (nothing: not one of these changes).
  std::optional<QString> changed(std::uint64_t request);

  // Whether a save of the record (or any change of it) is on its way or awaits its reload.
  bool changing(const QString& record) const;
  // Whether a change made with `acting` is.
  bool acting(const QString& record) const;
  // Whether a save of the record `key` names runs or waits, or its reload is not yet shown (also
  // one sent under the new record's key once it has its id).
  bool saving(const QString& key) const;

  Stamp load_sent() { return changes_.load_sent(); }
  // Stamp 0: a list given without a stamp, shown as it is.
  bool stale(Stamp stamp) const { return stamp != 0 && changes_.stale(stamp); }
  void load_shown(Stamp stamp);

  // What the editor opens of a stored record: the record, with the members last sent for it while
  // its save is on its way or its reload not yet shown.
  kit::Json opened(const QString& id, const kit::Json& stored) const;

  // Told each time a record starts or stops changing.
  void set_on_change(std::function<void()> on_change) {
    changes_.set_on_change(std::move(on_change));
  }

 private:
  void sent(kit::Json record, std::uint64_t request);
  void forget_settled();

  Send send_;
  common::RecordSaves saves_;
  common::RecordChanges changes_;
  // Request number -> the change's ticket and the record it names.
  struct Open {
    common::RecordChanges::Ticket ticket;
    QString record;
  };
  std::map<std::uint64_t, Open> open_;
  // Stored id -> the record as last sent.
  std::map<QString, kit::Json> sent_;
};

}  // namespace kd::studio::views::drellfeed
