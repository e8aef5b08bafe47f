// The whole main window driven at random: an administrator's window at 1200 × 700, filled by the
// scripted fake server, clicked, typed into, switched, locked and unlocked by a seeded generator,
// while the server holds some answers back and lets them go later in random order. It fails on a
// crash or a sanitizer report (the process dies), an event loop blocked for more than 10 s, a
// dialog, box or prompt over the lock screen, and a window or dialog left behind after the main
// window goes.
//
// The seeds and the number of steps come from KD_DRIVE_SEEDS ("1-200", "3,17,40-45") and
// KD_DRIVE_STEPS; the choices follow the seed alone (the generator's raw numbers, never a
// library's distribution), so a finding replays from its seed and step count.

#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "finance/finance_fixture.hpp"
#include "studio/dialogs/desktop_seam.hpp"
#include "studio/dialogs/file_dialogs.hpp"
#include "studio/dialogs/message_boxes.hpp"
#include "studio/lock/lock_screen.hpp"
#include "studio/services/local_pin.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/common/form_dialog.hpp"
#include "studio/views/main_window/main_window.hpp"
#include "studio/views/page_factories.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/kd_sidebar/navigation_parts.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kd::studio::test {
namespace {

namespace fs = std::filesystem;
using kit::Json;
using views::main_window::MainWindow;
using namespace std::chrono_literals;

// What every test run drives: seeds that pass today, small enough for about a minute in all
// under the sanitizers.
constexpr std::array<unsigned, 6> kDefaultSeeds = {1, 2, 3, 4, 5, 9};
constexpr int kDefaultSteps = 300;
// Time without a heartbeat, not the length of a step: settle() and pause() process events, so long
// waits there still beat. The message in Watchdog::watch() repeats the number and has to change
// with it.
constexpr auto kBlockedLimit = 10s;
// Set as the studio's PIN in SetUp() and typed by unlock() and by the masked text prompts; it must
// differ from the wrong PIN that unlock() tries.
constexpr const char* kPin = "135790";

// Turns a list such as "3,5-7" into 3, 5, 6, 7; both ends belong to a range. Empty parts are
// skipped, and a range written backwards such as "7-5" adds nothing. A part that does not start
// with a number makes std::stoul throw.
std::vector<unsigned> drive_seeds() {
  const char* chosen = std::getenv("KD_DRIVE_SEEDS");
  if (chosen == nullptr || *chosen == '\0') return {kDefaultSeeds.begin(), kDefaultSeeds.end()};
  std::vector<unsigned> seeds;
  std::string text(chosen);
  std::size_t start = 0;
  // After a trailing comma start equals the size. substr() allows that and gives an empty part,
  // which is skipped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) {
      const std::size_t dash = part.find('-');
      const unsigned first = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
      const unsigned last = dash == std::string::npos
                                ? first
                                : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
      for (unsigned seed = first; seed <= last; ++seed) seeds.push_back(seed);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return seeds;
}

int drive_steps() {
  const char* chosen = std::getenv("KD_DRIVE_STEPS");
  // Text that is no number counts as 0 steps, and the drive then goes straight to finish().
  return chosen != nullptr && *chosen != '\0' ? std::atoi(chosen) : kDefaultSteps;
}

// The seed, the step and the last actions, kept where a signal handler (a crash, an abort, a
// sanitizer's report, the watchdog) can write them out without allocating: two buffers, the
// finished one published by an atomic index.
class Trail final {
 public:
  // The state is static and outlives each test, so the actions of the preceding seed are cleared.
  // Publishing at step 0 names the new seed even if building the window crashes.
  static void begin(unsigned seed, int steps) {
    seed_ = seed;
    steps_ = steps;
    recent_.clear();
    publish(0);
  }

  static void add(int step, std::string action) {
    // KD_DRIVE_VERBOSE=1 prints every action as it happens.
    static const bool verbose = std::getenv("KD_DRIVE_VERBOSE") != nullptr;
    if (verbose) std::cerr << "[ drive ] " << action << std::endl;
    recent_.push_back(std::move(action));
    // Keeps the last twelve actions; a thirteenth pushes out the oldest.
    if (recent_.size() > 12) recent_.pop_front();
    publish(step);
  }

  // The text as it stands, for a test failure.
  static std::string text() { return std::string(buffers_[current_.load()].data()); }

  // Async-signal-safe.
  static void write_out() {
    const auto& buffer = buffers_[current_.load()];
    // Counts to the terminator by hand and writes straight to descriptor 2 (stderr): strings and
    // streams may allocate or take locks, which a signal handler must not do.
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != '\0') ++length;
    static_cast<void>(::write(2, buffer.data(), length));
  }

 private:
  // Fills the buffer that is not current and switches the index only when the text and its
  // terminator are in place, so a signal in between still finds the preceding text whole. With
  // current_ at 0 it fills buffer 1 and stores 1; the next call fills buffer 0. Two writers at
  // once would fill the same buffer, so one thread has to do all the logging.
  static void publish(int step) {
    const int next = 1 - current_.load();
    auto& buffer = buffers_[next];
    std::string text = "\n[ drive ] seed " + std::to_string(seed_) + " (" + std::to_string(steps_) +
                       " steps) at step " + std::to_string(step) +
                       "; replay with KD_DRIVE_SEEDS=" + std::to_string(seed_) +
                       " KD_DRIVE_STEPS=" + std::to_string(steps_) + "; last actions:\n";
    for (const std::string& action : recent_) text += "  " + action + "\n";
    // Leaves one byte for the terminator, so at most 8191 characters are kept. The newest actions
    // stand last and would be the ones cut.
    const std::size_t length = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), length, buffer.data());
    buffer[length] = '\0';
    current_.store(next);
  }

  static inline unsigned seed_ = 0;
  static inline int steps_ = 0;
  static inline std::deque<std::string> recent_;
  // Zero-filled, so a handler that runs before the first begin() writes an empty text.
  static inline std::array<std::array<char, 8192>, 2> buffers_{};
  static inline std::atomic<int> current_{0};
};

// The trail goes out before the stack, because walking the stack of a damaged process can fail in
// turn.
extern "C" void on_fatal_signal(int signal_number) {
  Trail::write_out();
  void* frames[48];
  const int count = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, count, 2);
  // With the default action restored, the second raise ends the process by the same signal, and
  // its parent sees the real cause of death. With this handler still in place it would only run
  // again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" void on_sanitizer_death() { Trail::write_out(); }
#endif

