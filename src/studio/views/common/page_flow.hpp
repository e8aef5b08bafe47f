#pragma once

// The one way a page or a panel loads its records from the server and changes them: load, change,
// reload, report. A page keeps one PageFlow as its last member (it goes first, before anything its
// calls or their outcomes use).
//
//   class FosterPage final : public main_window::StudioPage {
//    public:
//     FosterPage() : flow_(this, QStringLiteral("Pflegestellen & Vermittlung")) {
//       ...  // widgets; nothing is loaded while the window builds the page
//       flow_.add_button(create_, [] { return core::SessionManager::allows("foster.manage"); });
//       flow_.set_reload([this] { refresh(); });
//     }
//     void on_open() override {
//       if (flow_.first_open()) refresh();
//     }
//     void refresh() override {
//       flow_.load([](link::RemoteControlClient& c) { return c.foster_adoption_workspace(); },
//                  [this](const kit::Json& workspace) { show(workspace); });
//     }
//     void create() {
//       const kit::Json payload = dialog.payload();  // read on the GUI thread
//       flow_.change([payload](link::RemoteControlClient& c) { return c.create_foster(payload); });
//     }
//    private:
//     common::PageFlow flow_;  // last member
//   };
//
// What it guarantees:
// - Every call runs on the page's own tasks with a client from the saved connection (one per call,
//   or one for the whole page when asked for); nothing reaches a page that is gone, also when a
//   handler's box ended the page. A session without a server session sends nothing: building its
//   client fails, and the failure is shown as any other.
// - Loads: only the newest load's outcome is shown (or, with LoadMode::SingleFlight, a load asked
//   for while one runs is dropped). After a shown load the buttons follow their gates.
// - Changes, and calls whose answer the page takes itself, go out one after another in the order
//   made, whatever they change; a successful change ends with the page's reload.
// - The page's buttons are off while a load or a change runs or waits, and on again when the last
//   one has ended, also when its handler threw or the outcome was overtaken.
// - A failure shows one warning box: the call's title (else the page's), the lead sentence (when
//   one is set) and the error's text unchanged. A handler that throws is shown like a failure.
// - Records (see record_changes.hpp for the rule every page follows): a change names the record
//   it is for (change_of, call_of; change() names the page as a whole), and the record counts as
//   changing from the click until the reload after the answer is shown (or the call failed).
//   Buttons that open a form on loaded data (add_form_button) are off until a load's answer was
//   shown and while the record they open is changing; other openers (cards, double-clicks) ask
//   may_open(record). The answer of a load sent before a change's answer was applied is not
//   shown: the load runs again, so the page never goes back to what was stored before.
// - A load that fails may fall back on what the page kept (a snapshot): the fallback is read on the
//   worker and shown instead of the box.
//
// The work takes what it needs by value (read from the widgets before the call) and never touches
// the page or a widget. It is a function of the client (`link::RemoteControlClient&`), of the
// client's owner (`const std::shared_ptr<link::RemoteControlClient>&`, for a service built over
// the page's client) or of nothing (work that needs no client of the page's).

#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/cancel.hpp"
#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/page_tasks.hpp"
#include "studio/views/common/record_changes.hpp"

class QAbstractButton;
class QWidget;

namespace kd::studio::views::common {

// The box of a failed call: its title (empty: the page's) and the sentence before the error's
// text (empty: the page's lead, if any); `after` runs once the box was shown, while the page is
// still there (a form opened again with what was typed): after the unlock when the box waited
// for it.
struct FailureBox {
  QString title;
  QString lead;
  std::function<void()> after = {};
};

enum class LoadMode {
  // A new load overtakes the one running; only the newest outcome is shown.
  NewestOnly,
  // A load asked for while one runs is dropped (timers that refresh a page).
  SingleFlight,
};

struct FlowOptions {
  // How many calls may work at once (loads, the change queue, fetches and polls).
  int threads = 4;
  // One client for every call of the page, built on the first call that needs it (and again on
  // the next one while none could be built); the transport takes concurrent calls.
  bool shared_client = false;
  LoadMode load_mode = LoadMode::NewestOnly;
  // The sentence every failure box shows before the error's text (none when empty).
  QString lead;
};

// Where a flow's calls get their client. Shared with the workers, which may outlive a call's page.
class FlowClients final {
 public:
  explicit FlowClients(bool shared) : shared_(shared) {}
  std::shared_ptr<link::RemoteControlClient> get();

