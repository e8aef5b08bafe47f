// KavoDrell Studio: the entry hands over to Bootstrap, which opens the login or the main window.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QtGlobal>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/logging/logger.hpp"
#include "kit/file_modes.hpp"
#include "link/studio_audit.hpp"
#include "studio/bootstrap/bootstrap.hpp"
#include "studio/services/program_files.hpp"
#include "studio/theme/theme_manager.hpp"
#include "studio/views/main_window/studio_page.hpp"
#include "studio/views/media/media_picker_dialog.hpp"
#include "studio/views/page_factories.hpp"

namespace {

std::filesystem::path program_file(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(argv0) : self;
}

// The pages the main window builds: every page module's factories.
kd::studio::views::main_window::PageFactories page_factories() {
  return kd::studio::views::page_factories();
}

}  // namespace

int main(int argc, char** argv) {
  // Member data and secrets: everything this program creates is its owner's alone.
  kd::kit::use_owner_only_file_modes();
  kd::core::Logger::info("KavoDrell Studio wird gestartet.");
  std::error_code ignored;
  std::cout << "APP FILE: " << program_file(argc > 0 ? argv[0] : "").string() << '\n'
            << "CWD: " << std::filesystem::current_path(ignored).string() << '\n';

  QApplication app(argc, argv);
  // Qt's own texts (the standard dialog buttons) in German, as the rest of the studio.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_texts);
  }
  const QString icon = kd::studio::services::to_qstring(
      kd::studio::services::ProgramFiles::resources() / "icons" / "studio.ico");
  if (QFile::exists(icon)) QApplication::setWindowIcon(QIcon(icon));
  kd::studio::theme::ThemeManager::initialize(&app);

  std::cout << "Qt: " << qVersion() << '\n' << "Qt (gebaut mit): " << QT_VERSION_STR << '\n';
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    std::cout << "DevicePixelRatio: " << screen->devicePixelRatio() << '\n'
              << "Logical DPI: " << screen->logicalDotsPerInch() << '\n'
              << "Physical DPI: " << screen->physicalDotsPerInch() << '\n';
  }
  std::cout.flush();

  // The pages that let users choose pictures (profile, media factory, species) pick them from the
  // local media library.
  kd::studio::views::media::install_media_picker();
  kd::studio::bootstrap::Bootstrap bootstrap(page_factories());
  bootstrap.run();
  const int code = QApplication::exec();
  // Audit events still on their way are broken off: the studio's end never waits for the server.
  kd::link::StudioAudit::shutdown();
  return code;
}