// Fed by a heartbeat timer on the GUI thread; when no beat comes for the limit, it writes the
// trail, has the GUI thread print where it stands and ends the process.
class Watchdog final {
 public:
  // Has to be built on the GUI thread, since pthread_self() fixes here which thread gets the
  // signal. The first beat comes before the thread starts: last_ begins at 0, which watch() could
  // take for a long silence.
  explicit Watchdog(std::chrono::milliseconds limit) : limit_(limit), gui_(::pthread_self()) {
    beat();
    thread_ = std::thread([this] { watch(); });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      // stop_ changes under the mutex, so the wake-up cannot slip in between watch()'s test of it
      // and its sleep. The join comes before the members go, because the thread uses them.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The atomic holds the steady clock's raw tick count; watch() turns it back into a time point.
  void beat() { last_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // wait_for() returns the predicate: true as soon as the destructor sets stop_, which ends the
    // loop, and false after 250 ms, which leads to a look at the last beat. A block is thus
    // noticed up to about 250 ms after the limit.
    while (!changed_.wait_for(lock, 250ms, [this] { return stop_; })) {
      const auto last =
          std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_.load()));
      if (std::chrono::steady_clock::now() - last < limit_) continue;
      static const char message[] = "\n[ drive ] the event loop was blocked for more than 10 s\n";
      // sizeof counts the terminating zero too, which is not written.
      static_cast<void>(::write(2, message, sizeof message - 1));
      // The GUI thread's handler writes the trail and its own stack, then dies of the signal.
      ::pthread_kill(gui_, SIGABRT);
      // Gives the GUI thread's handler time to write; its signal then ends the whole process and
      // this thread with it. abort() is the fallback for a GUI thread that does not get that far.
      std::this_thread::sleep_for(5s);
      std::abort();
    }
  }

  std::chrono::milliseconds limit_;
  pthread_t gui_;
  std::atomic<std::chrono::steady_clock::rep> last_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

// What people type: German letters, emoji, digits, amounts and dates (possible and not), addresses,
// markup, blanks.
const std::vector<QString>& texts() {
  // Adding, removing or moving an entry changes what existing seeds type and so the rest of their
  // drives.
  static const std::vector<QString> list = {
      QStringLiteral("Grüße aus Köln"),
      QStringLiteral("Äpfel, Öl & Übermaß – Straße"),
      QStringLiteral("ß"),
      QStringLiteral("🐶🐱 Tierheim 🐾"),
      QStringLiteral("Luna 🐈‍⬛"),
      QStringLiteral("42"),
      QStringLiteral("0"),
      QStringLiteral("-17"),
      QStringLiteral("1.234,56"),
      QStringLiteral("12,50"),
      QStringLiteral("10.000"),
      QStringLiteral("12.50"),
      QStringLiteral("1,234.56"),
      QStringLiteral("15.03.2026"),
      QStringLiteral("31.02.2026"),
      QStringLiteral("5.3.2026"),
      QStringLiteral("15032026"),
      QStringLiteral("15.03.2026 18:30"),
      QStringLiteral("max@example.org"),
      QStringLiteral("https://kavodrell.de/spenden?jahr=2026"),
      QStringLiteral("<b>fett</b> & \"zitiert\""),
      QStringLiteral("   "),
      QStringLiteral("anna"),
  };
  return list;
}

// Makes one line for the trail. A text of 50 characters is cut to 48 by default and gets an
// ellipsis, so the result can be one longer than `length`.
QString shorten(QString text, int length = 48) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.size() > length ? text.left(length) + QStringLiteral("…") : text;
}

// Gives class#objectName, then a button's text or, without one, its tool tip, then the title of
// its window: QPushButton#ok „Sichern“ in „Mitglied“. No pointer value goes in, because fault()
// recognises repeats by this text and replays should read alike.
std::string describe(const QWidget* widget) {
  QString text = QString::fromLatin1(widget->metaObject()->className());
  if (!widget->objectName().isEmpty()) text += QLatin1Char('#') + widget->objectName();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (!button->text().isEmpty()) text += QStringLiteral(" „") + shorten(button->text()) + "“";
    if (button->text().isEmpty() && !button->toolTip().isEmpty()) {
      text += QStringLiteral(" (") + shorten(button->toolTip()) + ")";
    }
  }
  const QWidget* window = widget->window();
  if (window != nullptr && !window->windowTitle().isEmpty()) {
    text += QStringLiteral(" in „") + shorten(window->windowTitle(), 32) + "“";
  }
  return text.toStdString();
}

