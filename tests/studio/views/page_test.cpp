/*
 * Supplies the surroundings in which a page runs without a user: a fresh database, a session, and
 * scripted answers for the prompts and dialogs it opens. SetUp() routes those calls into the
 * fixture, which records many of them and takes each answer from a queue that the test fills
 * beforehand; TearDown() takes the handlers out again. Further helpers wait for a page's tasks,
 * type into fields with real key and mouse events, press a dialog's accept button and return the
 * body an edit sends. Dialogs are not run in a loop of their own: their result is read after the
 * simulated input.
 */
#include "page_test.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/database/database_manager.hpp"
#include "core/system/paths.hpp"
#include "link/remote_config.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "support/wait.hpp"

namespace kd::studio::test {

namespace {

// Takes the oldest scripted answer, or `otherwise` when none is left, so a prompt that a test did
// not expect gets a harmless refusal instead of blocking.
template <class T>
T next_of(std::deque<T>& answers, const T& otherwise) {
  if (answers.empty()) return otherwise;
  // Copied before pop_front(), which destroys the element that front() refers to.
  const T answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

void PageTest::SetUp() {
  RemoteShellTest::SetUp();
  // A fresh local database, as the studio has it after its start: pages that read it at build
  // (roles, permissions, members in a local session) find it in every test.
  core::database::DatabaseManager::initialize(database_dir_.path() / "kavodrell.db",
                                              core::KDPaths::migrations());
  record_boxes(boxes_);
  using dialogs::Prompts;
  Prompts::set_text_handler([this](const Prompts::TextRequest& request) {
    text_requests_.push_back(request);
    return next_of<std::optional<QString>>(text_answers_, std::nullopt);
  });
  Prompts::set_question_handler([this](const Prompts::QuestionRequest& request) {
    questions_.push_back(request.title + ": " + request.text);
    // Without a scripted answer a question counts as declined, so nothing that needs a
    // confirmation happens by accident.
    return next_of(question_answers_, false);
  });
  Prompts::set_item_handler([this](const Prompts::ItemRequest& request) {
    item_requests_.push_back(request);
    return next_of<std::optional<int>>(item_answers_, std::nullopt);
  });
  // Number and colour prompts are answered but not recorded, unlike the text, question and item
  // prompts.
  Prompts::set_number_handler([this](const Prompts::NumberRequest&) {
    return next_of<std::optional<double>>(number_answers_, std::nullopt);
  });
  Prompts::set_color_handler([this](const Prompts::ColorRequest&) {
    return next_of<std::optional<QColor>>(color_answers_, std::nullopt);
  });
  // The empty braces give a default-constructed answer when the queue is empty; this holds for the
  // other file dialogs too.
  dialogs::FileDialogs::set_folder_handler(
      [this](QWidget*, const QString&, const QString&) { return next_of(folder_answers_, {}); });
  dialogs::FileDialogs::set_open_file_handler(
      [this](QWidget*, const QString&, const QString&) { return next_of(open_file_answers_, {}); });
  dialogs::FileDialogs::set_open_files_handler([this](QWidget*, const QString&, const QString&) {
    return next_of(open_files_answers_, {});
  });
  dialogs::FileDialogs::set_save_file_handler(
      [this](QWidget*, const QString&, const QString&, const QString&) {
        return next_of(save_file_answers_, {});
      });
  dialogs::Clipboard::set_handler([this](const QString& text) { clipboard_.push_back(text); });
  dialogs::SystemBrowser::set_handler([this](const QUrl& url) {
    opened_urls_.push_back(url);
    // Reports the page as opened, so the caller takes its path for success.
    return true;
  });
  // The title is recorded before on_dialog_ runs, so a dialog opened from inside that hook comes
  // later in the list. Without a hook the dialog counts as cancelled.
  dialogs::ModalDialogs::set_handler([this](QDialog& dialog) {
    dialogs_.push_back(dialog.windowTitle());
    return on_dialog_ ? on_dialog_(dialog) : int(QDialog::Rejected);
  });
}

void PageTest::TearDown() {
  using dialogs::Prompts;
  // The handlers are static and captured this fixture; left in place, they would be called on a
  // destroyed object in the next test.
  Prompts::set_text_handler(nullptr);
  Prompts::set_question_handler(nullptr);
  Prompts::set_item_handler(nullptr);
  Prompts::set_number_handler(nullptr);
  Prompts::set_color_handler(nullptr);
  dialogs::FileDialogs::set_folder_handler(nullptr);
  dialogs::FileDialogs::set_open_file_handler(nullptr);
  dialogs::FileDialogs::set_open_files_handler(nullptr);
  dialogs::FileDialogs::set_save_file_handler(nullptr);
  dialogs::Clipboard::set_handler(nullptr);
  dialogs::SystemBrowser::set_handler(nullptr);
  dialogs::ModalDialogs::set_handler(nullptr);
  // SetUp() installs no picker, but a test may have, and that one usually lives in the test's own
  // scope.
  dialogs::MediaPicker::set_instance(nullptr);
  // The session and the database file are shared by the whole process, so both are reset before
  // the base takes its own part down.
  core::SessionManager::logout();
  core::database::ConnectionManager::use_file(std::nullopt);
  RemoteShellTest::TearDown();
}

void PageTest::sign_in_server(const std::vector<std::string>& capabilities,
                              const std::vector<std::string>& roles, const kit::Json& profile) {
  connect();
  kit::Json user = {{"id", 7},
                    {"username", "max"},
                    {"display_name", "Max Muster"},
                    {"email", "max@example.org"},
                    {"roles", roles},
                    {"enabled", true}};
  // Entries of the profile replace the defaults or add to them: {"id", 9} turns the 7 into 9 and
  // leaves the name as it is.
  for (const auto& [key, value] : profile.items()) user[key] = value;
  core::SessionManager::login_remote(kit::Json{{"user", user}, {"capabilities", capabilities}},
                                     true);
}

// A session from local records instead of a server's answer: here the rights are permissions, and
// the role is always the one given below.
void PageTest::sign_in_local(const std::vector<std::string>& permissions) {
  connect();
  core::SessionManager::login(
      kit::Json{{"id", 1}, {"username", "anna"}, {"display_name", "Anna Lokal"}, {"is_active", 1}},
      {kit::Json{{"id", 1}, {"name", "Vorstand"}}}, {permissions.begin(), permissions.end()});
}

void PageTest::sign_in_guest() {
  connect();
  core::SessionManager::login_guest();
}

::testing::AssertionResult PageTest::settle(views::common::PageTasks& tasks,
                                            std::chrono::milliseconds timeout) {
  // Outcomes are delivered by this thread's event loop, so waiting has to pump it; a plain sleep
  // would never see the tasks end. The short sleep between rounds leaves the workers some
  // processor time.
  return kd::test::eventually([&] { return tasks.idle(); },
                              [] {
                                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              },
                              timeout, "the page's tasks");
}

// Clicks the button that a user would save with, and returns the dialog's result.
int PageTest::press_accept(QDialog& dialog) {
  QAbstractButton* accept = nullptr;
  // A FormDialog names its button itself. In other dialogs the first button with the accept role
  // is taken, whatever its text, which covers OK and Save alike.
  if (auto* form = qobject_cast<views::common::FormDialog*>(&dialog)) {
    accept = form->accept_button();
  } else if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
        accept = button;
        break;
      }
    }
  }
  if (!accept) {
    ADD_FAILURE() << "the dialog \"" << dialog.windowTitle().toStdString()
                  << "\" has no Save or OK button";
    return QDialog::Rejected;
  }
  // A form that refuses its values stays open and sets no result. Starting from Rejected makes
  // that case readable, as only a real acceptance changes it.
  dialog.setResult(QDialog::Rejected);
  accept->click();
  return dialog.result();
}

