/*
 * Keeps one process-wide picker in a static slot and, while that slot is empty, hands out a
 * built-in picker that lists nothing and answers like a cancelled one.
 */
#include "studio/dialogs/media_picker.hpp"

#include <utility>

namespace kd::studio::dialogs {

namespace {

class EmptyLibrary final : public MediaPicker {
 public:
  int entry_count(const MediaPickRequest&) override { return 0; }
  std::optional<std::vector<PickedMedia>> pick(const MediaPickRequest&) override {
    return std::nullopt;
  }
};

std::shared_ptr<MediaPicker>& registered() {
  static std::shared_ptr<MediaPicker> picker;
  return picker;
}

}  // namespace

MediaPicker& MediaPicker::instance() {
  static EmptyLibrary empty;
  if (registered()) return *registered();
  return empty;
}

// A null `picker` empties the slot again, so instance() falls back to the empty library.
void MediaPicker::set_instance(std::shared_ptr<MediaPicker> picker) {
  registered() = std::move(picker);
}

}  // namespace kd::studio::dialogs
