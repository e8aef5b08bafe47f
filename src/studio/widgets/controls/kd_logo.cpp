#include "studio/widgets/controls/kd_logo.hpp"

#include <QFileInfo>
#include <QPixmap>

#include "studio/services/program_files.hpp"

namespace kd::studio::widgets::controls {

KDLogoWidget::KDLogoWidget(int size, QWidget* parent) : QLabel(parent), size_(size) {
  setAlignment(Qt::AlignCenter);
  setObjectName(QStringLiteral("KDLogoWidget"));
  load_logo();
}

void KDLogoWidget::load_logo() {
  const QString file =
      services::to_qstring(services::ProgramFiles::bundle() / "assets" / "images" / "logo.png");
  const QPixmap logo = QFileInfo::exists(file) ? QPixmap(file) : QPixmap();
  // A file that does not decode shows the name as well, rather than an empty label.
  if (logo.isNull()) {
    setText(QStringLiteral("KavoDrell"));
    return;
  }
  setPixmap(logo.scaled(size_, size_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void KDLogoWidget::set_logo_size(int size) {
  size_ = size;
  load_logo();
}

}  // namespace kd::studio::widgets::controls