int PageTest::type_and_return(QDialog& dialog, QLineEdit& field, const QString& text) {
  dialog.setResult(QDialog::Rejected);
  // The dialog must be shown for the field to take the focus; all text is selected so that the
  // first key replaces it.
  dialog.show();
  field.setFocus();
  field.selectAll();
  // keyClicks() takes ASCII only; "€" and the no-break blanks come as key events with their text.
  for (const QChar character : text) {
    if (character.unicode() < 0x80) {
      QTest::keyClicks(&field, QString(character));
    } else {
      QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(character),
                          Qt::NoModifier);
    }
  }
  // Return goes to the field, as from a keyboard, so the outcome depends on how the dialog treats
  // the key there and not on a direct click.
  QTest::keyClick(&field, Qt::Key_Return);
  return dialog.result();
}

bool PageTest::enter_and_type(QWidget& window, QWidget& field, Entry entry, const QString& keys) {
  window.show();
  window.activateWindow();
  // Focus and key events need an active window. Where the platform does not grant that, the test
  // fails here with a clear message.
  if (!QTest::qWaitForWindowActive(&window)) {
    ADD_FAILURE() << "the window did not become active";
    return false;
  }
  // A field may be made of several widgets, such as a spin box with its inner line edit, so focus
  // on a descendant counts as being inside.
  const auto inside_field = [&field](const QWidget* widget) {
    return widget != nullptr && (widget == &field || field.isAncestorOf(widget));
  };
  if (entry == Entry::Tab) {
    // The Tab goes to the window, which moves the focus on as a Tab from any widget does (a text
    // box before the field would take the Tab as text).
    QWidget* before = field.previousInFocusChain();
    // Walks back to the nearest widget that a Tab would stop at, skipping parts of the field
    // itself and what is hidden, disabled or not reachable by Tab. The focus chain is a ring, so
    // arriving at the field again ends the search.
    while (before != &field && (inside_field(before) || !(before->focusPolicy() & Qt::TabFocus) ||
                                !before->isVisibleTo(&window) || !before->isEnabled())) {
      before = before->previousInFocusChain();
    }
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Tab);
  } else {
    auto* line = qobject_cast<QLineEdit*>(&field);
    // The field is either a line edit itself or contains one, which is then the click's target.
    if (line == nullptr) line = field.findChild<QLineEdit*>();
    if (line == nullptr) {
      ADD_FAILURE() << "the field holds no text";
      return false;
    }
    const int middle = line->height() / 2;
    int x = 0;
    while (x < line->width() && line->cursorPositionAt(QPoint(x, middle)) < 1) ++x;
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(x, middle));
  }
  QWidget* focus = QApplication::focusWidget();
  if (!inside_field(focus)) {
    ADD_FAILURE() << "the focus did not come to the field";
    return false;
  }
  // The keys go to the widget that really has the focus, which may be an inner part of the field.
  QTest::keyClicks(focus, keys);
  return true;
}

