#pragma once

// The species editor, the right half of the encyclopedia page: one encyclopedia record at a time
// on eight pages (seven forms and the media page), turned back into a save payload, and the
// workflow actions. It never reaches the server: it asks by signal, and the page hands it the
// server's answers.

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

#include "kit/json.hpp"
#include "records/encyclopedia/animal_data.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace kd::studio::views::encyclopedia {

namespace pages {
class FormPage;
class GeneralPage;
class MediaPage;
}  // namespace pages

class AnimalEditor final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int PAGE_COUNT = 8;

  explicit AnimalEditor(QWidget* parent = nullptr);

  // Keeps the record and shows its animal (the record's id as the fallback id). Throws the
  // loader's ValueError, changing nothing, when the record's animal holds a value of the wrong
  // kind (a list for a text...), since editing it would lose that value.
  void load_record(const kit::Json& record);
  void apply_record(const kit::Json& record) { load_record(record); }
  // Without a record, a new draft of the animal is kept.
  void load_animal(const records::encyclopedia::AnimalData& animal,
                   const std::optional<kit::Json>& record = std::nullopt);
  void clear_record();
  // The trimmed text, or "Unnamed Species".
  void update_title(const QString& text);

  // Every page writes into the animal, then saveRequested with the payload.
  void save();
  // "submit", "publish" or "reject" (which asks for a reason) for a stored record.
  void request_action(const QString& action);
  void set_permissions(bool can_edit, bool can_publish, bool offline);
  // While a change of the record is on its way the workflow actions are off: they would go out
  // with the revision before it. Saving stays possible (the page lets a save wait).
  void set_changing(bool changing);

  // The answers of the service, by slot. False when the upload changed nothing (the image it
  // was to replace is gone).
  bool apply_uploaded_media(const kit::Json& payload);
  void apply_media_preview(const kit::Json& payload);

  const std::optional<kit::Json>& record() const { return record_; }
  const std::optional<records::encyclopedia::AnimalData>& animal() const { return animal_; }
  // The record's id, empty without one.
  QString animal_id() const;
  // The payload a save would send now (the pages written into a copy of the animal).
  kit::Json save_payload() const;

  QLabel* title_label() const { return title_; }
  QLabel* status_line() const { return status_; }
  QListWidget* navigation() const { return navigation_; }
  QStackedWidget* stack() const { return stack_; }
  pages::GeneralPage* general_page() const { return general_; }
  pages::MediaPage* media_page() const { return media_; }
  pages::FormPage* form_page(int index) const;
  QPushButton* save_button() const { return save_; }
  QPushButton* submit_button() const { return submit_; }
  QPushButton* publish_button() const { return publish_; }
  QPushButton* reject_button() const { return reject_; }

 Q_SIGNALS:
  void saveRequested(const kd::kit::Json& payload);
  void actionRequested(const QString& animal_id, const QString& action, qint64 revision,
                       const QString& reason);
  void mediaUploadRequested(const QString& path, const kd::kit::Json& metadata,
                            const QString& slot);
  void mediaPreviewRequested(const kd::kit::Json& media, const QString& slot);

 private:
  void update_permissions();
  // Every page writes into `animal`, in navigation order.
  void write_pages(records::encyclopedia::AnimalData& animal) const;
  kit::Json payload_of(const records::encyclopedia::AnimalData& animal) const;
  std::int64_t revision() const;

  std::optional<records::encyclopedia::AnimalData> animal_;
  std::optional<kit::Json> record_;
  bool can_edit_ = false;
  bool can_publish_ = false;
  bool offline_ = true;
  bool changing_ = false;

  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QListWidget* navigation_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  pages::GeneralPage* general_ = nullptr;
  pages::MediaPage* media_ = nullptr;
  // The seven form pages in navigation order.
  std::array<pages::FormPage*, 7> forms_{};
  QPushButton* save_ = nullptr;
  QPushButton* submit_ = nullptr;
  QPushButton* publish_ = nullptr;
  QPushButton* reject_ = nullptr;
};

// The revision of an encyclopedia record as a number: 0 when absent, empty or not a number.
std::int64_t record_revision(const kit::Json& record);

}  // namespace kd::studio::views::encyclopedia
