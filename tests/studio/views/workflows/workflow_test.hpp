#pragma once

// What the workflow centre's tests share: the forms filled by their row labels, and the page and
// panels waited for together.

#include <QDialog>
#include <QString>

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../page_test.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/common/page_tasks.hpp"

namespace kd::studio::test {

// A field of a toolkit form by its row label.
template <class Field>
Field* form_field(QDialog& dialog, const char* label) {
  auto* form = dynamic_cast<views::common::FormDialog*>(&dialog);
  return form != nullptr ? form->field<Field>(QString::fromUtf8(label)) : nullptr;
}

// Save as the user presses it: the form's own checks may keep it open (then it is rejected here).
inline int press_save(QDialog& dialog) {
  dialog.accept();
  return dialog.result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

// The computer's zone (TZ) for a while; the zone before is back when it goes.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* before = std::getenv("TZ")) saved_ = before;
    set(zone);
  }
  ~ZoneScope() {
    if (saved_) {
      qputenv("TZ", saved_->c_str());
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

  void set(const char* zone) {
    qputenv("TZ", zone);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

class WorkflowTest : public PageTest {
 protected:
  // Waits for every one of the tasks, in turn (none of them starts work on another).
  static ::testing::AssertionResult settle_all(
      std::initializer_list<views::common::PageTasks*> all) {
    for (views::common::PageTasks* tasks : all) {
      if (::testing::AssertionResult settled = settle(*tasks); !settled) return settled;
    }
    return ::testing::AssertionSuccess();
  }

  // Every question, file chooser and form closes `panel` while it is open (as when its window
  // goes meanwhile) and then answers as one who agrees would: "Ja", `file`, Save. `opened` counts
  // them.
  template <class Panel>
  void close_inside_modals(std::unique_ptr<Panel>& panel, const std::filesystem::path& file,
                           int& opened) {
    const auto close = [&panel, &opened] {
      ++opened;
      panel.reset();
    };
    const QString chosen = QString::fromStdString(file.string());
    dialogs::Prompts::set_question_handler([close](const dialogs::Prompts::QuestionRequest&) {
      close();
      return true;
    });
    dialogs::FileDialogs::set_open_file_handler(
        [close, chosen](QWidget*, const QString&, const QString&) {
          close();
          return chosen;
        });
    dialogs::FileDialogs::set_save_file_handler(
        [close, chosen](QWidget*, const QString&, const QString&, const QString&) {
          close();
          return chosen;
        });
    on_dialog_ = [close](QDialog&) {
      close();
      return int(QDialog::Accepted);
    };
  }

  // After a panel closed inside one modal: what would have followed did not run, nothing went to
  // the server, and no box was shown.
  void expect_nothing_after(int opened) {
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(boxes_.empty());
  }

  // A refusal of the server, which the client reports by its detail (and does not repeat).
  static FakeResponse refusal(const char* detail) {
    return FakeResponse::json(422, {{"detail", detail}});
  }

  // Every request but the loads, as "METHOD path", in the order sent.
  std::vector<std::string> changes() const {
    std::vector<std::string> sent;
    for (const auto& request : server_.requests()) {
      if (request.method != "GET") sent.push_back(request.method + " " + request.path);
    }
    return sent;
  }
};

}  // namespace kd::studio::test
