#pragma once

// Base of the pages that show one workspace of the remote control server (a StudioPage, so the
// main window builds them like every other page): each operation runs on
// the page's own worker pool with a client of its own, and its outcome comes back to the GUI
// thread through one queued signal, with one common error display.
//
// A page is built only through create(), whose most derived part drains the pool before the
// page's own destructor runs: an operation may then read what its page set up, and a closed
// page breaks its requests off at once instead of waiting out their time-outs.
//
//   class AnalyticsPage : public RemoteWorkspace {    // not final: create() derives from it
//    public:
//     explicit AnalyticsPage(Key key, QWidget* parent = nullptr) : RemoteWorkspace(key, parent) {}
//   };
//   std::unique_ptr<AnalyticsPage> page = RemoteWorkspace::create<AnalyticsPage>();

#include <QString>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "link/remote_client.hpp"
#include "link/worker_pool.hpp"
#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::views {

// Receives the operation's result (an empty value for an operation without one).
using RemoteCallback = std::function<void(const std::any&)>;
// The success text, or nothing to mark a failure.
using RemoteSuccess = std::optional<QString>;
using RemoteOperation = std::function<std::any(link::RemoteControlClient&)>;

class RemoteWorkspace : public main_window::StudioPage {
  Q_OBJECT

  template <class Page>
  class Drained;

 protected:
  // Made only by create(): a page that holds one was built by it.
  class Key {
    Key() = default;
    friend class RemoteWorkspace;
  };

 public:
  explicit RemoteWorkspace(Key key, QWidget* parent = nullptr);
  // Breaks off the operations still running and waits for them (create() has done so already).
  ~RemoteWorkspace() override;

  // Builds a page (this class or a subclass whose constructor takes the Key first) whose pool is
  // shut down before the page's own destructor runs.
  template <class Page, class... Args>
  static std::unique_ptr<Page> create(Args&&... args);

  // Runs `operation(client)` in the background and returns at once. On success the callback gets
  // the result (typed as the operation returns it) and a non-empty success text is shown after it;
  // on failure a warning box "KavoDrell VPS" shows the error and the callback is not called.
  template <class Operation, class Callback = std::nullptr_t>
  void run_remote(Operation operation, Callback callback = nullptr, const QString& success = {});

  // The type-erased form behind run_remote.
  void run_remote_erased(RemoteOperation operation, RemoteCallback callback,
                         const QString& success);

  // Blocks until every started operation has ended (tests, shutdown); outcomes still arrive by
  // the queued signal.
  void wait_for_remote();

 Q_SIGNALS:
  void remote_completed(kd::studio::views::RemoteCallback callback, std::any value,
                        kd::studio::views::RemoteSuccess success);

 private:
  void on_remote_completed(const RemoteCallback& callback, const std::any& value,
                           const RemoteSuccess& success);

  // Calls of one page may overlap; each gets a thread of the page's own pool.
  link::WorkerPool pool_{4};
};

template <class Page>
class RemoteWorkspace::Drained final : public Page {
 public:
  template <class... Args>
  explicit Drained(Args&&... args) : Page(std::forward<Args>(args)...) {}
  Drained(const Drained&) = delete;
  Drained& operator=(const Drained&) = delete;
  // Runs before every destructor of the page: no operation outlives what it may use.
  ~Drained() override { this->RemoteWorkspace::pool_.shutdown(); }
};

template <class Page, class... Args>
std::unique_ptr<Page> RemoteWorkspace::create(Args&&... args) {
  static_assert(std::is_base_of_v<RemoteWorkspace, Page>, "create() builds workspace pages");
  static_assert(!std::is_final_v<Page>, "a workspace page is not final: create() derives from it");
  return std::make_unique<Drained<Page>>(Key{}, std::forward<Args>(args)...);
}

template <class Operation, class Callback>
void RemoteWorkspace::run_remote(Operation operation, Callback callback, const QString& success) {
  using Result = std::invoke_result_t<Operation&, link::RemoteControlClient&>;
  RemoteOperation erased = [op = std::move(operation)](link::RemoteControlClient& client) mutable {
    if constexpr (std::is_void_v<Result>) {
      op(client);
      return std::any();
    } else {
      return std::any(op(client));
    }
  };
  RemoteCallback typed;
  if constexpr (!std::is_same_v<Callback, std::nullptr_t>) {
    typed = [cb = std::move(callback)](const std::any& value) mutable {
      if constexpr (std::is_void_v<Result>) {
        cb();
      } else {
        cb(std::any_cast<const Result&>(value));
      }
    };
  }
  run_remote_erased(std::move(erased), std::move(typed), success);
}

}  // namespace kd::studio::views