// Drives the window from a timer, so it keeps driving inside every nested event loop (real
// dialogs run their own), and answers the desktop seam's prompts itself.
class Driver final {
 public:
  // `close_window` destroys the main window (the drive may end with it, from inside whatever is
  // open then).
  Driver(unsigned seed, int steps, kd::test::FakeServer& server, MainWindow& window, fs::path files,
         std::function<void()> close_window)
      : generator_(seed),
        steps_(steps),
        server_(server),
        window_(&window),
        files_(std::move(files)),
        close_window_(std::move(close_window)) {
    // The handlers installed here capture this, so the destructor must replace them before the
    // driver goes.
    install_seams();
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() { quiet_seams(); }

  // Drives until the steps are done or a fault was found; then closes what is still open.
  void run() {
    // Posted rather than called, so even the first step runs inside loop_, which the timer in
    // finish() later quits.
    QTimer::singleShot(0, [this] { next_step(); });
    loop_.exec();
  }

  const std::vector<std::string>& faults() const { return faults_; }
  int steps_done() const { return step_; }

 private:
  // What one step can do; act() draws among those possible at the moment. Escape, Hold, Release
  // and Wait are offered whatever is open, so the draw has at least these to choose from.
  enum class Kind {
    Click,
    Toggle,
    Choose,
    Rows,
    Type,
    Tab,
    Sidebar,
    Escape,
    CloseModal,
    Lock,
    Unlock,
    Hold,
    Release,
    Wait
  };

  // One raw number modulo count gives 0 to count - 1: 17 with count 5 gives 2. A count of 0 gives
  // 0 without drawing, so callers check for an empty list before they index it. A seed replays by
  // the number and order of draws, and one draw more shifts all that follow.
  unsigned pick(std::size_t count) {
    return count == 0 ? 0u : static_cast<unsigned>(generator_() % count);
  }
  // chance(70) is true for the remainders 0 to 69 and false for 70 to 99. Each call uses up a
  // number.
  bool chance(unsigned percent) { return generator_() % 100 < percent; }

  void log(const std::string& action) { Trail::add(step_, std::to_string(step_) + ": " + action); }

  // The first fault ends the drive; with KD_DRIVE_KEEP_GOING=1 each new one is printed and the
  // drive goes on, to find what lies behind a known fault.
  void fault(const std::string& what) {
    static const bool keep_going = std::getenv("KD_DRIVE_KEEP_GOING") != nullptr;
    if (!keep_going && !faults_.empty()) return;
    // Turns away a fault already reported, for instance a dialog that is still standing there at
    // the next step of a drive that keeps going.
    if (!seen_.insert(what).second) return;
    // Logged before the trail's text is taken, so the fault stands as the last action in its own
    // report.
    log("FAULT: " + what);
    faults_.push_back(what + Trail::text());
    if (keep_going) std::cerr << faults_.back() << std::endl;
  }

  // window_ is a QPointer, so a window already destroyed counts as not locked.
  bool locked() const { return window_ && window_->locked(); }

  bool done() const {
    static const bool keep_going = std::getenv("KD_DRIVE_KEEP_GOING") != nullptr;
    return step_ >= steps_ || (!keep_going && !faults_.empty()) || !window_;
  }

  // The timer's chain of steps.
  void next_step() {
    // A step queued before finish() began still arrives here and must neither drive on nor start a
    // second finish().
    if (finishing_) return;
    // While a step settles, the next one waits; unless an answer opened a dialog meanwhile,
    // whose modal loop is driven like any other.
    if (settling_ && QApplication::activeModalWidget() == settle_top_.data()) {
      // Asks again after 1 ms, not 0, so the waiting chain does not keep settle()'s event
      // processing busy with nothing but itself.
      QTimer::singleShot(1, [this] { next_step(); });
      return;
    }
    if (done()) {
      finish();
      return;
    }
    // The next step is due before this one acts: an action that opens a dialog runs its modal
    // loop, and driving goes on inside it.
    QTimer::singleShot(0, [this] { next_step(); });
    drive_one();
  }

  void drive_one() {
    ++step_;
    // Counts the steps on the stack, nested ones included. finish() ends the loop only when it is
    // back at 0.
    ++active_;
    // A held route keeps holding what polls it, and every held answer takes one of the server's
    // threads: beyond a few, the oldest go, or the server could answer nothing else.
    for (std::vector<std::size_t> waiting = outstanding(); waiting.size() > 4;
         waiting = outstanding()) {
      log("release held answer " + std::to_string(waiting.front()) + " (too many held)");
      // outstanding() goes by released_, so the mark is what shortens the list; without it this
      // loop would release the same answer for ever.
      released_.insert(waiting.front());
      server_.release(waiting.front());
    }
    // A dialog this step opens is driven by the chain, also when the step runs inside a settle.
    const bool outer = settling_;
    settling_ = false;
    act();
    settle();
    settling_ = outer;
    --active_;
    // Checked after the settle, so dialogs that the lock closes by a later event have had their
    // chance to go.
    check_lock_screen();
  }

  // A few steps while a prompt is open: answers and clicks arrive meanwhile.
  void drive_inside(int steps) {
    for (int each = 0; each < steps && !finishing_; ++each) {
      settle();
      // The steps can run out inside a prompt. finish() then only starts its timer and returns,
      // and prompt() sees finishing_ and gives the empty answer.
      if (done()) {
        finish();
        return;
      }
      drive_one();
    }
  }

  // Lets the answers to what the step asked arrive before the next step (except those the
  // server holds): the interleaving of steps and answers then follows the seed, not the
  // machine's speed.
  void settle() {
    // Settles nest, since an event processed here can open a dialog whose loop drives further
    // steps. The outer values are put back at the end, so the outer settle holds the chain again
    // by its own top modal.
    const bool outer = settling_;
    const QPointer<QWidget> outer_top = settle_top_;
    settling_ = true;
    settle_top_ = QApplication::activeModalWidget();
    // A bound for a server that does not fall quiet, for instance because something keeps polling
    // it.
    const auto until = std::chrono::steady_clock::now() + 1s;
    int quiet = 0;
    std::size_t arrived = server_.request_count();
    // Ends after five quiet rounds in a row of about 2 ms each, a quiet round having nothing in
    // flight and no new request since the round before. Activity starts the count again: 1, 2, 3,
    // 0, 1. One quiet round would not do, because handling an answer can send the next request.
    while (quiet < 5 && std::chrono::steady_clock::now() < until && !finishing_) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      std::this_thread::sleep_for(2ms);
      const std::size_t now_arrived = server_.request_count();
      quiet = server_.in_flight() == 0 && now_arrived == arrived ? quiet + 1 : 0;
      arrived = now_arrived;
    }
    settle_top_ = outer_top;
    settling_ = outer;
  }

