#pragma once

// Base of the pages that show one workspace of the server and change it: a load draws the
// workspace, a change is sent and then reloads, and every failure shows one warning box with the
// page's title. Each call says what it is when it is made, so an answer is never recognised by
// its keys: a change's answer starts exactly one reload, and a load answer that lacks the
// workspace key is reported, never taken for a change (that would reload without end).
//
//   class MobileDashboard final : public LoadAndChangePage {
//     MobileDashboard()
//         : LoadAndChangePage("KavoDrell Mobil", "devices",
//                             [](link::RemoteControlClient& c) { return c.mobile_workspace(); }) {}
//     void _show(const kit::Json& workspace) override { ... }
//     void sign_off(std::string id) {
//       change([id](link::RemoteControlClient& c) { return c.remove_mobile_device(id); });
//     }
//   };
//
// The page runs on the toolkit's load-and-change flow (PageFlow): of overlapping loads only the
// newest answer is drawn, also when an older one arrives after it; changes go out one after
// another in the order made, whatever they change. The calls run on the page's own pool with a
// client from the saved connection; nothing reaches a page that is gone.

#include <QString>

#include <functional>
#include <string>

#include "kit/json.hpp"
#include "link/remote_client.hpp"
#include "studio/views/common/page_flow.hpp"
#include "studio/views/main_window/studio_page.hpp"

class QLabel;
class QWidget;

namespace kd::studio::views::common {

// One server call of a page, run on a worker with its own client. It takes what it sends by
// value and never touches the page.
using RemoteCall = std::function<kit::Json(link::RemoteControlClient& client)>;

class LoadAndChangePage : public main_window::StudioPage {
  Q_OBJECT
 public:
  // What a load answer without the workspace key shows in the page's box.
  static const QString& INVALID_ANSWER();

  ~LoadAndChangePage() override;

  // Loads on every navigation to the page.
  void on_open() override { refresh(); }
  bool has_refresh() const override { return true; }
  // Loads the workspace; an older load still running is overtaken.
  void refresh() override;

  // The title of the page's warning box.
  const QString& title() const { return flow_.title(); }
  PageFlow& flow() { return flow_; }
  PageTasks& tasks() { return flow_.tasks(); }

 Q_SIGNALS:
  // A load answer that carries the workspace key, just before the page draws it.
  void loaded(const kd::kit::Json& workspace);
  // The text of a failed call (or of an invalid load answer), just before the box shows it.
  void failed(const QString& error);

 protected:
  LoadAndChangePage(QString title, std::string workspace_key, RemoteCall load,
                    QWidget* parent = nullptr);

  // Sends a change; its answer reloads once, its failure shows the box and reloads nothing.
  void change(RemoteCall call);
  // A call whose answer the page takes itself (`done` on the GUI thread) and that reloads
  // nothing; only the newest call of the action is answered. Its failure shows the box.
  void fetch(const QString& action, RemoteCall call, std::function<void(const kit::Json&)> done);

  // The display handler: draws a load answer that carries the workspace key.
  virtual void _show(const kit::Json& workspace) = 0;

  // The page's first line, as the five pages show it.
  static QLabel* heading(const QString& text, QWidget* parent);

 private:
  void loaded_answer(const kit::Json& answer);

  std::string workspace_key_;
  RemoteCall load_;
  // Last member, drained by the destructor. Outcomes arrive only through the event loop, so
  // none reaches a page while it is taken apart.
  PageFlow flow_;
};

// The list under `key` of a workspace answer (absent or no list: an empty one).
const kit::Json& list_member(const kit::Json& record, const char* key);
// The member under `key` of a record (absent, or no record: null).
const kit::Json& json_member(const kit::Json& record, const char* key);
// A count of an answer as a whole number from 0 to 2^53 - 1: a number (its fraction cut off) or a
// text of digits; anything else, null, absent, negative or beyond that range included, is 0. So
// neither a cast nor a sum of a few counts can overflow.
long long whole_number(const kit::Json& value);
// A count for a sidebar badge: whole_number() limited to what an int holds.
int badge_count(long long count);
// An id as a request's path wants it: a text as it is, a number in its digits.
std::string id_text(const kit::Json& id);

}  // namespace kd::studio::views::common