 private:
  const bool shared_;
  std::mutex mutex_;
  std::shared_ptr<link::RemoteControlClient> client_;
};

namespace detail {

// What a page's work returns, whichever of the three forms it takes.
template <class Work>
struct WorkResult {
  static auto probe() {
    if constexpr (std::is_invocable_v<Work&>) {
      return std::type_identity<std::invoke_result_t<Work&>>{};
    } else if constexpr (std::is_invocable_v<Work&, link::RemoteControlClient&>) {
      return std::type_identity<std::invoke_result_t<Work&, link::RemoteControlClient&>>{};
    } else {
      return std::type_identity<
          std::invoke_result_t<Work&, const std::shared_ptr<link::RemoteControlClient>&>>{};
    }
  }
  using type = typename decltype(probe())::type;
};

}  // namespace detail

class PageFlow final {
 public:
  // `owner` is the page or panel: the parent of the boxes. `title` titles its failure boxes.
  PageFlow(QWidget* owner, QString title, FlowOptions options = {});
  PageFlow(const PageFlow&) = delete;
  PageFlow& operator=(const PageFlow&) = delete;
  // shutdown().
  ~PageFlow();

  const QString& title() const { return title_; }

  // True exactly once: on the page's first opening, where its first load belongs.
  bool first_open();
  bool opened() const { return opened_; }

  // What a successful change ends with (the page's reload); nothing until set.
  void set_reload(std::function<void()> reload) { reload_ = std::move(reload); }
  void reload() const {
    if (reload_) reload_();
  }

  // A load that fails falls back: `read(error)` runs on the worker (nothing: no fallback) and
  // `show(error, fallback)` on the GUI thread in place of the box; it runs also without a fallback.
  void set_offline(std::function<kit::Json(const QString& error)> read,
                   std::function<void(const QString& error, const kit::Json& fallback)> show);

  // Loads: `show(answer)` on the GUI thread when this load is still the newest.
  template <class Work, class Show>
  void load(Work work, Show show, FailureBox failure = {});

  // A change of the page as a whole: change_of() with no record.
  template <class Work, class After = std::nullptr_t>
  void change(Work work, After after = nullptr, FailureBox failure = {}) {
    change_of(QString(), std::move(work), std::move(after), std::move(failure));
  }
  // A change of `record` (its id, or a new record's key): in the order made after every change
  // and call before it; on success `after(answer)` (when given), then the reload. The record is
  // changing until the reload's answer is shown.
  template <class Work, class After = std::nullptr_t>
  void change_of(const QString& record, Work work, After after = nullptr, FailureBox failure = {});

  // A call in the change queue whose answer `done` takes, with no reload after it (a read, or work
  // that changes nothing stored).
  template <class Work, class Done>
  void call(Work work, Done done, FailureBox failure = {});
  // A change of `record` whose answer `done` shows itself, with no reload after it: the record is
  // changing until `done` has run, and loads sent before are not shown afterwards.
  template <class Work, class Done>
  void call_of(const QString& record, Work work, Done done, FailureBox failure = {});

