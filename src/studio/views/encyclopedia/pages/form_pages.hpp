#pragma once

// Seven of the species editor's eight pages, each a form over the species record built from its
// own field table (the eighth, the media page, is media.hpp).

#include "studio/views/encyclopedia/pages/form_page.hpp"

namespace kd::studio::views::encyclopedia::pages {

// Names, taxonomy and profile.
class GeneralPage final : public FormPage {
  Q_OBJECT
 public:
  explicit GeneralPage(QWidget* parent = nullptr);
  // "Deutscher Name", whose changes the editor's title follows.
  widgets::properties::PropertyTextField* german_name() const;
};

// Distribution, living space and migration.
class HabitatPage final : public FormPage {
  Q_OBJECT
 public:
  explicit HabitatPage(QWidget* parent = nullptr);
};

class BehaviourPage final : public FormPage {
  Q_OBJECT
 public:
  explicit BehaviourPage(QWidget* parent = nullptr);
};

class ReproductionPage final : public FormPage {
  Q_OBJECT
 public:
  explicit ReproductionPage(QWidget* parent = nullptr);
};

class ConservationPage final : public FormPage {
  Q_OBJECT
 public:
  explicit ConservationPage(QWidget* parent = nullptr);
};

// The association's own section of the record.
class KavoDrellPage final : public FormPage {
  Q_OBJECT
 public:
  explicit KavoDrellPage(QWidget* parent = nullptr);
};

// Sources, further facts and the internal review note.
class SourcesPage final : public FormPage {
  Q_OBJECT
 public:
  explicit SourcesPage(QWidget* parent = nullptr);
};

}  // namespace kd::studio::views::encyclopedia::pages
