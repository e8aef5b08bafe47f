#pragma once

// The public names of the KDS widget kit. The buttons here are the controls family; the buttons
// folder's own family (studio/widgets/buttons/buttons.hpp) is reached only by its folder, and the
// avatar here is the kit's earlier variant.

#include "studio/widgets/avatars/kd_avatar.hpp"
#include "studio/widgets/badges/kd_role_badge.hpp"
#include "studio/widgets/containers/kd_card.hpp"
#include "studio/widgets/containers/kd_page.hpp"
#include "studio/widgets/containers/kd_section.hpp"
#include "studio/widgets/controls/kd_button.hpp"
#include "studio/widgets/controls/kd_logo.hpp"
#include "studio/widgets/controls/kd_textfield.hpp"
#include "studio/widgets/kd_search_bar.hpp"
#include "studio/widgets/kd_sidebar/kd_sidebar.hpp"
#include "studio/widgets/kd_stat_card.hpp"
#include "studio/widgets/kd_status_badge.hpp"
#include "studio/widgets/navigation/kd_step.hpp"
#include "studio/widgets/navigation/kd_step_connector.hpp"
#include "studio/widgets/navigation/kd_wizard_progress.hpp"
#include "studio/widgets/user/kd_profile_header_mini.hpp"
#include "studio/widgets/user/kd_user_menu.hpp"
#include "studio/widgets/user/kd_user_panel.hpp"

namespace kd::studio::widgets {

using avatars::KDAvatar;
using badges::KDRoleBadge;
using containers::KDCard;
using containers::KDPage;
using containers::KDSection;
using controls::KDButton;
using controls::KDDangerButton;
using controls::KDLogoWidget;
using controls::KDPrimaryButton;
using controls::KDSecondaryButton;
using controls::KDTextField;
using navigation::KDNavigationHeader;
using navigation::KDSidebar;
using navigation::KDStep;
using navigation::KDStepConnector;
using navigation::KDWizardProgress;
using user::KDProfileHeaderMini;
using user::KDUserMenu;
using user::KDUserPanel;

}  // namespace kd::studio::widgets