  // Whether a change of `record` (of any record) is on its way or its reload not yet shown.
  bool changing(const QString& record) const { return records_.changing(record); }
  bool changing() const { return records_.changing(); }
  // Whether a load's answer (or a kept snapshot in its place) has been shown.
  bool shown() const { return shown_; }
  // Pages that show what they hold without a load of the flow (a local session) say so here.
  void mark_shown();
  // Whether a form may open on the loaded data of `record` (empty: of the page): something was
  // shown, and neither the record nor the page as a whole is changing.
  bool may_open(const QString& record = {}) const;
  // Told each time a record starts or stops changing (to switch a card's actions).
  void set_on_changing(std::function<void()> on_changing) { on_changing_ = std::move(on_changing); }

  // A read whose answer `done` takes: only the newest call of the key is answered; it holds no
  // button and does not wait for the change queue.
  template <class Work, class Done>
  void fetch(const QString& key, Work work, Done done, FailureBox failure = {});

  // A call under a key of its own and the key's mode, whose outcome the page takes as it likes:
  // `done(answer)` or `failed(error)` (a throwing handler is logged). It holds no button. Returns
  // false when the call was dropped (a busy SingleFlight key: polls, timers). The flow's own keys
  // (LOAD_KEY, CHANGE_KEY, "fetch:…") are not for this.
  template <class Work, class Done, class Failed>
  bool keyed(const QString& key, TaskMode mode, Work work, Done done, Failed failed);

  // A button of the page: off while a load or a change runs or waits, else on as its gate said at
  // the end of the last shown load (on until the first one; no gate: always).
  void add_button(QAbstractButton* button, std::function<bool()> gate = {});
  // A button that opens a form on loaded data: as add_button, and off until a load's answer was
  // shown and while the record `record()` names (nothing: the page as a whole) is changing.
  void add_form_button(QAbstractButton* button, std::function<bool()> gate = {},
                       std::function<QString()> record = {});
  // Reads every gate again.
  void apply_gates();
  // Whether a load or a change runs or waits.
  bool busy() const;
  bool busy(const QString& key) const { return tasks_.busy(key); }

  // The failure box (after the failure hook, when set), followed by the box's `after`.
  void warn(const QString& error, const FailureBox& failure = {}) const;
  // Told the text of every failure just before its box shows (a page's failure signal).
  void set_on_failure(std::function<void(const QString& error)> on_failure) {
    on_failure_ = std::move(on_failure);
  }

  PageTasks& tasks() { return tasks_; }
  // Where the calls get their client, for work of nothing that must tell a client it could not
  // build from a failure of the call itself (a poll that then says nothing and tries again).
  const std::shared_ptr<FlowClients>& clients() const { return clients_; }
  // Breaks the calls off and drops what waits; afterwards nothing runs and nothing is delivered.
  void shutdown();

  // The keys the flow runs its calls under.
  static const QString& LOAD_KEY();
  static const QString& CHANGE_KEY();

 private:
  struct Button {
    QPointer<QAbstractButton> button;
    std::function<bool()> gate;
    bool open = true;
    bool form = false;
    std::function<QString()> record;
  };

  // A load's outcome when the offline hook took its failure.
  struct Offline {
    QString error;
    kit::Json fallback;
  };

  // `work` as a call of nothing that first obtains its client.
  template <class Work>
  auto with_client(Work work);

  // The handler of an outcome: failures to the box, a throwing `take` shown as a failure too.
  template <class Result, class Take>
  auto taking(Take take, FailureBox failure);

  // The change's handler: ends the record's change before a failure box, after a success's
  // `take`.
  template <class Result, class Take>
  auto ending(RecordChanges::Ticket ticket, Take take, FailureBox failure);

  void update_buttons();
  void settled(const QString& key);
  void records_changed();