  void finish() {
    // Set first, since destroying the window below can run events and handlers that would
    // otherwise drive on.
    finishing_ = true;
    // Half the drives end with the window going while a dialog or prompt is open, as its opener
    // goes; the others close what is open first.
    if (chance(50) && window_ && (depth_ > 0 || QApplication::activeModalWidget() != nullptr)) {
      log(depth_ > 0 ? "finish: the main window goes inside a prompt"
                     : "finish: the main window goes under " +
                           describe(QApplication::activeModalWidget()));
      // Runs while calls that opened a prompt or dialog are still on the stack. window_ turns null
      // here, so code that resumes later has to ask it before use.
      close_window_();
    } else {
      log("finish: closing what is open");
    }
    // A timer rather than a loop, because the nested modal loops have to return by themselves:
    // each tick closes the popup or modal on top, and loop_ quits when none is left and no step is
    // on the stack. As a child of loop_ the timer goes with the driver.
    auto* closer = new QTimer(&loop_);
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(closer, &QTimer::timeout, closer, [this, closer, started] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
      } else if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
          dialog->reject();
        } else {
          modal->close();
        }
      } else if (active_ == 0) {
        closer->stop();
        loop_.quit();
      }
      // For something that refuses to close, or opens again each time; without the limit the ticks
      // would go on for ever.
      if (std::chrono::steady_clock::now() - started > 30s) {
        fault("what was open did not close within 30 s");
        closer->stop();
        loop_.quit();
      }
    });
    closer->start(10);
  }

  // The windows the user can reach now: the popup, else the top modal, else every visible window.
  std::vector<QWidget*> roots() const {
    if (QWidget* popup = QApplication::activePopupWidget()) return {popup};
    if (QWidget* modal = QApplication::activeModalWidget()) return {modal};
    std::vector<QWidget*> windows;
    // The main window goes in front of the sorted rest, because act() judges by the first entry.
    if (window_ && window_->isVisible()) windows.push_back(window_);
    std::vector<QWidget*> others;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // A menu is driven only as the active popup, and a tool tip comes and goes with time, not
      // with the seed.
      if (top != window_ && top->isVisible() && qobject_cast<QMenu*>(top) == nullptr &&
          top->windowType() != Qt::ToolTip) {
        others.push_back(top);
      }
    }
    // topLevelWidgets() has no stable order.
    std::sort(others.begin(), others.end(), [](const QWidget* a, const QWidget* b) {
      return std::make_pair(QString::fromLatin1(a->metaObject()->className()), a->windowTitle()) <
             std::make_pair(QString::fromLatin1(b->metaObject()->className()), b->windowTitle());
    });
    windows.insert(windows.end(), others.begin(), others.end());
    return windows;
  }

  template <class Widget>
  std::vector<Widget*> reachable(const std::vector<QWidget*>& roots) const {
    // Collects the visible, enabled widgets of one type, the given windows themselves included.
    // The test of child->window() leaves out widgets in a separate window that merely has its
    // parent here, such as a dialog, which is a root of its own when it can be reached.
    std::vector<Widget*> found;
    for (QWidget* root : roots) {
      if (auto* self = qobject_cast<Widget*>(root); self && root->isEnabled())
        found.push_back(self);
      for (Widget* child : root->findChildren<Widget*>()) {
        if (child->isVisible() && child->isEnabled() && child->window() == root) {
          found.push_back(child);
        }
      }
    }
    return found;
  }

  // Gathers what can be used now, draws one kind of action by weight and carries it out. The lists
  // are built anew at each step and hold raw pointers, so nothing from them may be used after an
  // action without a QPointer.
  void act() {
    const std::vector<QWidget*> tops = roots();
    if (auto* menu = tops.empty() ? nullptr : qobject_cast<QMenu*>(tops.front())) {
      choose_in_menu(*menu);
      return;
    }
    // A popup that is no menu, such as a combo box's list, is just closed again. roots() gives the
    // popup alone while one is open, so the first entry decides.
    if (!tops.empty() && tops.front()->windowFlags().testFlag(Qt::Popup)) {
      log("Escape in the popup " + describe(tops.front()));
      QTest::keyClick(tops.front(), Qt::Key_Escape);
      return;
    }
    std::vector<QAbstractButton*> buttons;
    std::vector<QAbstractButton*> toggles;
    for (QAbstractButton* button : reachable<QAbstractButton>(tops)) {
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        toggles.push_back(button);
      } else if (!button->text().contains(QStringLiteral("Abmelden")) &&
                 qobject_cast<widgets::navigation::KDSidebarButton*>(button) == nullptr) {
        // Signing out ends the drive's session; the sidebar has its own action.
        buttons.push_back(button);
      }
    }
    std::vector<QComboBox*> combos;
    for (QComboBox* combo : reachable<QComboBox>(tops)) {
      if (combo->count() > 0) combos.push_back(combo);
    }
    std::vector<QAbstractItemView*> views;
    for (QAbstractItemView* view : reachable<QAbstractItemView>(tops)) {
      // select_row() counts on at least one row, as pick(0) would give it row 0 of an empty view.
      if (view->model() != nullptr && view->model()->rowCount(view->rootIndex()) > 0) {
        views.push_back(view);
      }
    }
    std::vector<QWidget*> fields;
    for (QLineEdit* line : reachable<QLineEdit>(tops)) {
      if (!line->isReadOnly()) fields.push_back(line);
    }
    for (QTextEdit* edit : reachable<QTextEdit>(tops)) {
      if (!edit->isReadOnly()) fields.push_back(edit);
    }
    for (QPlainTextEdit* edit : reachable<QPlainTextEdit>(tops)) {
      if (!edit->isReadOnly()) fields.push_back(edit);
    }
    std::vector<QTabBar*> bars;
    for (QTabBar* bar : reachable<QTabBar>(tops)) {
      if (bar->count() > 1) bars.push_back(bar);
    }
    QWidget* modal = QApplication::activeModalWidget();
    // The sidebar and the lock belong to the main window and are offered only with nothing modal
    // above it.
    const bool on_main = modal == nullptr && window_ && window_->isVisible();

    std::vector<std::pair<Kind, unsigned>> weights;
    // Leaves out kinds that cannot be done now, so the cases below can index their lists without
    // testing for empty ones.
    const auto offer = [&weights](Kind kind, bool possible, unsigned weight) {
      if (possible) weights.emplace_back(kind, weight);
    };
    offer(Kind::Click, !buttons.empty(), 26);
    offer(Kind::Toggle, !toggles.empty(), 6);
    offer(Kind::Choose, !combos.empty(), 7);
    offer(Kind::Rows, !views.empty(), 11);
    offer(Kind::Type, !fields.empty(), 14);
    offer(Kind::Tab, !bars.empty(), 7);
    offer(Kind::Sidebar, on_main && !locked(), 7);
    offer(Kind::Escape, true, 3);
    offer(Kind::CloseModal, qobject_cast<QDialog*>(modal) != nullptr, 6);
    offer(Kind::Lock, on_main && !locked(), 1);
    // Heavier than the other kinds, so a locked window does not use up most of the steps.
    offer(Kind::Unlock, locked(), 30);
    offer(Kind::Hold, true, 3);
    offer(Kind::Release, true, 5);
    offer(Kind::Wait, true, 3);
    unsigned total = 0;
    for (const auto& [kind, weight] : weights) total += weight;
    // With weights 26, 14 and 3 the total is 43. A draw of 30 passes the first (30 - 26 = 4) and
    // lands in the second, since 4 < 14.
    unsigned chosen = pick(total);
    Kind kind = Kind::Wait;
    for (const auto& [each, weight] : weights) {
      if (chosen < weight) {
        kind = each;
        break;
      }
      chosen -= weight;
    }

    switch (kind) {
      case Kind::Click: {
        QAbstractButton* button = buttons[pick(buttons.size())];
        log("click " + describe(button));
        QTest::mouseClick(button, Qt::LeftButton);
        break;
      }
      case Kind::Toggle: {
        QAbstractButton* toggle = toggles[pick(toggles.size())];
        log("toggle " + describe(toggle));
        // click() instead of a mouse click: a check box reacts only over its indicator and label,
        // and the middle of a wide one can miss both.
        toggle->click();
        break;
      }
      case Kind::Choose: {
        QComboBox* combo = combos[pick(combos.size())];
        const bool down = chance(70);
        const unsigned presses = 1 + pick(3);
        log("choose in " + describe(combo) + (down ? " down " : " up ") + std::to_string(presses));
        // A choice can rebuild or close the form around the combo box, so each further press asks
        // whether it still exists.
        const QPointer<QComboBox> alive(combo);
        for (unsigned press = 0; press < presses && alive; ++press) {
          QTest::keyClick(combo, down ? Qt::Key_Down : Qt::Key_Up);
        }
        break;
      }
      case Kind::Rows:
        select_row(*views[pick(views.size())]);
        break;
      case Kind::Type:
        type_into(*fields[pick(fields.size())]);
        break;
      case Kind::Tab: {
        QTabBar* bar = bars[pick(bars.size())];
        std::vector<int> tabs;
        for (int tab = 0; tab < bar->count(); ++tab) {
          // A click on the current tab would change nothing, and hidden or disabled tabs cannot be
          // reached by a user.
          if (tab != bar->currentIndex() && bar->isTabEnabled(tab) && bar->isTabVisible(tab)) {
            tabs.push_back(tab);
          }
        }
        // The step still counts though nothing was pressed; the same holds for an empty sidebar
        // below.
        if (tabs.empty()) break;
        const int tab = tabs[pick(tabs.size())];
        log("tab „" + shorten(bar->tabText(tab)).toStdString() + "“ of " + describe(bar));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        break;
      }
      case Kind::Sidebar: {
        std::vector<QAbstractButton*> pages;
        for (const auto& [key, button] : window_->sidebar()->buttons()) {
          if (button->isVisible() && button->isEnabled()) pages.push_back(button);
        }
        if (pages.empty()) break;
        QAbstractButton* page = pages[pick(pages.size())];
        log("sidebar " + describe(page));
        // click() works wherever the button lies, also when it is scrolled out of view.
        page->click();
        break;
      }
      case Kind::Escape: {
        QWidget* target = QApplication::focusWidget();
        // The focus can lie in a window other than the front one, for instance below a modal. The
        // key then goes to the front window itself.
        if (target == nullptr || tops.empty() || target->window() != tops.front()) {
          target = tops.empty() ? nullptr : tops.front();
        }
        if (target == nullptr) break;
        log("Escape at " + describe(target));
        QTest::keyClick(target, Qt::Key_Escape);
        break;
      }
      case Kind::CloseModal:
        // The cast gives no null, because this kind is offered only when the top modal is a
        // QDialog.
        close_modal(*qobject_cast<QDialog*>(modal));
        break;
      case Kind::Lock:
        log("lock the studio");
        // prompt() compares this count to tell that a lock came while it was open; locked() alone
        // would miss one that was undone again.
        ++locks_;
        window_->lock_studio();
        break;
      case Kind::Unlock:
        unlock();
        break;
      case Kind::Hold:
        hold();
        break;
      case Kind::Release:
        release();
        break;
      case Kind::Wait:
        log("wait");
        pause(20ms);
        break;
    }
  }

  void choose_in_menu(QMenu& menu) {
    std::vector<QAction*> actions;
    for (QAction* action : menu.actions()) {
      if (action->isVisible() && action->isEnabled() && !action->isSeparator() &&
          !action->text().contains(QStringLiteral("Abmelden"))) {
        actions.push_back(action);
      }
    }
    // An empty menu has to be closed as well, and in that case no number is drawn. A quarter of
    // the other menus are left without a choice.
    if (actions.empty() || chance(25)) {
      log("Escape in the menu");
      QTest::keyClick(&menu, Qt::Key_Escape);
      return;
    }
    QAction* action = actions[pick(actions.size())];
    log("menu entry „" + shorten(action->text()).toStdString() + "“");
    // Return triggers the active entry, so no mouse position is needed.
    menu.setActiveAction(action);
    QTest::keyClick(&menu, Qt::Key_Return);
  }

  void select_row(QAbstractItemView& view) {
    QAbstractItemModel* model = view.model();
    const int rows = model->rowCount(view.rootIndex());
    const int columns = std::max(1, model->columnCount(view.rootIndex()));
    const QModelIndex index = model->index(static_cast<int>(pick(rows)),
                                           static_cast<int>(pick(columns)), view.rootIndex());
    // Drawn before the visibility test below, so the number of draws does not depend on where the
    // row lies on the screen.
    const bool twice = chance(20);
    log(std::string(twice ? "double-click" : "click") + " row " + std::to_string(index.row()) +
        " column " + std::to_string(index.column()) + " of " + describe(&view));
    view.scrollTo(index);
    const QRect rect = view.visualRect(index);
    // A cell that scrollTo() could not bring into view, such as one in a hidden column, is only
    // made current: a click at its centre would hit nothing or something else.
    if (!rect.isValid() || !view.viewport()->rect().intersects(rect)) {
      view.setCurrentIndex(index);
      return;
    }
    if (twice) {
      QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    } else {
      QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
  }

  QString some_text() {
    // Of the 20 values, 0 gives a text of at least 3000 characters, 1 the empty text and the other
    // 18 an entry of texts().
    const unsigned which = pick(20);
    if (which == 0) {
      QString long_text;
      while (long_text.size() < 3000) long_text += QStringLiteral("Sehr langer Text über Tiere. ");
      return long_text;
    }
    if (which == 1) return {};
    return texts()[pick(texts().size())];
  }

  void type_into(QWidget& field) {
    // Any key can run handlers that delete the field, a closing dialog for instance, so this is
    // asked before the next one goes out.
    const QPointer<QWidget> alive(&field);
    const QString text = some_text();
    const bool replace = chance(70);
    const bool press_return = chance(30);
    log("type „" + shorten(text, 32).toStdString() + "“ (" + std::to_string(text.size()) +
        " characters" + (replace ? ", replacing" : "") + (press_return ? ", Return" : "") +
        ") into " + describe(&field));
    field.setFocus(Qt::OtherFocusReason);
    if (replace) {
      // Selects everything, so the first character typed replaces the old content. An empty text
      // has no such character, and Backspace clears the selection instead.
      QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
      if (text.isEmpty() && alive) QTest::keyClick(&field, Qt::Key_Backspace);
    }
    // The entries of texts() are far shorter, so only the long text of some_text() comes this way.
    // The insert calls also replace the selection made above.
    if (text.size() > 200) {
      // A paste, not three thousand key presses.
      if (auto* line = qobject_cast<QLineEdit*>(&field)) line->insert(text);
      if (auto* edit = qobject_cast<QTextEdit*>(&field)) edit->insertPlainText(text);
      if (auto* plain = qobject_cast<QPlainTextEdit*>(&field)) plain->insertPlainText(text);
    } else {
      // Goes by code points, not by QChar: an emoji such as 🐾 takes two UTF-16 units, and half of
      // it is no character.
      for (const char32_t point : text.toUcs4()) {
        if (!alive) return;
        const QString character = QString::fromUcs4(&point, 1);
        // An ASCII character has a key that QTest can look up; the others travel as the text of an
        // unknown key.
        if (point < 0x80) {
          QTest::keyClick(&field, static_cast<char>(point));
        } else {
          QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, character, Qt::NoModifier);
        }
      }
    }
    if (press_return && alive) QTest::keyClick(&field, Qt::Key_Return);
  }

  // Accepts in half of the cases where a usable accept button exists and rejects in all others. A
  // FormDialog hands out its button itself; elsewhere the button box is searched by role, and the
  // last match counts.
  void close_modal(QDialog& dialog) {
    QAbstractButton* accept = nullptr;
    if (auto* form = qobject_cast<views::common::FormDialog*>(&dialog)) {
      accept = form->accept_button();
    } else if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
      for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = button;
      }
    }
    if (accept != nullptr && accept->isVisible() && accept->isEnabled() && chance(50)) {
      log("accept " + describe(&dialog) + " by " + describe(accept));
      // Clicked instead of calling accept(), so the dialog's own checks run and may keep it open.
      accept->click();
    } else {
      log("reject " + describe(&dialog));
      dialog.reject();
    }
  }

  void unlock() {
    // Called only while locked(), which also means that window_ still exists.
    lock::LockScreen* screen = window_->lock_screen();
    if (screen->checking() || !screen->field()->isEnabled() || !screen->button()->isEnabled()) {
      log("wait for the lock screen");
      // A check hashes the PIN on the screen's worker: events go on meanwhile.
      const QPointer<lock::LockScreen> alive(screen);
      const auto until = std::chrono::steady_clock::now() + 3s;
      // Waits at most 3 s and does not try the PIN afterwards; a later step does that if the
      // window is still locked.
      while (alive && alive->checking() && std::chrono::steady_clock::now() < until &&
             !finishing_) {
        pause(5ms);
      }
      return;
    }
    // Four of five tries use the right PIN, so the lock soon gives way, while the wrong one still
    // exercises the refusal.
    const bool right = chance(80);
    log(right ? "unlock with the PIN" : "unlock with a wrong PIN");
    screen->field()->setText(QString::fromLatin1(right ? kPin : "000000"));
    screen->button()->click();
  }

  // Has the server keep back the answers of a route that was asked before. With four answers
  // waiting or six routes held it releases instead, so the window is not left without answers.
  void hold() {
    if (outstanding().size() >= 4 || held_routes_.size() >= 6) {
      release();
      return;
    }
    // The routes asked so far, in a fixed order: requests that run at once arrive in any order.
    std::set<std::pair<std::string, std::string>> routes;
    // The window's notices (audit events, recent pages) go out in the background, at no fixed
    // step: holding them would make the drive follow the clock.
    for (const kd::test::RecordedRequest& request : server_.requests()) {
      if (request.path.starts_with("/v1/audit/event") ||
          request.path.starts_with("/v1/dashboard/recent")) {
        continue;
      }
      routes.emplace(request.method, request.path);
    }
    std::vector<std::pair<std::string, std::string>> open;
    for (const auto& route : routes) {
      if (!held_routes_.contains(route)) open.push_back(route);
    }
    if (open.empty()) return;
    const auto& route = open[pick(open.size())];
    log("hold " + route.first + " " + route.second);
    held_routes_.insert(route);
    server_.hold(route.first, route.second);
  }

  // Lists the held answers not yet let go. The server's indices are taken to go on counting after
  // release_all(), so everything below released_before_ is done with. With released_before_ 3,
  // held_count() 6 and released_ {4} the result is 3 and 5.
  std::vector<std::size_t> outstanding() const {
    std::vector<std::size_t> indices;
    for (std::size_t index = released_before_; index < server_.held_count(); ++index) {
      if (!released_.contains(index)) indices.push_back(index);
    }
    return indices;
  }

  void release() {
    // Releasing a single answer leaves its route held, so routes come off held_routes_ here alone.
    // At six the whole lot has to go before hold() can take another.
    if (held_routes_.size() >= 6 || chance(5)) {
      log("release every held answer");
      server_.release_all();
      // Read after the release as the new lower bound of outstanding(), which lets released_ start
      // empty again.
      released_before_ = server_.held_count();
      released_.clear();
      held_routes_.clear();
      return;
    }
    std::vector<std::size_t> waiting = outstanding();
    if (waiting.empty()) return;
    // By route, then by arrival: held requests of several routes arrive in any order.
    std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> ordered;
    for (const std::size_t index : waiting) {
      const kd::test::RecordedRequest request = server_.held(index);
      ordered.push_back({{request.method, request.path}, index});
    }
    // Pairs compare by method, then path, then index, so the pick does not depend on the order
    // between routes.
    std::sort(ordered.begin(), ordered.end());
    const std::size_t index = ordered[pick(ordered.size())].second;
    log("release held answer " + std::to_string(index) + " (" + server_.held(index).method + " " +
        server_.held(index).path + ")");
    released_.insert(index);
    server_.release(index);
  }

  // Lets time pass (no steps meanwhile).
  void pause(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    // Settles at least once, and one settle can outlast the length asked for: up to about 1 s
    // where 20 ms were wanted.
    do {
      settle();
      std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < until && !finishing_);
  }

  // After a lock nothing modal stands above the lock screen.
  void check_lock_screen() {
    if (!locked()) return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // A visible top-level QDialog counts whether it is modal or not, and the first one found is
      // enough for a fault.
      if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible()) {
        fault("a dialog stands over the lock screen: " + describe(top));
        return;
      }
    }
  }

  // A prompt of the seam: open for a few steps (driving goes on meanwhile) unless prompts are
  // nested already, then answered; a lock while it is open closes it without an answer, as the
  // window's lock closes its dialogs.
  template <class Answer>
  Answer prompt(const std::string& what, const std::function<Answer()>& answer, Answer nothing) {
    log("prompt " + what);
    if (locked()) fault("a prompt over the lock screen: " + what);
    if (finishing_) return nothing;
    // Remembered before the nested steps, any of which can lock the studio.
    const int locks = locks_;
    // Steps driven here can open further prompts. At depth 2 the prompt is answered at once and
    // the chance is not drawn; otherwise it stays open for 1 to 4 steps in half of the cases.
    if (depth_ < 2 && chance(50)) {
      ++depth_;
      drive_inside(1 + static_cast<int>(pick(4)));
      --depth_;
    }
    // Returns what a cancelled prompt gives: no value, false or an empty text or list. The
    // answer's own numbers are then not drawn.
    if (locks != locks_ || finishing_) return nothing;
    return answer();
  }

  QString file_answer() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(files_)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // directory_iterator gives no fixed order, so the list is sorted to let the pick follow the
    // seed. It does not enter subfolders, so files saved under "saved" do not change the choice.
    std::sort(files.begin(), files.end());
    return files.empty() ? QString() : QString::fromStdString(files[pick(files.size())].string());
  }

  void install_seams() {
    using dialogs::Prompts;
    // The answer is a closure that prompt() calls last, so its numbers are drawn after those of
    // the steps driven while the prompt was open. The other handlers work the same way.
    Prompts::set_text_handler([this](const Prompts::TextRequest& request) {
      return prompt<std::optional<QString>>(
          "text „" + shorten(request.title).toStdString() + "“",
          [&]() -> std::optional<QString> {
            if (!chance(75)) return std::nullopt;
            // Half of the masked requests get the PIN and half a wrong word, so where the PIN is
            // asked both outcomes are reached.
            return request.masked ? QString::fromLatin1(chance(50) ? kPin : "geheim") : some_text();
          },
          std::nullopt);
    });
    Prompts::set_question_handler([this](const Prompts::QuestionRequest& request) {
      return prompt<bool>(
          "question „" + shorten(request.title + ": " + request.text).toStdString() + "“",
          [this] { return chance(50); }, false);
    });
    Prompts::set_item_handler([this](const Prompts::ItemRequest& request) {
      return prompt<std::optional<int>>(
          "choice „" + shorten(request.title).toStdString() + "“",
          [&]() -> std::optional<int> {
            if (request.items.isEmpty() || !chance(80)) return std::nullopt;
            return static_cast<int>(pick(static_cast<std::size_t>(request.items.size())));
          },
          std::nullopt);
    });
    Prompts::set_number_handler([this](const Prompts::NumberRequest& request) {
      return prompt<std::optional<double>>(
          "number „" + shorten(request.title).toStdString() + "“",
          [&]() -> std::optional<double> {
            if (!chance(75)) return std::nullopt;
            // A range without width gives back the preset value and draws no further number.
            if (request.maximum <= request.minimum) return request.value;
            const double span = request.maximum - request.minimum;
            // The draw runs from 0 to 1000, so both ends can come up. For a range of 10 to 30 a
            // draw of 500 gives 10 + 20 × 0.5 = 20.
            return request.minimum + span * (pick(1001) / 1000.0);
          },
          std::nullopt);
    });
    Prompts::set_color_handler([this](const Prompts::ColorRequest& request) {
      return prompt<std::optional<QColor>>(
          "colour „" + shorten(request.title).toStdString() + "“",
          [this]() -> std::optional<QColor> {
            if (!chance(70)) return std::nullopt;
            // The lower 24 bits are the red, green and blue channels.
            return QColor::fromRgb(generator_() & 0xFFFFFFu);
          },
          std::nullopt);
    });
    using dialogs::FileDialogs;
    FileDialogs::set_open_file_handler([this](QWidget*, const QString& caption, const QString&) {
      return prompt<QString>("open file „" + shorten(caption).toStdString() + "“",
                             [this] { return chance(70) ? file_answer() : QString(); }, {});
    });
    FileDialogs::set_open_files_handler([this](QWidget*, const QString& caption, const QString&) {
      return prompt<QStringList>("open files „" + shorten(caption).toStdString() + "“",
                                 [this] {
                                   QStringList chosen;
                                   const unsigned count = chance(70) ? 1 + pick(3) : 0;
                                   // Each round draws on its own, so the same file can be chosen
                                   // more than once.
                                   for (unsigned each = 0; each < count; ++each) {
                                     chosen << file_answer();
                                   }
                                   return chosen;
                                 },
                                 {});
    });
    FileDialogs::set_save_file_handler([this](QWidget*, const QString& caption, const QString& name,
                                              const QString&) {
      return prompt<QString>("save file „" + shorten(caption).toStdString() + "“",
                             [&] {
                               if (!chance(70)) return QString();
                               // Keeps only what follows the last slash, so the file lands in
                               // "saved" whatever folder was suggested: "daten/liste.csv" becomes
                               // "liste.csv".
                               const QString file = name.isEmpty() ? QStringLiteral("export.csv")
                                                                   : name.section('/', -1);
                               return QString::fromStdString((files_ / "saved").string()) +
                                      QLatin1Char('/') + file;
                             },
                             {});
    });
    FileDialogs::set_folder_handler([this](QWidget*, const QString& caption, const QString&) {
      return prompt<QString>(
          "folder „" + shorten(caption).toStdString() + "“",
          [this] {
            return chance(70) ? QString::fromStdString((files_ / "saved").string()) : QString();
          },
          {});
    });
    dialogs::MessageBoxes::set_handler(
        [this](dialogs::MessageBoxes::Kind, QWidget*, const QString& title, const QString& text) {
          // A box has nothing to answer, yet it goes through prompt() so that driving continues
          // while it is open and the lock is checked. The result is dropped.
          prompt<bool>(
              "box „" + shorten(title + ": " + text, 80).toStdString() + "“", [] { return true; },
              false);
        });
    // Text for the clipboard, and addresses for the browser below, are only logged, so the drive
    // leaves the desktop alone.
    dialogs::Clipboard::set_handler(
        [this](const QString& text) { log("clipboard „" + shorten(text).toStdString() + "“"); });
    dialogs::SystemBrowser::set_handler([this](const QUrl& url) {
      log("browser " + url.toString().toStdString());
      return true;
    });
    // The studio's own dialogs run for real: their modal loops are driven like the window.
    dialogs::ModalDialogs::set_handler(nullptr);
  }

  // After the drive: every prompt answers nothing, nothing reaches the desktop.
  static void quiet_seams() {
    using dialogs::Prompts;
    // These handlers capture nothing, so they can stay installed after the driver has gone, while
    // RandomSteps takes the window down.
    Prompts::set_text_handler([](const Prompts::TextRequest&) { return std::nullopt; });
    Prompts::set_question_handler([](const Prompts::QuestionRequest&) { return false; });
    Prompts::set_item_handler([](const Prompts::ItemRequest&) { return std::nullopt; });
    Prompts::set_number_handler([](const Prompts::NumberRequest&) { return std::nullopt; });
    Prompts::set_color_handler([](const Prompts::ColorRequest&) { return std::nullopt; });
    using dialogs::FileDialogs;
    FileDialogs::set_open_file_handler(
        [](QWidget*, const QString&, const QString&) { return QString(); });
    FileDialogs::set_open_files_handler(
        [](QWidget*, const QString&, const QString&) { return QStringList(); });
    FileDialogs::set_save_file_handler(
        [](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    FileDialogs::set_folder_handler(
        [](QWidget*, const QString&, const QString&) { return QString(); });
    dialogs::MessageBoxes::set_handler(
        [](dialogs::MessageBoxes::Kind, QWidget*, const QString&, const QString&) {});
    dialogs::Clipboard::set_handler([](const QString&) {});
    dialogs::SystemBrowser::set_handler([](const QUrl&) { return true; });
    // No driver is left to close a modal loop, so the studio's own dialogs no longer run and count
    // as rejected at once.
    dialogs::ModalDialogs::set_handler([](QDialog&) { return int(QDialog::Rejected); });
  }

  // The one source of random numbers. The standard fixes the sequence of std::mt19937, so a seed
  // gives the same numbers with every library.
  std::mt19937 generator_;
  int steps_;
  kd::test::FakeServer& server_;
  // Turns null when the window is destroyed, which can happen in the middle of a drive by
  // close_window_.
  QPointer<MainWindow> window_;
  fs::path files_;
  std::function<void()> close_window_;
  QEventLoop loop_;
  int step_ = 0;
  int active_ = 0;
  // How many prompts are being driven inside one another.
  int depth_ = 0;
  int locks_ = 0;
  bool settling_ = false;
  // The top modal when the settle began.
  QPointer<QWidget> settle_top_;
  bool finishing_ = false;
  std::vector<std::string> faults_;
  std::set<std::string> seen_;
  // Routes whose answers the server keeps back, as method and path; hold() passes over them when
  // it picks a new one.
  std::set<std::pair<std::string, std::string>> held_routes_;
  std::set<std::size_t> released_;
  std::size_t released_before_ = 0;
};

class StudioDriveTest : public FinanceTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    FinanceTest::SetUp();
    theme::ThemeManager::initialize(qobject_cast<QApplication*>(QApplication::instance()));
    serve_whole_window();
    sign_in_server({"*"}, {"admin"}, {{"display_name", "Max Muster"}});
    services::LocalPin::set(kPin);
    // Target of the save and folder prompts, made before the drive so that writing there can
    // succeed.
    fs::create_directories(files_.path() / "saved");
    std::ofstream(files_.path() / "mitglieder.csv") << "name;email\nAnna;anna@example.org\n";
    std::ofstream(files_.path() / "notiz.txt") << "Futterspende abholen\n";
    // A .png without a picture in it, so that the file prompts also lead to a failed read.
    std::ofstream(files_.path() / "kaputt.png") << "kein Bild";
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(QString::fromStdString((files_.path() / "katze.png").string()));
  }

  void TearDown() override {
    // Covers a test that stopped early with its window still alive. The window goes before the
    // base fixture takes down what it works with.
    window_.reset();
    flush_deletes();
    services::LocalPin::clear();
    FinanceTest::TearDown();
  }

  static void flush_deletes() {
    // Takes several rounds, because what is deleted in one can post further deletions. The
    // deferred deletions are sent by name, since processEvents() outside a running event loop may
    // leave them waiting.
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  std::unique_ptr<MainWindow> window_;
  kd::test::TempDir files_;
};

