#pragma once

// What a service's signals said, as "name: payload" lines in the order sent: JSON payloads in
// their compact dump, texts as they are.
//
//   SignalLines lines;
//   lines.json(&service, &Service::snapshotLoaded, "snapshotLoaded");
//   lines.text(&service, &Service::operationFailed, "failed");

#include <QObject>
#include <QString>
#include <QStringList>

#include "kit/json.hpp"

namespace kd::studio::test {

class SignalLines {
 public:
  template <class Sender, class Signal>
  void json(Sender* sender, Signal signal, const char* name) {
    QObject::connect(sender, signal, sender, [this, name](const kit::Json& payload) {
      lines.push_back(QString::fromLatin1(name) + QStringLiteral(": ") +
                      QString::fromStdString(payload.dump()));
    });
  }
  template <class Sender, class Signal>
  void text(Sender* sender, Signal signal, const char* name) {
    QObject::connect(sender, signal, sender, [this, name](const QString& payload) {
      lines.push_back(QString::fromLatin1(name) + QStringLiteral(": ") + payload);
    });
  }

  QStringList lines;
};

}  // namespace kd::studio::test
