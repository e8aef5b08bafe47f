#pragma once

// Every page of the studio by key, as the main window builds them: each page module hands in its
// own factories.

#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::views {

main_window::PageFactories page_factories();

}  // namespace kd::studio::views
