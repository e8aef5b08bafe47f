#pragma once

// The signed-in account as the settings and the profile pages summarise it.

#include <QString>

namespace kd::studio::views::profile {

// Five rich-text lines of the session's member, every value escaped: the display name in bold
// ("Gast" without one), `user_label` and the user name ("guest"), the e-mail address ("nicht
// hinterlegt"), the role names ("Gast") and the Discord name while linked ("nicht verknüpft").
QString account_summary(const QString& user_label);

}  // namespace kd::studio::views::profile