int PageTest::enter_type_and_return(QDialog& dialog, QWidget& field, Entry entry,
                                    const QString& keys) {
  dialog.setResult(QDialog::Rejected);
  // The reason has already been reported as a failure; Rejected merely lets the caller go on.
  if (!enter_and_type(dialog, field, entry, keys)) return QDialog::Rejected;
  // Asked for anew, since typing may have moved the focus to another widget.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  return dialog.result();
}

// Returns an empty string both for an empty field and for one without a line edit, so a check for
// emptiness does not prove that there was a text field.
QString PageTest::shown_text(const QWidget& field) {
  if (const auto* line = qobject_cast<const QLineEdit*>(&field)) return line->text();
  const auto* inner = field.findChild<QLineEdit*>();
  return inner == nullptr ? QString() : inner->text();
}

QWidget* PageTest::labelled_field(const QWidget& root, const QString& label) {
  for (const QLabel* candidate : root.findChildren<QLabel*>()) {
    // The link is the label's buddy, not its position. The text must match in full, including a
    // colon or a shortcut mark, and a label without a buddy is passed over.
    if (candidate->text() == label && candidate->buddy() != nullptr) return candidate->buddy();
  }
  ADD_FAILURE() << "no row \"" << label.toStdString() << "\"";
  return nullptr;
}

