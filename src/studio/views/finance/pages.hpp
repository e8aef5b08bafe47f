#pragma once

// The pages of this module, by key.

#include "studio/views/main_window/studio_page.hpp"

namespace kd::studio::views::finance {

main_window::PageFactories page_factories();

}  // namespace kd::studio::views::finance
