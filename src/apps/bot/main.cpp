// KavoDrell Core, the association's Discord bot, run as a program of its own.

#include <QCoreApplication>

#include <exception>
#include <iostream>

#include "bot/bot.hpp"
#include "discord/errors.hpp"
#include "kit/file_modes.hpp"

int main(int argc, char** argv) {
  // Member data and secrets: everything this program creates is its owner's alone.
  kd::kit::use_owner_only_file_modes();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("KavoDrell Core"));
  try {
    kd::bot::run();
  } catch (const std::exception& error) {
    std::cerr << kd::discord::describe_failure(error) << std::endl;
    return 1;
  }
  return 0;
}
