#pragma once

// The due dates a to-do accepts: an ISO 8601 calendar or week date without a time.

#include <QString>

namespace kd::studio::views::workflows::todos {

// True for YYYY-MM-DD, YYYYMMDD, YYYY-Www-D, YYYYWwwD, YYYY-Www and YYYYWww naming a day, a week
// and a weekday that exist (week 53 only in the years that have one). Months alone, ordinal dates,
// forms without leading zeros and texts with a time are refused.
bool is_due_date(const QString& text);

}  // namespace kd::studio::views::workflows::todos