  QWidget* owner_;
  QString title_;
  FlowOptions options_;
  std::shared_ptr<FlowClients> clients_;
  std::function<void()> reload_;
  std::function<void(const QString&)> on_failure_;
  std::function<kit::Json(const QString&)> offline_read_;
  std::function<void(const QString&, const kit::Json&)> offline_show_;
  std::function<void()> on_changing_;
  std::vector<Button> buttons_;
  RecordChanges records_;
  bool opened_ = false;
  bool shown_ = false;
  // Expires with the flow: a handler that ended the page leaves the flow alone afterwards.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Last: it goes first, and with it every outcome still on its way.
  PageTasks tasks_;
};

// --- templates

template <class Work>
auto PageFlow::with_client(Work work) {
  if constexpr (std::is_invocable_v<Work&>) {
    return work;
  } else {
    return [clients = clients_, work = std::move(work)]() mutable {
      const std::shared_ptr<link::RemoteControlClient> client = clients->get();
      if constexpr (std::is_invocable_v<Work&, link::RemoteControlClient&>) {
        return work(*client);
      } else {
        static_assert(std::is_invocable_v<Work&, const std::shared_ptr<link::RemoteControlClient>&>,
                      "a page's work takes the client, the client's owner or nothing");
        return work(client);
      }
    };
  }
}

template <class Result, class Take>
auto PageFlow::taking(Take take, FailureBox failure) {
  return [this, alive = std::weak_ptr<int>(alive_), take = std::move(take),
          failure = std::move(failure)](const TaskOutcome<Result>& outcome) mutable {
    if (!outcome.ok()) {
      warn(outcome.error(), failure);
      return;
    }
    try {
      if constexpr (std::is_void_v<Result>) {
        take();
      } else {
        take(outcome.value());
      }
    } catch (...) {
      // A handler that ended its page and then failed has nobody left to tell.
      if (!alive.expired()) warn(link::error_text(), failure);
    }
  };
}

template <class Work, class Show>
void PageFlow::load(Work work, Show show, FailureBox failure) {
  using Result = typename detail::WorkResult<Work>::type;
  static_assert(!std::is_void_v<Result>, "a load answers with what it shows");
  const TaskMode mode =
      options_.load_mode == LoadMode::NewestOnly ? TaskMode::NewestOnly : TaskMode::SingleFlight;
  const RecordChanges::Stamp stamp = records_.load_sent();
  // What a stale answer does instead of being shown: the same load once more.
  std::function<void()> again;
  if constexpr (std::is_copy_constructible_v<Work> && std::is_copy_constructible_v<Show>) {
    again = [this, work, show, failure] { load(work, show, failure); };
  } else {
    again = [this] { reload(); };
  }
  auto shown = [this, alive = std::weak_ptr<int>(alive_), stamp, again = std::move(again),
                show = std::move(show)](const Result& answer) mutable {
    // Sent before a change's answer was shown: it would draw what was stored before.
    if (records_.stale(stamp)) return again();
    show(answer);
    if (alive.expired()) return;
    shown_ = true;
    records_.load_shown(stamp);
    apply_gates();
  };
  if (!offline_read_) {
    tasks_.run(LOAD_KEY(), with_client(std::move(work)),
               taking<Result>(std::move(shown), std::move(failure)), mode);
  } else {
    using Outcome = std::variant<Result, Offline>;
    tasks_.run(
        LOAD_KEY(),
        [bound = with_client(std::move(work)), read = offline_read_]() mutable -> Outcome {
          try {
            return Outcome(std::in_place_index<0>, bound());
          } catch (const kit::Cancelled&) {
            throw;
          } catch (...) {
            const QString error = link::error_text();
            kit::Json fallback;
            try {
              fallback = read(error);
            } catch (const kit::Cancelled&) {
              throw;
            } catch (...) {
              // No fallback then; the failure is still shown.
            }
            return Outcome(std::in_place_index<1>, Offline{error, std::move(fallback)});
          }
        },
        taking<Outcome>(
            [this, shown = std::move(shown)](const Outcome& outcome) mutable {
              if (const Offline* offline = std::get_if<Offline>(&outcome)) {
                // A kept snapshot counts as shown; the page's bare defaults do not.
                const bool kept = !offline->fallback.is_null();
                const std::weak_ptr<int> still = alive_;
                offline_show_(offline->error, offline->fallback);
                if (kept && !still.expired()) mark_shown();
              } else {
                shown(std::get<Result>(outcome));
              }
            },
            std::move(failure)),
        mode);
  }
  update_buttons();
}

template <class Result, class Take>
auto PageFlow::ending(RecordChanges::Ticket ticket, Take take, FailureBox failure) {
  return [this, alive = std::weak_ptr<int>(alive_), ticket,
          handle = taking<Result>(std::move(take), std::move(failure))](
             const TaskOutcome<Result>& outcome) mutable {
    if (!outcome.ok()) records_.end(ticket, false, false);
    handle(outcome);
    // A `take` that threw never ended the change.
    if (!alive.expired()) records_.drop(ticket);
  };
}

template <class Work, class After>
void PageFlow::change_of(const QString& record, Work work, After after, FailureBox failure) {
  using Result = typename detail::WorkResult<Work>::type;
  const RecordChanges::Ticket ticket = records_.begin(record);
  auto then = [this, alive = std::weak_ptr<int>(alive_), ticket,
               after = std::move(after)](const auto&... answer) mutable {
    if constexpr (!std::is_same_v<After, std::nullptr_t>) after(answer...);
    if (alive.expired()) return;
    records_.end(ticket, true, static_cast<bool>(reload_));
    reload();
  };
  if constexpr (std::is_void_v<Result>) {
    tasks_.run(CHANGE_KEY(), with_client(std::move(work)),
               ending<Result>(
                   ticket, [then = std::move(then)]() mutable { then(); }, std::move(failure)),
               TaskMode::Queued);
  } else {
    tasks_.run(CHANGE_KEY(), with_client(std::move(work)),
               ending<Result>(ticket, std::move(then), std::move(failure)), TaskMode::Queued);
  }
  update_buttons();
}

template <class Work, class Done>
void PageFlow::call(Work work, Done done, FailureBox failure) {
  using Result = typename detail::WorkResult<Work>::type;
  tasks_.run(CHANGE_KEY(), with_client(std::move(work)),
             taking<Result>(std::move(done), std::move(failure)), TaskMode::Queued);
  update_buttons();
}

template <class Work, class Done>
void PageFlow::call_of(const QString& record, Work work, Done done, FailureBox failure) {
  using Result = typename detail::WorkResult<Work>::type;
  const RecordChanges::Ticket ticket = records_.begin(record);
  auto then = [this, alive = std::weak_ptr<int>(alive_), ticket,
               done = std::move(done)](const auto&... answer) mutable {
    done(answer...);
    if (!alive.expired()) records_.end(ticket, true, false);
  };
  tasks_.run(CHANGE_KEY(), with_client(std::move(work)),
             ending<Result>(ticket, std::move(then), std::move(failure)), TaskMode::Queued);
  update_buttons();
}

template <class Work, class Done>
void PageFlow::fetch(const QString& key, Work work, Done done, FailureBox failure) {
  using Result = typename detail::WorkResult<Work>::type;
  tasks_.run(QStringLiteral("fetch:") + key, with_client(std::move(work)),
             taking<Result>(std::move(done), std::move(failure)), TaskMode::NewestOnly);
}

template <class Work, class Done, class Failed>
bool PageFlow::keyed(const QString& key, TaskMode mode, Work work, Done done, Failed failed) {
  using Result = typename detail::WorkResult<Work>::type;
  return tasks_.run(
      key, with_client(std::move(work)),
      [done = std::move(done),
       failed = std::move(failed)](const TaskOutcome<Result>& outcome) mutable {
        if (!outcome.ok()) return failed(outcome.error());
        if constexpr (std::is_void_v<Result>) {
          done();
        } else {
          done(outcome.value());
        }
      },
      mode);
}

}  // namespace kd::studio::views::common
