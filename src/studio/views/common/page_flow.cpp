/*
 * Keeps a page's buttons, failure boxes and clients in step with the calls on its tasks. A settled
 * call and a changed record both arrive through hooks set in the constructor and lead to
 * update_buttons(), which works out each button anew from the running calls, its last gate result
 * and its record. Code that may end the page holds a weak pointer to alive_ and tests it before
 * touching the flow again.
 */
#include "studio/views/common/page_flow.hpp"

#include <QAbstractButton>

#include "studio/dialogs/message_boxes.hpp"

namespace kd::studio::views::common {

std::shared_ptr<link::RemoteControlClient> FlowClients::get() {
  // Each call builds its own client here, so nothing is shared and no lock is needed.
  if (!shared_) {
    return std::make_shared<link::RemoteControlClient>(
        link::RemoteControlClient::from_saved_config());
  }
  // The lock is held while the client is built, so two workers asking at once get the same one. If
  // building throws, client_ stays empty.
  std::lock_guard lock(mutex_);
  if (!client_) {
    client_ =
        std::make_shared<link::RemoteControlClient>(link::RemoteControlClient::from_saved_config());
  }
  return client_;
}

const QString& PageFlow::LOAD_KEY() {
  static const QString key = QStringLiteral("load");
  return key;
}

const QString& PageFlow::CHANGE_KEY() {
  static const QString key = QStringLiteral("change");
  return key;
}

PageFlow::PageFlow(QWidget* owner, QString title, FlowOptions options)
    : owner_(owner),
      title_(std::move(title)),
      options_(std::move(options)),
      clients_(std::make_shared<FlowClients>(options_.shared_client)),
      tasks_(options_.threads) {
  tasks_.set_on_settled([this](const QString& key) { settled(key); });
  records_.set_on_change([this] { records_changed(); });
}

PageFlow::~PageFlow() { shutdown(); }

bool PageFlow::first_open() {
  if (opened_) return false;
  opened_ = true;
  return true;
}

void PageFlow::set_offline(std::function<kit::Json(const QString& error)> read,
                           std::function<void(const QString&, const kit::Json&)> show) {
  offline_read_ = std::move(read);
  offline_show_ = std::move(show);
}

void PageFlow::add_button(QAbstractButton* button, std::function<bool()> gate) {
  buttons_.push_back(Button{button, std::move(gate), true, false, {}});
  update_buttons();
}

void PageFlow::add_form_button(QAbstractButton* button, std::function<bool()> gate,
                               std::function<QString()> record) {
  buttons_.push_back(Button{button, std::move(gate), true, true, std::move(record)});
  update_buttons();
}

void PageFlow::mark_shown() {
  shown_ = true;
  update_buttons();
}

bool PageFlow::may_open(const QString& record) const {
  // The empty name stands for the page as a whole, so while a change() runs, may_open("7") is
  // false even if record 7 itself is not changing.
  return shown_ && !records_.changing(record) && !records_.changing(QString());
}

void PageFlow::apply_gates() {
  // The gate's answer is stored, and update_buttons() uses only that; a changed permission shows
  // once the gates are applied again.
  for (Button& entry : buttons_) entry.open = !entry.gate || entry.gate();
  update_buttons();
}

bool PageFlow::busy() const { return tasks_.busy(LOAD_KEY()) || tasks_.busy(CHANGE_KEY()); }

void PageFlow::warn(const QString& error, const FailureBox& failure) const {
  if (on_failure_) {
    // The hook may destroy the page and this flow with it. The weak pointer is a local, so testing
    // it afterwards touches no member.
    const std::weak_ptr<int> alive = alive_;
    on_failure_(error);
    if (alive.expired()) return;
  }
  const QString& title = failure.title.isEmpty() ? title_ : failure.title;
  const QString& lead = failure.lead.isEmpty() ? options_.lead : failure.lead;
  std::function<void()> after;
  if (failure.after) {
    // The box may run this later, when the failure passed by reference is gone, so the callback is
    // copied.
    after = [alive = std::weak_ptr<int>(alive_), then = failure.after] {
      if (!alive.expired()) then();
    };
  }
  dialogs::MessageBoxes::warning(owner_, title,
                                 lead.isEmpty() ? error : lead + QStringLiteral("\n\n") + error,
                                 std::move(after));
}

void PageFlow::shutdown() {
  // Tasks stop first because their outcomes use the hooks cleared below. A page may call this
  // before the destructor does, so it has to bear a second run.
  tasks_.shutdown();
  reload_ = nullptr;
  on_failure_ = nullptr;
  on_changing_ = nullptr;
}

void PageFlow::update_buttons() {
  const bool running = busy();
  for (const Button& entry : buttons_) {
    // The pointer turns null when Qt deletes the button; its entry stays in the list and is passed
    // over.
    if (!entry.button) continue;
    bool on = !running && entry.open;
    // The record is asked for at each update, so a button bound to a selection follows the one
    // current at that moment, not the one at registration.
    if (on && entry.form) on = may_open(entry.record ? entry.record() : QString());
    entry.button->setEnabled(on);
  }
}

void PageFlow::records_changed() {
  // Buttons come before the hook, which runs page code; nothing of the flow is used after it.
  update_buttons();
  if (on_changing_) {
    // A copy: the hook may replace itself.
    const std::function<void()> hook = on_changing_;
    hook();
  }
}

void PageFlow::settled(const QString& key) {
  if (key == LOAD_KEY() || key == CHANGE_KEY()) update_buttons();
}

}  // namespace kd::studio::views::common
