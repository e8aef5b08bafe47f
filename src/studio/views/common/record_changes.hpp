#pragma once

// What a page knows of its changes on their way, so that every answer lands on the record it was
// asked for and no form opens on data older than a change. The rule every page and panel follows:
//
// - A change names the record it is for (its id, or the key of a new record), and its answer is
//   applied to that record only, never to "the current selection". Which record an editor shows
//   changes only by the user.
// - While a change of a record is on its way (sent and not answered, or answered and the reload
//   after it not yet shown), nothing opens a form on that record: the actions that would are off.
//   Nothing opens a form on loaded data before the first answer is shown.
// - A load sent before a change's answer was applied never overwrites what that answer showed.
// - A second save of a new record waits for the first one's id and then goes out as an update.
// - A waiting save runs or is reported: only its own failure ends it, never another call's.
//
// PageFlow keeps a RecordChanges for the calls it runs (PageFlow::change_of, call_of, changing,
// may_open, add_form_button). Pages whose calls go through a service of their own keep one
// RecordSaves per editor: it numbers each save, matches answers and failures by that number, and
// holds a new record's second save until the first one's id is known.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kit/json.hpp"

namespace kd::studio::views::common {

// A request number no other request of the program has (RecordSaves numbers its saves with it):
// a service's answers and failures name it, and editors that share the service's signals never
// take each other's.
std::uint64_t request_number();

class RecordChanges final {
 public:
  using Ticket = std::uint64_t;
  using Stamp = std::uint64_t;

  // A change of `record` goes out; the record counts as changing until end().
  Ticket begin(const QString& record);
  // The change's answer was handled. `applied`: it changed what is stored (a load sent before now
  // is stale from here on). `await_load`: the record stays changing until a load sent after now
  // is shown (the reload that follows the change).
  void end(Ticket ticket, bool applied, bool await_load);
  // The change ended without an answer that could be applied (its handler threw): unless it was
  // answered and awaits its reload, it no longer counts.
  void drop(Ticket ticket);

  // A load goes out: the stamp its answer is judged by.
  Stamp load_sent() { return ++clock_; }
  // An answer to a load sent at `stamp` would draw data older than a change answered since.
  bool stale(Stamp stamp) const { return stamp < applied_; }
  // The answer to a load sent at `stamp` was shown: changes that waited for it are settled.
  void load_shown(Stamp stamp);

  // Whether a change of `record` is on its way (or its reload not yet shown).
  bool changing(const QString& record) const;
  // Whether a change of any record is.
  bool changing() const { return !open_.empty(); }

  // Told each time a record starts or stops changing.
  void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }

 private:
  struct Open {
    QString record;
    // 0 while its answer is on its way; else the clock when it was answered (and a load sent
    // after that settles it).
    Stamp answered = 0;
  };

  void remove(Ticket ticket);
  void changed() const;

  std::map<Ticket, Open> open_;
  std::map<QString, int> counts_;
  Ticket next_ = 0;
  Stamp clock_ = 0;
  Stamp applied_ = 0;
  std::function<void()> on_change_;
};

// Saves of one editor's records through a service that answers by signal. Every save goes out
// with a request number of its own, and the service names that number in its answer and in its
// failure; the editor learns from saved() and failed() which record an answer was for.
//
//   RecordSaves saves([this](const kit::Json& record, quint64 request) {
//     service_->save_panel(record, request);
//   });
//   current_ = saves.new_key();                   // the editor's new record
//   saves.save(current_, collect());              // "id" is filled in from the key
//   ... on panelSaved(answer, request):
//   if (auto key = saves.saved(request, id_of(answer))) { ... the answer is for *key ... }
class RecordSaves final {
 public:
  // Sends `record` (its "id" the stored id, empty for a new record) under `request`.
  using Send = std::function<void(const kit::Json& record, std::uint64_t request)>;

  explicit RecordSaves(Send send) : send_(std::move(send)) {}

  // A key for a record that is not stored yet ("new:1", …); keys of stored records are their ids.
  QString new_key();
  static bool is_new(const QString& key);
  // The stored id of the record `key` names: a stored id itself, a new record's once its first
  // save was answered, else empty.
  QString id_of(const QString& key) const;

  // Sends the record now, or, while the first save of the same new record is on its way, keeps it
  // (the newest content) for when that save's id is known. The record's "id" is set from the key.
  void save(const QString& key, kit::Json record);

  // The answer to `request`, with the id the server gave the record: the key it was saved for
  // (nothing: not a request of these saves). A save that waited for this id goes out now.
  std::optional<QString> saved(std::uint64_t request, const QString& id);
  // The failure of `request`: the key it was for. A save that waited behind a failed creation
  // goes out as the creation; other saves are not touched.
  std::optional<QString> failed(std::uint64_t request);

  // Whether a save of the record runs or waits.
  bool saving(const QString& key) const;
  bool saving() const { return !sent_.empty(); }

 private:
  void send(const QString& key, kit::Json record);
  // saved() with the answer's id, failed() without one.
  std::optional<QString> ended(std::uint64_t request, const QString* id);

  Send send_;
  // Request number -> the key it was sent for.
  std::map<std::uint64_t, QString> sent_;
  // New record keys whose creation is on its way.
  std::map<QString, std::uint64_t> creating_;
  // Saves kept for a creation's answer.
  std::map<QString, kit::Json> waiting_;
  // New record keys -> the id their creation gave.
  std::map<QString, QString> created_;
};

}  // namespace kd::studio::views::common