TEST_P(StudioDriveTest, RandomSteps) {
  const unsigned seed = GetParam();
  const int steps = drive_steps();
  std::cout << "[ drive ] seed " << seed << ", " << steps << " steps" << std::endl;
  Trail::begin(seed, steps);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports faults itself, with their stacks; the trail follows its report.
  __sanitizer_set_death_callback(on_sanitizer_death);
  const std::array fatal_signals = {SIGABRT};
#else
  const std::array fatal_signals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
#endif
  for (const int signal_number : fatal_signals) std::signal(signal_number, on_fatal_signal);
  // Built after the handlers are installed, because it relies on the one for SIGABRT to get the
  // trail and the stack written.
  Watchdog watchdog(kBlockedLimit);
  QTimer heartbeat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&watchdog] { watchdog.beat(); });
  // Fires in nested event loops and inside settle() too, so the beat stops only when something
  // keeps the GUI thread from its events. Declared after the watchdog, the timer is destroyed
  // first.
  heartbeat.start(100);

  // Top-level widgets that existed before the window, so the check at the end counts only those
  // added since.
  std::set<QWidget*> before;
  for (QWidget* top : QApplication::topLevelWidgets()) before.insert(top);

  window_ = std::make_unique<MainWindow>(views::page_factories());
  window_->resize(1200, 700);
  window_->show();
  std::vector<std::string> faults;
  int done = 0;
  {
    // The inner scope destroys the driver, and so quiets the seams, before the window is taken
    // down. What the test needs is copied out first.
    Driver driver(seed, steps, server_, *window_, files_.path(), [this] { window_.reset(); });
    driver.run();
    faults = driver.faults();
    done = driver.steps_done();
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  // Lets the waiting answers go, so no request still hangs on the server while the window is
  // destroyed.
  server_.release_all();
  // Does nothing when the drive already ended with the window.
  window_.reset();
  flush_deletes();

  std::vector<std::string> left;
  // Looked at only after the deferred deletions have run; a window still waiting for its deletion
  // would be reported otherwise.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!before.contains(top) && top->windowType() != Qt::ToolTip) left.push_back(describe(top));
  }
  std::string report;
  for (const std::string& each : left) report += "\n  " + each;
  EXPECT_TRUE(left.empty()) << "left behind after the main window went:" << report << Trail::text();
  std::cout << "[ drive ] seed " << seed << ": " << done << " steps driven" << std::endl;
  // From here no beat comes, so what is left until the watchdog's destructor has to stay well
  // within the limit.
  heartbeat.stop();
  // Puts the default actions back, so a crash in a later test does not print this drive's trail.
  for (const int signal_number : fatal_signals) std::signal(signal_number, SIG_DFL);
}

// The prefix makes the full names begin with StudioDrive, which the default filter in main()
// selects.
INSTANTIATE_TEST_SUITE_P(StudioDrive, StudioDriveTest, ::testing::ValuesIn(drive_seeds()),
                         [](const ::testing::TestParamInfo<unsigned>& seed) {
                           // gtest refuses two tests with the same name, so a seed may come up
                           // only once in the list. The underscore keeps the name within the
                           // characters it allows.
                           return "seed_" + std::to_string(seed.param);
                         });

}  // namespace
}  // namespace kd::studio::test
