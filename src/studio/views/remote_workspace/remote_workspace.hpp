#pragma once

// Base of the pages that show one workspace of the remote control server (a StudioPage, so the
// main window builds them like every other page): each operation runs on the page's load-and-change
// flow (common::PageFlow) with a client of its own, and its outcome comes back to the GUI thread
// with one common error display.
//
// A page is built only through create(), whose most derived part drains the tasks before the
// page's own destructor runs: an operation may then read what its page set up, and a closed
// page breaks its requests off at once instead of waiting out their time-outs.
//
//   class AnalyticsPage : public RemoteWorkspace {    // not final: create() derives from it
//    public:
//     explicit AnalyticsPage(Key key, QWidget* parent = nullptr) : RemoteWorkspace(key, parent) {}
//     void refresh() override {
//       load_remote([](link::RemoteControlClient& c) { return c.analytics_workspace(); },
//                   [this](const kit::Json& answer) { apply(answer); });
//     }
//   };
//   std::unique_ptr<AnalyticsPage> page = RemoteWorkspace::create<AnalyticsPage>();

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "link/remote_client.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::views {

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

  // Builds a page (this class or a subclass whose constructor takes the Key first) whose tasks
  // are shut down before the page's own destructor runs.
  template <class Page, class... Args>
  static std::unique_ptr<Page> create(Args&&... args);

  // Runs `operation(client)` in the background and returns at once. On success the callback gets
  // the result (typed as the operation returns it) and a non-empty success text is shown after it;
  // on failure a warning box "KavoDrell VPS" shows the error and the callback is not called.
  // Operations of one page run one after another in the order made, whatever they change, and
  // each outcome arrives.
  template <class Operation, class Callback = std::nullptr_t>
  void run_remote(Operation operation, Callback callback = nullptr, const QString& success = {});

  // run_remote for a load that replaces what the page shows. Loads may overlap, and only the
  // outcome of the newest (its answer or its warning) arrives: an older load that ends late never
  // overwrites the answer of a reload after a change.
  template <class Operation, class Callback>
  void load_remote(Operation operation, Callback callback);

  // run_remote for a change: on success the page reloads (refresh()) and the success text shows
  // while the reload runs.
  template <class Operation>
  void change_remote(Operation operation, const QString& success) {
    run_remote(
        std::move(operation), [this](const auto&...) { refresh(); }, success);
  }

  // The page's flow and its tasks (tests wait for them to settle).
  common::PageFlow& flow() { return flow_; }
  common::PageTasks& tasks() { return flow_.tasks(); }

 private:
  // The callback, then the success text.
  template <class Callback>
  auto answered(Callback callback, const QString& success);
  void show_success(const QString& text);

  // The last member: it goes first, before anything its work or its outcomes may use.
  common::PageFlow flow_;
};

template <class Page>
class RemoteWorkspace::Drained final : public Page {
 public:
  template <class... Args>
  explicit Drained(Args&&... args) : Page(std::forward<Args>(args)...) {}
  Drained(const Drained&) = delete;
  Drained& operator=(const Drained&) = delete;
  // Runs before every destructor of the page: no operation outlives what it may use.
  ~Drained() override { this->RemoteWorkspace::flow_.shutdown(); }
};

template <class Page, class... Args>
std::unique_ptr<Page> RemoteWorkspace::create(Args&&... args) {
  static_assert(std::is_base_of_v<RemoteWorkspace, Page>, "create() builds workspace pages");
  static_assert(!std::is_final_v<Page>, "a workspace page is not final: create() derives from it");
  return std::make_unique<Drained<Page>>(Key{}, std::forward<Args>(args)...);
}

template <class Callback>
auto RemoteWorkspace::answered(Callback callback, const QString& success) {
  return [this, callback = std::move(callback), success](const auto&... result) mutable {
    // A callback may open a modal, inside which the page can go: then no success box follows.
    const QPointer<RemoteWorkspace> alive(this);
    if constexpr (!std::is_same_v<Callback, std::nullptr_t>) callback(result...);
    if (alive && !success.isEmpty()) show_success(success);
  };
}

template <class Operation, class Callback>
void RemoteWorkspace::run_remote(Operation operation, Callback callback, const QString& success) {
  flow_.call(std::move(operation), answered(std::move(callback), success));
}

template <class Operation, class Callback>
void RemoteWorkspace::load_remote(Operation operation, Callback callback) {
  flow_.load(std::move(operation), std::move(callback));
}

}  // namespace kd::studio::views
