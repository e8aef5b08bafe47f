#include "studio/views/sources/sources_dashboard.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace kd::studio::views::sources {

SourcesDashboard::SourcesDashboard(QWidget* parent) : StudioPage(parent) {
  auto* column = new QVBoxLayout(this);
  column->addStretch();
  auto* title = new QLabel(QStringLiteral("📚 Sources"), this);
  title->setAlignment(Qt::AlignCenter);
  // The theme gives the colour, so the title stays readable on a light theme.
  title->setObjectName(QStringLiteral("PageTitleBlue"));
  title->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold;"));
  column->addWidget(title);
  auto* text =
      new QLabel(QStringLiteral("Manage scientific sources,\nreferences and citations."), this);
  text->setAlignment(Qt::AlignCenter);
  // The theme's text colour: white on the dark themes, readable on the light ones.
  text->setStyleSheet(QStringLiteral("font-size: 18px;"));
  column->addWidget(text);
  column->addStretch();
}

}  // namespace kd::studio::views::sources
