#pragma once

// The sources page (key "sources"): a placeholder with a title and one line of text.

#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::views::sources {

class SourcesDashboard final : public main_window::StudioPage {
  Q_OBJECT
 public:
  explicit SourcesDashboard(QWidget* parent = nullptr);
};

}  // namespace kd::studio::views::sources
