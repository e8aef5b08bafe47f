#pragma once

// Page tests: a temporary home with a fresh local database, the memory credential store, the
// scripted fake server with a saved connection, sessions by capability (server, local, guest),
// every seam answered by the test, waiting for a page's tasks, and a page grabbed to a PNG outside
// the repository.
//
//   TEST_F(PageTest, ...) {
//     server_.on("GET", "/v1/dashboard/workspace", FakeResponse::json(200, {...}));
//     sign_in_server({"members.read"});
//     Dashboard page;
//     ASSERT_TRUE(settle(page.tasks()));
//     EXPECT_EQ(boxes_, std::vector<QString>{});
//   }

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../remote_shell_fixture.hpp"
#include "core/session/session_manager.hpp"
#include "kit/json.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/media_picker.hpp"
#include "studio/views/common/page_tasks.hpp"
#include "support/temp_home.hpp"

// Failures show texts, not UTF-16 bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kd::studio::test {

using kd::test::FakeResponse;

class PageTest : public RemoteShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A server session of "max" (member id 7) with these capabilities and role keys, its tokens
  // saved for the fake server.
  void sign_in_server(const std::vector<std::string>& capabilities,
                      const std::vector<std::string>& roles = {"member"},
                      const kit::Json& profile = kit::Json::object());
  // A local session (members row id 1) with these permission keys; the device also holds a saved
  // connection with another account's tokens.
  void sign_in_local(const std::vector<std::string>& permissions = {});
  // The guest session; the device also holds a saved connection with another account's tokens.
  void sign_in_guest();

  // Processes events until the tasks are idle and their outcomes handled.
  static ::testing::AssertionResult settle(
      views::common::PageTasks& tasks, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Presses a dialog's Save (or OK) as a user would: a form's accept button, else the accepting
  // button of its button box. The dialog's result afterwards (Rejected while it refuses to close).
  static int press_accept(QDialog& dialog);

  // Types `text` into a field of a form as a user would, over what the field held (selected
  // first, as a Tab into it does), and presses Return there. The dialog is shown first: only a
  // shown dialog's Return reaches its Save button. The dialog's result afterwards (Rejected while
  // it refuses to close).
  static int type_and_return(QDialog& dialog, QLineEdit& field, const QString& text);

  // How a user enters a field: by a Tab from the widget before it (which selects what it holds),
  // or by a click into its first part (the day of a date), between its first and second
  // character.
  enum class Entry { Tab, ClickIntoFirstPart };
  // Shows `window` active, enters `field` (a widget of it) that way and types `keys` (ASCII) as
  // key presses where the focus then is. False, with a test failure, when the focus did not come
  // to the field.
  static bool enter_and_type(QWidget& window, QWidget& field, Entry entry, const QString& keys);
  // As enter_and_type, then presses Return where the focus is. The dialog's result afterwards
  // (Rejected while it refuses to close).
  static int enter_type_and_return(QDialog& dialog, QWidget& field, Entry entry,
                                   const QString& keys);
  // The text a field shows: a line edit's, or that of the line edit inside it.
  static QString shown_text(const QWidget& field);
  // The field of a form row below `root` by the row's label; nullptr and a test failure when
  // there is none.
  static QWidget* labelled_field(const QWidget& root, const QString& label);

  // An untouched edit: runs `open` (a click on the page's edit button, say), presses Save in the
  // form it opens (at once or after a load) without touching a field, and returns the JSON body
  // of the request to method and path that went out then. Null and a test failure when no form
  // opened, the form refused its own values, or no such request came within `timeout`.
  kit::Json untouched_edit(const std::function<void()>& open, const std::string& method,
                           const std::string& path,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Writes what the widget shows (laid out at `size`) to <grab folder>/<name>.png and returns the
  // path. The folder lies outside the repository: $KAVODRELL_PAGE_GRABS, else kavodrell-page-grabs
  // in the system's temporary folder.
  static std::filesystem::path grab(QWidget& widget, const std::string& name,
                                    QSize size = QSize(1440, 960));

  // What the seams saw and will answer.
  std::vector<QString> boxes_;                       // "title: text"
  std::deque<std::optional<QString>> text_answers_;  // nothing once empty: cancelled
  std::deque<bool> question_answers_;                // "Nein" once empty
  std::deque<std::optional<int>> item_answers_;
  std::deque<std::optional<double>> number_answers_;
  std::deque<std::optional<QColor>> color_answers_;
  std::deque<QString> folder_answers_;
  std::deque<QString> open_file_answers_;
  std::deque<QStringList> open_files_answers_;  // the chooser of several files
  std::deque<QString> save_file_answers_;
  std::vector<dialogs::Prompts::TextRequest> text_requests_;
  std::vector<dialogs::Prompts::ItemRequest> item_requests_;
  std::vector<QString> questions_;
  std::vector<QString> clipboard_;
  std::vector<QUrl> opened_urls_;
  // Fills and answers every modal dialog; by default each is rejected. Titles land in dialogs_.
  std::function<int(QDialog&)> on_dialog_;
  std::vector<QString> dialogs_;

 private:
  kd::test::TempDir database_dir_;
};

// What an untouched form is to send of a stored record: for each of the form's keys, in the
// form's order, what the form writes there by rule (a key of `normalised`), else the record's own
// value.
kit::Json stored_body(const kit::Json& stored, const std::vector<std::string>& keys,
                      const kit::Json& normalised = kit::Json::object());

// A scripted media library for the picker seam.
class ScriptedMediaPicker final : public dialogs::MediaPicker {
 public:
  int entry_count(const dialogs::MediaPickRequest& request) override;
  std::optional<std::vector<dialogs::PickedMedia>> pick(
      const dialogs::MediaPickRequest& request) override;

  int entries = 0;
  std::optional<std::vector<dialogs::PickedMedia>> answer;
  std::vector<dialogs::MediaPickRequest> requests;
};

}  // namespace kd::studio::test
