#pragma once

// A titled list of check boxes over fixed option keys; its value is the list of checked keys in
// option order, compared with a baseline list to tell whether it was modified.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QLabel;

namespace kd::studio::widgets::properties {

class PropertyCheckboxGroup final : public QWidget {
  Q_OBJECT
 public:
  // One box per option key, in order (a repeated key gets no second box); a box shows the label
  // given for its key, else the key itself.
  explicit PropertyCheckboxGroup(const QString& title, const QStringList& options,
                                 const QMap<QString, QString>& labels = {},
                                 QWidget* parent = nullptr);

  QStringList value() const;
  // Remembers the list exactly as given as the baseline and checks the boxes of its keys; keys
  // without a box are ignored for the boxes.
  void setValue(const QStringList& keys);
  // Unchecks every box; the baseline stays.
  void clear();

  // Whether value() differs from the baseline as a list (order counts).
  bool isModified() const { return value() != _original_value; }
  void resetModified() { _original_value = value(); }

  QLabel* label() const { return label_; }
  QCheckBox* checkbox(const QString& key) const;
  const std::vector<std::pair<QString, QCheckBox*>>& options() const { return _options; }

 Q_SIGNALS:
  void valueChanged(const QStringList& keys);

 private:
  QLabel* label_ = nullptr;
  std::vector<std::pair<QString, QCheckBox*>> _options;
  QMap<QString, QString> _labels;
  QStringList _original_value;
};

}  // namespace kd::studio::widgets::properties
