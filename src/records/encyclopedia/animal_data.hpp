#pragma once

// The one shape of an animal species record in the encyclopedia: ten sections and three lists.
// Plain editable records; every record gets fresh sections and lists of its own.

#include <string>
#include <utility>
#include <vector>

#include "kit/json.hpp"

namespace kd::records::encyclopedia {

using TextList = std::vector<std::string>;

struct AnimalNames {
  std::string common;
  std::string scientific;
  std::string english;
  std::string german;
  TextList aliases;
};

struct AnimalClassification {
  std::string kingdom;
  std::string phylum;
  std::string class_name;  // the zoological class; "class" is read as this on input only
  std::string order;
  std::string family;
  std::string genus;
  std::string species;
};

struct AnimalProfile {
  std::string description;
  std::string length;
  std::string weight;
  std::string lifespan;
  std::string speed;
  std::string diet;
  std::string predators;
  std::string population;
  std::string fact;
};

struct AnimalHabitat {
  TextList oceans;      // ids of Oceans
  TextList continents;  // ids of Continents
  TextList countries;
  TextList climates;  // ids of Climates
  TextList biomes;    // ids of Biomes
  std::string distribution;
  std::string depth;
  std::string temperature;
  std::string migration;
  std::string route;
  std::string season;
};

struct AnimalBehaviour {
  std::string activity;
  std::string social;
  std::string communication;
  std::string intelligence;
  std::string hunting;
  std::string food;
  std::string sleep;
  std::string special;
};

struct AnimalReproduction {
  std::string mating;
  std::string season;
  std::string maturity;
  std::string pregnancy;
  std::string offspring;
  std::string birth_weight;
  std::string birth_length;
  std::string weaning;
  std::string care;
  std::string dependency;
  std::string learning;
  std::string notes;
};

struct AnimalConservation {
  std::string iucn;
  std::string trend;
  std::string estimate;
  std::string redlist;
  TextList threats;
  TextList protection;
  std::string fishing;
  std::string pollution;
  std::string shipping;
  std::string climate;
  std::string noise;
  std::string protected_areas;
  std::string cites;
  std::string cms;
  std::string national;
  std::string priority;
  TextList projects;
  TextList campaigns;
  std::string notes;
};

// The five folder fields name parts of the older per-species folder layout and are carried along
// unchanged; the asset ids name the title and gallery images.
struct AnimalMedia {
  std::string banner = "banner.png";
  std::string gallery = "gallery/";
  std::string maps = "maps/";
  std::string audio = "audio/";
  std::string video = "video/";
  std::string hero_asset_id;
  TextList gallery_asset_ids;
  TextList video_asset_ids;
  TextList audio_asset_ids;
  TextList document_asset_ids;
};

// The association's own facts and campaign links.
struct AnimalKavoDrell {
  std::string fact;
  TextList campaigns;
  TextList articles;
  TextList actions;
  std::string status;
  std::string featured;
  std::string priority;
  std::string campaign_notes;
  std::string cleanup;
  std::string rescue;
  std::string monitoring;
  std::string project_notes;
  std::string instagram;
  std::string facebook;
  std::string discord;
  std::string website;
  std::string sponsor;
  std::string merchandise;
  std::string donations;
  std::string notes;
};

// The record's own note of its last expert check.
struct AnimalReview {
  std::string verified_by;
  std::string last_review;
  std::string reliability;
  std::string notes;
};

struct AnimalData {
  AnimalData() = default;
  // The studio's new-species dialog starts from nothing but the id.
  explicit AnimalData(std::string animal_id) : id(std::move(animal_id)) {}

  std::string schema_version = "1.1";
  std::string id;
  AnimalNames names;
  AnimalClassification classification;
  AnimalProfile profile;
  AnimalHabitat habitat;
  AnimalBehaviour behaviour;
  AnimalReproduction reproduction;
  AnimalConservation conservation;
  AnimalMedia media;
  AnimalKavoDrell kavodrell;
  AnimalReview review;
  TextList facts;
  TextList related_species;
  std::vector<kit::Json> sources;  // texts or source objects, as stored

  // The German name, else the common, else the English name, else the id.
  std::string common_name() const;
  std::string scientific_name() const { return names.scientific; }
  // The class, else the order, else "Tier".
  std::string category() const;
  std::string diet() const { return profile.diet.empty() ? behaviour.food : profile.diet; }
  std::string iucn_status() const { return conservation.iucn; }
  TextList threats() const { return conservation.threats; }
  TextList protection() const { return conservation.protection; }
};

}  // namespace kd::records::encyclopedia
