#pragma once

// Parts the server-backed pages share: the header row (a first-level heading, then the page's
// buttons on the right), the gate line of the administration centres, and JSON typed by a user.

#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <vector>

#include "kit/json.hpp"

class QGridLayout;
class QLabel;
class QLayout;
class QPushButton;
class QResizeEvent;

namespace kd::studio::views::common {

// A page's first-level heading (the theme's page title).
QLabel* heading(const QString& text, QWidget* parent);

// A page title in the studio's sky blue, extra bold at `pixel_size`, over its subtitle in muted
// grey-blue: the two lines of the left end of a page's header row.
QLayout* title_block(const QString& title, const QString& subtitle, int pixel_size,
                     QWidget* parent);

struct HeaderButton {
  QString text;
  std::function<void()> action;
};

// The heading on the left, a stretch, then the buttons in order, each wired to its action. Where
// the row is too narrow for both, the buttons move below the heading rather than cut it off.
class PageHeader final : public QWidget {
  Q_OBJECT
 public:
  PageHeader(const QString& title, const std::vector<HeaderButton>& buttons, QWidget* parent);

  QLabel* title() const { return title_; }
  const std::vector<QPushButton*>& buttons() const { return buttons_; }
  bool one_row() const { return one_row_; }

  // As narrow as the two-row form, so the header never makes the page wider; as high as the form
  // shown.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(bool one_row);

  QLabel* title_;
  QWidget* button_row_;
  QGridLayout* grid_;
  std::vector<QPushButton*> buttons_;
  bool one_row_ = false;
};

// A page's row of tabs that stays whole in sight at the smallest window, where the titles need
// more than the row holds: no scroll arrows that hide the last tabs, less room beside each title
// than the themes give, titles of up to `whole_title` characters never shortened and the longer
// ones losing their end first. Every tab carries its whole title as tooltip.
class InSightTabs final : public QTabWidget {
 public:
  explicit InSightTabs(QWidget* parent, int whole_title = 20);

 protected:
  void tabInserted(int index) override;
};

// The label of a gate line: plain text (its labels are the server's), starting as `initial`.
QLabel* gate_label(const QString& initial, bool word_wrap, QWidget* parent);

// A release gate as one line: `ready` when gate.ready holds, else `open`; then " · " and the
// checks in the order received, each "✓" or "✗" (by its ok), a blank and its label, joined with
// " · ". A missing gate reads as not ready without checks.
QString gate_line(const kit::Json& gate, const QString& ready, const QString& open);

// The JSON text a user typed; `empty` when the text is blank. A text that is no JSON raises a
// kit::ValueError that names the line and column of the fault.
kit::Json parse_typed_json(const QString& text, const kit::Json& empty);

// JSON text with two-space indentation and non-ASCII characters kept.
QString pretty_json(const kit::Json& value);

}  // namespace kd::studio::views::common
