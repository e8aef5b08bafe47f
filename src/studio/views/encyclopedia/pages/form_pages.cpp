/*
 * Describes seven form pages as tables of cards, where a card is a title and a list of fields that
 * pair a German label with an accessor into the species record. Each table is a function-local
 * static, built on first use and passed by const reference from one page class to the FormPage
 * constructor. The page classes add no state here and only one lookup of a field by its label, so
 * adding or moving a field is an edit to a table. The accessors are spelled as member pointers,
 * which lets the compiler reject a member that does not exist.
 */
#include "studio/views/encyclopedia/pages/form_pages.hpp"

namespace kd::studio::views::encyclopedia::pages {

namespace {

using records::encyclopedia::AnimalBehaviour;
using records::encyclopedia::AnimalClassification;
using records::encyclopedia::AnimalConservation;
using records::encyclopedia::AnimalHabitat;
using records::encyclopedia::AnimalKavoDrell;
using records::encyclopedia::AnimalNames;
using records::encyclopedia::AnimalProfile;
using records::encyclopedia::AnimalReproduction;
using records::encyclopedia::AnimalReview;
using records::encyclopedia::Biomes;
using records::encyclopedia::Climates;
using records::encyclopedia::Continents;
using records::encyclopedia::Oceans;
using A = AnimalData;
using B = AnimalBehaviour;
using C = AnimalConservation;
using H = AnimalHabitat;
using K = AnimalKavoDrell;
using R = AnimalReproduction;

// An accessor names a path of two members: at<&A::names, &AnimalNames::german> goes from the
// record to its names and from there to german. The second pointer has to belong to the section
// the first one names, so a member that moves to another section of the record needs both changed.
const std::vector<CardSpec>& general_cards() {
  // A local static is initialised on the first call, and only once even when several threads
  // arrive together. Nothing is built at program start, and later calls return the same vector.
  static const std::vector<CardSpec> kCards = {
      {"📄 Namen",
       {
           line("Deutscher Name", &at<&A::names, &AnimalNames::german>),
           line("Allgemeiner Name", &at<&A::names, &AnimalNames::common>),
           line("Englischer Name", &at<&A::names, &AnimalNames::english>),
           line("Wissenschaftlicher Name", &at<&A::names, &AnimalNames::scientific>),
           line("Weitere Namen", &at<&A::names, &AnimalNames::aliases>),
       }},
      {"🧬 Taxonomie",
       {
           line("Reich", &at<&A::classification, &AnimalClassification::kingdom>),
           line("Stamm", &at<&A::classification, &AnimalClassification::phylum>),
           line("Klasse", &at<&A::classification, &AnimalClassification::class_name>),
           line("Ordnung", &at<&A::classification, &AnimalClassification::order>),
           line("Familie", &at<&A::classification, &AnimalClassification::family>),
           line("Gattung", &at<&A::classification, &AnimalClassification::genus>),
           line("Art", &at<&A::classification, &AnimalClassification::species>),
       }},
      {"🐾 Profil",
       {
           text("Beschreibung", &at<&A::profile, &AnimalProfile::description>),
           line("Größe/Länge", &at<&A::profile, &AnimalProfile::length>),
           line("Gewicht", &at<&A::profile, &AnimalProfile::weight>),
           line("Lebenserwartung", &at<&A::profile, &AnimalProfile::lifespan>),
           line("Geschwindigkeit", &at<&A::profile, &AnimalProfile::speed>),
           line("Ernährung", &at<&A::profile, &AnimalProfile::diet>),
           line("Natürliche Feinde", &at<&A::profile, &AnimalProfile::predators>),
           line("Population", &at<&A::profile, &AnimalProfile::population>),
           text("Kurzfakt", &at<&A::profile, &AnimalProfile::fact>),
       }},
  };
  // The reference is to the static, so it outlives this call and serves pages created later. The
  // const keeps one page from altering the cards of the next.
  return kCards;
}

// Oceans, continents, climates and biomes are choices instead of free text. Their third argument
// names the type the options come from, so member and type have to be changed together: H::oceans
// goes with Oceans, H::climates with Climates.
const std::vector<CardSpec>& habitat_cards() {
  // Choices::of is evaluated while this static is initialised, so the options are collected once
  // and not again for each page.
  static const std::vector<CardSpec> kCards = {
      {"🌍 Verbreitung",
       {
           choice("Ozeane", &at<&A::habitat, &H::oceans>, Choices::of<Oceans>()),
           choice("Kontinente", &at<&A::habitat, &H::continents>, Choices::of<Continents>()),
           line("Länder/Regionen", &at<&A::habitat, &H::countries>),
           text("Verbreitungsgebiet", &at<&A::habitat, &H::distribution>),
       }},
      {"🌡 Lebensraum",
       {
           choice("Klima", &at<&A::habitat, &H::climates>, Choices::of<Climates>()),
           choice("Biome", &at<&A::habitat, &H::biomes>, Choices::of<Biomes>()),
           line("Temperatur", &at<&A::habitat, &H::temperature>),
           line("Tiefe/Höhenlage", &at<&A::habitat, &H::depth>),
       }},
      {"🧭 Wanderung",
       {
           text("Wanderverhalten", &at<&A::habitat, &H::migration>),
           line("Route", &at<&A::habitat, &H::route>),
           line("Zeitraum", &at<&A::habitat, &H::season>),
       }},
  };
  return kCards;
}

// One card is enough here, and its fields all use text, none of them line. The vector keeps the
// order of the braced list, so a new field is written at the position it should have in the
// sequence.
const std::vector<CardSpec>& behaviour_cards() {
  static const std::vector<CardSpec> kCards = {
      {"🧠 Verhalten",
       {
           text("Aktivität", &at<&A::behaviour, &B::activity>),
           text("Sozialstruktur", &at<&A::behaviour, &B::social>),
           text("Kommunikation", &at<&A::behaviour, &B::communication>),
           text("Intelligenz", &at<&A::behaviour, &B::intelligence>),
           text("Jagdverhalten", &at<&A::behaviour, &B::hunting>),
           text("Nahrungssuche", &at<&A::behaviour, &B::food>),
           text("Schlaf/Ruhe", &at<&A::behaviour, &B::sleep>),
           text("Besonderheiten", &at<&A::behaviour, &B::special>),
       }},
  };
  return kCards;
}

// Some member names occur in several sections. Here &R::season holds the mating season, while
// &H::season in habitat_cards holds the period of migration. A row copied from one table to
// another therefore needs a new section and a new alias in front of the member.
const std::vector<CardSpec>& reproduction_cards() {
  static const std::vector<CardSpec> kCards = {
      {"👶 Fortpflanzung",
       {
           line("Paarungssystem", &at<&A::reproduction, &R::mating>),
           line("Paarungszeit", &at<&A::reproduction, &R::season>),
           line("Geschlechtsreife", &at<&A::reproduction, &R::maturity>),
           line("Tragzeit/Brutdauer", &at<&A::reproduction, &R::pregnancy>),
           line("Nachkommen/Wurfgröße", &at<&A::reproduction, &R::offspring>),
           line("Geburtsgewicht", &at<&A::reproduction, &R::birth_weight>),
           line("Geburtsgröße", &at<&A::reproduction, &R::birth_length>),
           line("Entwöhnung", &at<&A::reproduction, &R::weaning>),
       }},
      // The family emoji: man, zero-width joiner, woman, zero-width joiner, boy.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F466 Aufzucht",
       {
           text("Elterliche Fürsorge", &at<&A::reproduction, &R::care>),
           text("Abhängigkeit", &at<&A::reproduction, &R::dependency>),
           text("Lernverhalten", &at<&A::reproduction, &R::learning>),
           text("Weitere Hinweise", &at<&A::reproduction, &R::notes>),
       }},
  };
  return kCards;
}

// The hints for threats and measures describe the notation that split_values reads, in which a
// line break counts as a comma: "Netze, Lärm" and the same two words on two lines both give two
// entries. Hint and parsing have to change together.
const std::vector<CardSpec>& conservation_cards() {
  // Priorität and Kampagnen are labels in kavodrell_cards too, but there they reach K::priority
  // and K::campaigns, while these rows reach C::priority and C::campaigns. They are separate
  // values of the record, and editing one row does not address the other.
  static const std::vector<CardSpec> kCards = {
      {"🛡 Schutzstatus",
       {
           line("IUCN-Status", &at<&A::conservation, &C::iucn>),
           line("Populationstrend", &at<&A::conservation, &C::trend>),
           line("Bestandsschätzung", &at<&A::conservation, &C::estimate>),
           text("Rote-Liste-Hinweise", &at<&A::conservation, &C::redlist>),
       }},
      {"⚠ Bedrohungen",
       {
           text("Bedrohungen", &at<&A::conservation, &C::threats>,
                "Eine Bedrohung pro Zeile oder kommagetrennt"),
           line("Fischerei/Beifang", &at<&A::conservation, &C::fishing>),
           line("Verschmutzung", &at<&A::conservation, &C::pollution>),
           line("Schiffsverkehr", &at<&A::conservation, &C::shipping>),
           line("Klimawandel", &at<&A::conservation, &C::climate>),
           line("Lärm", &at<&A::conservation, &C::noise>),
       }},
      {"🌍 Schutzmaßnahmen",
       {
           text("Maßnahmen", &at<&A::conservation, &C::protection>,
                "Eine Maßnahme pro Zeile oder kommagetrennt"),
           line("Schutzgebiete", &at<&A::conservation, &C::protected_areas>),
           line("CITES", &at<&A::conservation, &C::cites>),
           line("CMS", &at<&A::conservation, &C::cms>),
           line("Nationaler Schutz", &at<&A::conservation, &C::national>),
       }},
      {"💙 KavoDrell-Einordnung",
       {
           line("Priorität", &at<&A::conservation, &C::priority>),
           line("Projekte", &at<&A::conservation, &C::projects>),
           line("Kampagnen", &at<&A::conservation, &C::campaigns>),
           text("Notizen", &at<&A::conservation, &C::notes>),
       }},
  };
  return kCards;
}

// The three notes fields of this page are different members: campaign_notes, project_notes and
// notes. Each needs its own pointer, since two rows with the same member would be two fields
// competing for one value.
const std::vector<CardSpec>& kavodrell_cards() {
  static const std::vector<CardSpec> kCards = {
      {"💙 Kampagnen",
       {
           text("KavoDrell-Fakt", &at<&A::kavodrell, &K::fact>),
           line("Kampagnenstatus", &at<&A::kavodrell, &K::status>),
           line("Hervorgehobene Art", &at<&A::kavodrell, &K::featured>),
           line("Priorität", &at<&A::kavodrell, &K::priority>),
           line("Kampagnen", &at<&A::kavodrell, &K::campaigns>),
           text("Kampagnennotizen", &at<&A::kavodrell, &K::campaign_notes>),
       }},
      {"🌍 Projekte",
       {
           line("Cleanup-Relevanz", &at<&A::kavodrell, &K::cleanup>),
           line("Rettungsprojekt", &at<&A::kavodrell, &K::rescue>),
           line("Monitoring", &at<&A::kavodrell, &K::monitoring>),
           line("Artikel", &at<&A::kavodrell, &K::articles>),
           line("Aktionen", &at<&A::kavodrell, &K::actions>),
           text("Projektnotizen", &at<&A::kavodrell, &K::project_notes>),
       }},
      {"📢 Kanäle",
       {
           line("Instagram", &at<&A::kavodrell, &K::instagram>),
           line("Facebook", &at<&A::kavodrell, &K::facebook>),
           line("Discord", &at<&A::kavodrell, &K::discord>),
           line("Website", &at<&A::kavodrell, &K::website>),
       }},
      {"❤️ Intern",
       {
           line("Patenschaft", &at<&A::kavodrell, &K::sponsor>),
           line("Merchandise", &at<&A::kavodrell, &K::merchandise>),
           line("Spendenkampagne", &at<&A::kavodrell, &K::donations>),
           text("Interne Notizen", &at<&A::kavodrell, &K::notes>),
       }},
  };
  return kCards;
}

// The sources, facts and related_species are members of the record itself, so their accessors name
// one member where the review rows name two. The hint for the sources lists the parts in the order
// in which text_to_sources assigns them: in "A | u | P | 2020 | ja" the fourth part becomes
// published_at and the fifth sets verified. A new order needs both places changed.
const std::vector<CardSpec>& sources_cards() {
  // The facts are asked for one per line, yet commas matter as well: lines_to_values splits a
  // newly typed line at its commas and keeps a line whole only where it still shows a stored fact.
  static const std::vector<CardSpec> kCards = {
      {"📚 Quellen",
       {
           text("Eine Quelle pro Zeile (die Fachprüfung wird revisionsgenau protokolliert)",
                &at<&A::sources>, "Titel | URL | Herausgeber | Datum/Jahr | geprüft: ja/nein", 220),
       }},
      {"💡 Zusatzwissen",
       {
           text("Fakten", &at<&A::facts>, "Ein Fakt pro Zeile"),
           line("Verwandte Arten", &at<&A::related_species>),
       }},
      {"📝 Interne Prüfung",
       {
           line("Geprüft von", &at<&A::review, &AnimalReview::verified_by>),
           line("Letzte Prüfung", &at<&A::review, &AnimalReview::last_review>),
           line("Zuverlässigkeit", &at<&A::review, &AnimalReview::reliability>),
           text("Interne Hinweise", &at<&A::review, &AnimalReview::notes>),
       }},
  };
  return kCards;
}

}  // namespace