// Opens a record's form, accepts it without touching a field and returns the JSON body that was
// sent. Compared with the stored record, it shows whether merely opening and saving would alter
// data.
kit::Json PageTest::untouched_edit(const std::function<void()>& open, const std::string& method,
                                   const std::string& path, std::chrono::milliseconds timeout) {
  // Requests made earlier stay in the list, so this count is also the index of the first new one:
  // with 2 before, the body is read from at(2).
  const std::size_t before = server_.requests_to(method, path).size();
  const std::function<int(QDialog&)> earlier = on_dialog_;
  std::optional<QString> form;
  bool refused = false;
  on_dialog_ = [&](QDialog& dialog) {
    // Only the first dialog is the form. A later one, such as a follow-up question, gets the
    // handler that was set before, or is rejected.
    if (form) return earlier ? earlier(dialog) : int(QDialog::Rejected);
    form = dialog.windowTitle();
    const int result = press_accept(dialog);
    refused = result != QDialog::Accepted;
    return result;
  };
  open();
  const ::testing::AssertionResult sent = kd::test::eventually(
      [&] { return refused || server_.requests_to(method, path).size() > before; },
      [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      timeout, method + " " + path);
  // Put back before the early returns below, because the temporary handler refers to local
  // variables of this call.
  on_dialog_ = earlier;
  // Checked before the missing request, which would follow from it, so the failure names the first
  // thing that went wrong.
  if (!form) {
    ADD_FAILURE() << "no form opened for the edit";
    return nullptr;
  }
  if (refused) {
    ADD_FAILURE() << "the form \"" << form->toStdString()
                  << "\" refused its untouched values; boxes: " << boxes_.size();
    return nullptr;
  }
  if (!sent) {
    ADD_FAILURE() << sent.message();
    return nullptr;
  }
  return server_.requests_to(method, path).at(before).json();
}

// Builds the body an untouched edit is expected to send. A normalised value wins over the stored
// one, for fields that the form rewrites: stored "a " with normalised "a" expects "a". A key found
// in neither is reported and left out.
kit::Json stored_body(const kit::Json& stored, const std::vector<std::string>& keys,
                      const kit::Json& normalised) {
  kit::Json body = kit::Json::object();
  for (const std::string& key : keys) {
    if (normalised.contains(key)) {
      body[key] = normalised[key];
    } else if (stored.contains(key)) {
      body[key] = stored[key];
    } else {
      ADD_FAILURE() << "neither stored nor normalised: " << key;
    }
  }
  return body;
}

std::filesystem::path PageTest::grab(QWidget& widget, const std::string& name, QSize size) {
  std::filesystem::path folder;
  // An empty variable counts as unset, which keeps the pictures from landing in the working
  // directory.
  if (const char* chosen = std::getenv("KAVODRELL_PAGE_GRABS"); chosen && *chosen) {
    folder = chosen;
  } else {
    folder = std::filesystem::temp_directory_path() / "kavodrell-page-grabs";
  }
  std::filesystem::create_directories(folder);
  widget.resize(size);
  widget.show();
  // Showing and resizing only queue layout and paint events, so some rounds are processed before
  // the picture is taken.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  const std::filesystem::path file = folder / (name + ".png");
  // A picture of an earlier run must not pass for this one.
  std::error_code ignored;
  // With the error code, a file that is not there or cannot be removed does not throw.
  std::filesystem::remove(file, ignored);
  widget.grab().toImage().save(QString::fromStdString(file.string()));
  return file;
}

// Logged in the same list as pick(), so a page that counts first and then picks leaves two
// requests.
int ScriptedMediaPicker::entry_count(const dialogs::MediaPickRequest& request) {
  requests.push_back(request);
  return entries;
}

// The answer is not used up: repeated picks get the same one until the test changes it.
std::optional<std::vector<dialogs::PickedMedia>> ScriptedMediaPicker::pick(
    const dialogs::MediaPickRequest& request) {
  requests.push_back(request);
  return answer;
}

}  // namespace kd::studio::test
