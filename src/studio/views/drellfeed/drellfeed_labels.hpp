#pragma once

// The social hub's display words of platforms and post statuses.

#include <QString>

#include <array>
#include <utility>

namespace kd::studio::views::drellfeed {

// In this order: the order of check boxes, text fields and collected platform lists.
inline const std::array<std::pair<const char*, const char*>, 3>& PLATFORM_LABELS() {
  static const std::array<std::pair<const char*, const char*>, 3> labels = {
      {{"instagram", "Instagram"}, {"facebook", "Facebook"}, {"tiktok", "TikTok"}}};
  return labels;
}

inline const std::array<std::pair<const char*, const char*>, 8>& STATUS_LABELS() {
  static const std::array<std::pair<const char*, const char*>, 8> labels = {
      {{"draft", "Entwurf"},
       {"review", "Freigabe"},
       {"approved", "Freigegeben"},
       {"scheduled", "Geplant"},
       {"publishing", "Wird veröffentlicht"},
       {"published", "Veröffentlicht"},
       {"failed", "Fehlgeschlagen"},
       {"rejected", "Überarbeiten"}}};
  return labels;
}

// The label of a platform key; the key itself when it is none of the three.
inline QString platform_label(const QString& key) {
  for (const auto& [platform, label] : PLATFORM_LABELS()) {
    if (key == QLatin1String(platform)) return QString::fromUtf8(label);
  }
  return key;
}

// The label of a status; the raw key when it is none of the table's.
inline QString status_label(const QString& key) {
  for (const auto& [status, label] : STATUS_LABELS()) {
    if (key == QLatin1String(status)) return QString::fromUtf8(label);
  }
  return key;
}

}  // namespace kd::studio::views::drellfeed
