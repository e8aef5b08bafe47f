#pragma once

// The buttons folder's own family. The widget package's public button names are the controls
// family instead (studio/widgets/widgets.hpp); reach this one by this header.

#include "studio/widgets/buttons/kd_danger_button.hpp"
#include "studio/widgets/buttons/kd_primary_button.hpp"
#include "studio/widgets/buttons/kd_secondary_button.hpp"
