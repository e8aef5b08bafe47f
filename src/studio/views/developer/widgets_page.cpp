/*
 * Lists a widget hierarchy as a tree and shows the properties of one widget in a form. Two routes
 * lead to inspect(): a click on a tree item whose widget still exists, and a pick through the
 * inspector. A click on an item whose widget is gone resets the form to dashes instead. The picker
 * button is disabled while a pick runs, and stopped() or inspect() enables it again. ROWS, values_
 * and the texts in inspect() share one order and must change together.
 */
#include "studio/views/developer/widgets_page.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

namespace kd::studio::views::developer {

namespace {

// A tree item with the guarded reference to its widget: a widget of another page may be gone by
// the click.
class WidgetItem final : public QTreeWidgetItem {
 public:
  // UserType marks the item as a WidgetItem; widget_of() relies on it for its static_cast.
  explicit WidgetItem(QWidget* target)
      : QTreeWidgetItem(QStringList{class_name(target)}, QTreeWidgetItem::UserType),
        widget(target) {}

  QPointer<QWidget> widget;
};

QString flag(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString pair(int first, int second) {
  return QString::number(first) + QStringLiteral(" × ") + QString::number(second);
}

}  // namespace

WidgetsPage::WidgetsPage(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(16);

  tree_ = new QTreeWidget(this);
  tree_->setHeaderLabels({QStringLiteral("Widget Tree")});
  tree_->setMinimumWidth(320);
  row->addWidget(tree_, 1);

  auto* form_box = new QWidget(this);
  auto* form = new QFormLayout(form_box);
  form->setSpacing(10);
  pick_button_ = new QPushButton(QStringLiteral("🖱 Widget auswählen"), form_box);
  form->addRow(pick_button_);
  for (std::size_t i = 0; i < ROWS.size(); ++i) {
    auto* shown = new QLabel(QStringLiteral("-"), form_box);
    // Object names are arbitrary text; as plain text, any markup in them is shown literally.
    shown->setTextFormat(Qt::PlainText);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values_[i] = shown;
    form->addRow(QString::fromUtf8(ROWS[i]), shown);
  }
  row->addWidget(form_box, 1);

  inspector_ = new developer::WidgetInspector(this);
  // A pick that ends without a kit widget never calls inspect: the button is freed here.
  connect(inspector_, &developer::WidgetInspector::stopped, this,
          [this] { pick_button_->setEnabled(true); });
  connect(pick_button_, &QPushButton::clicked, this, &WidgetsPage::start_inspector);
  connect(tree_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item, int) { on_item_clicked(item); });
}

void WidgetsPage::populate_tree(QWidget* root) {
  tree_->clear();
  if (root == nullptr) return;
  QTreeWidgetItem* top = new WidgetItem(root);
  tree_->addTopLevelItem(top);
  // Depth first without recursion: a deep widget tree cannot exhaust the stack.
  std::vector<std::pair<QWidget*, QTreeWidgetItem*>> pending = {{root, top}};
  while (!pending.empty()) {
    // The pair is copied out because pop_back() destroys the stored one and emplace_back() may
    // move the vector's storage. The last child is expanded first, yet the tree keeps child order,
    // since items are attached as they are found.
    const auto [widget, item] = pending.back();
    pending.pop_back();
    for (QObject* child : widget->children()) {
      // children() also holds layouts and other plain objects; this check is what makes the
      // static_cast below valid.
      if (!child->isWidgetType()) continue;
      auto* child_widget = static_cast<QWidget*>(child);
      QTreeWidgetItem* child_item = new WidgetItem(child_widget);
      item->addChild(child_item);
      pending.emplace_back(child_widget, child_item);
    }
  }
  tree_->expandAll();
}

QWidget* WidgetsPage::widget_of(const QTreeWidgetItem* item) {
  if (item == nullptr || item->type() != QTreeWidgetItem::UserType) return nullptr;
  return static_cast<const WidgetItem*>(item)->widget.data();
}

void WidgetsPage::on_item_clicked(QTreeWidgetItem* item) {
  if (QWidget* widget = widget_of(item)) {
    inspect(widget);
  } else {
    clear_form();
  }
}

void WidgetsPage::clear_form() {
  for (QLabel* shown : values_) shown->setText(QStringLiteral("-"));
}

void WidgetsPage::inspect(QWidget* widget) {
  if (widget == nullptr) return;
  const QString object_name = widget->objectName();
  QWidget* parent = widget->parentWidget();
  const QLayout* layout = widget->layout();
  // The Children row counts all child objects, not just widgets: a widget with a layout and two
  // labels shows 3 but has two items in the tree. The position is relative to the parent widget,
  // if there is one.
  const QString texts[] = {
      class_name(widget),
      object_name.isEmpty() ? QStringLiteral("-") : object_name,
      parent != nullptr ? class_name(parent) : QStringLiteral("-"),
      pair(widget->width(), widget->height()),
      pair(widget->x(), widget->y()),
      flag(widget->isVisible()),
      flag(widget->isEnabled()),
      QString::number(widget->children().size()),
      layout != nullptr ? class_name(layout) : QStringLiteral("-"),
  };
  // The loop runs over values_, so `texts` needs an entry for each of the nine rows; a shorter
  // array would be read past its end.
  for (std::size_t i = 0; i < values_.size(); ++i) values_[i]->setText(texts[i]);
  pick_button_->setEnabled(true);
}

void WidgetsPage::start_inspector() {
  pick_button_->setEnabled(false);
  // Capturing `this` works because the inspector is a child of the page and does not outlive it.
  inspector_->start([this](QWidget* widget) { inspect(widget); });
}

}  // namespace kd::studio::views::developer
