#pragma once

// The parts of the navigation sidebar: a page button with its badge, the clickable title row of
// a section, and the titled, collapsible group of buttons.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kd::studio::widgets::navigation {

class KDSidebarButton final : public QPushButton {
  Q_OBJECT
 public:
  KDSidebarButton(const QString& icon_name, const QString& label, const QString& module,
                  QWidget* parent = nullptr);

  const QString& module() const { return module_; }
  const QString& base_text() const { return base_text_; }
  int badge() const { return badge_; }
  bool active() const { return active_; }

  // The larger of 0 and the value; nothing counts as 0. The text is rebuilt from the label, so
  // repeated calls never stack suffixes.
  void set_badge(std::optional<long long> value);
  void set_active(bool active);
  void update_style();

  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void clicked_module(const QString& module);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The label with its badge; once laid out, shortened with "…" to the button's width (the whole
  // text then in the tooltip).
  void show_text();
  // The icon drawn in the colour of the text beside it: the icon files are pale, which a light
  // theme's ground would swallow, and the text colour is what every theme makes readable there.
  void show_icon();

  QIcon source_icon_;
  // The colour the shown icon was drawn in (invalid before the first).
  QColor icon_colour_;
  bool hovered_ = false;
  QString module_;
  QString base_text_;
  int badge_ = 0;
  bool active_ = false;
  bool laid_out_ = false;
};

class KDNavigationHeader final : public QWidget {
  Q_OBJECT
 public:
  explicit KDNavigationHeader(const QString& title, bool expanded = true,
                              QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  bool expanded() const { return expanded_; }
  QLabel* arrow() const { return arrow_; }

  void set_expanded(bool expanded);

 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void set_hover(bool hover);

  QString title_;
  bool expanded_;
  QLabel* arrow_;
};

class KDNavigationSection final : public QFrame {
  Q_OBJECT
 public:
  explicit KDNavigationSection(const QString& title, bool expanded = true,
                               QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  KDNavigationHeader* header() const { return header_; }
  QWidget* content() const { return content_; }

  void add_button(KDSidebarButton* button);
  void expand();
  void collapse();
  void toggle();
  bool is_expanded() const { return expanded_; }

 Q_SIGNALS:
  void toggled(kd::studio::widgets::navigation::KDNavigationSection* section, bool expanded);

 private:
  void update_header();

  QString title_;
  bool expanded_;
  KDNavigationHeader* header_;
  QWidget* content_;
  QVBoxLayout* content_layout_;
};

}  // namespace kd::studio::widgets::navigation
