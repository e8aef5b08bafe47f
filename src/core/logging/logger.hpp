#pragma once

// One console line per message, handed to live viewers through a Qt signal as well.

#include <QObject>
#include <QString>

#include <string_view>

namespace kd::core {

class LoggerSignals final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  // The level text and the whole line, exactly as the console shows it.
  void message(const QString& level, const QString& line);
};

class Logger final {
 public:
  Logger() = delete;

  static void info(std::string_view message);
  static void success(std::string_view message);
  static void warning(std::string_view message);
  static void error(std::string_view message);
  static void debug(std::string_view message);

  // Created on first use and kept for the life of the process.
  static LoggerSignals& signals();

  // "[HH:MM:SS] [LEVEL] message" with the local wall-clock time.
  static std::string format_line(std::string_view level, std::string_view message);

 private:
  static void write(std::string_view level, std::string_view message);
};

}  // namespace kd::core