// The table is fetched before the base class is constructed, when no member of the page exists
// yet. A free function with its own static can be called at that point.
GeneralPage::GeneralPage(QWidget* parent) : FormPage(general_cards(), parent) {}

widgets::properties::PropertyTextField* GeneralPage::german_name() const {
  // The visible label doubles as the key of the lookup, so this text has to equal the label in the
  // first card of general_cards. Both are plain strings, and the compiler does not notice when
  // only one of them is changed.
  return line_field(QStringLiteral("Deutscher Name"));
}

// The card functions all return the same type, so a page given the wrong table would still
// compile. Only the pairing in these constructors decides which fields a page has.
HabitatPage::HabitatPage(QWidget* parent) : FormPage(habitat_cards(), parent) {}

BehaviourPage::BehaviourPage(QWidget* parent) : FormPage(behaviour_cards(), parent) {}

ReproductionPage::ReproductionPage(QWidget* parent) : FormPage(reproduction_cards(), parent) {}

ConservationPage::ConservationPage(QWidget* parent) : FormPage(conservation_cards(), parent) {}

KavoDrellPage::KavoDrellPage(QWidget* parent) : FormPage(kavodrell_cards(), parent) {}

SourcesPage::SourcesPage(QWidget* parent) : FormPage(sources_cards(), parent) {}

}  // namespace kd::studio::views::encyclopedia::pages
