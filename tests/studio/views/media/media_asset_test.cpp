/*
 * Checks the media records and the helpers around them without a window or a server. Records are
 * read from JSON, written back and compared, which fixes the stored format: key order, type names
 * and what happens to missing or unusable values. New records take their times from a clock the
 * test passes in. The library test covers removal by value, and the last one how a file name leads
 * to a type and a suffix.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kit/clock.hpp"
#include "kit/json.hpp"
#include "studio/views/media/media_asset.hpp"
#include "studio/views/media/media_library.hpp"
#include "studio/views/media/media_types.hpp"

namespace kd::studio::views::media {
namespace {

using kit::Json;

// A missing type falls back to IMAGE, but a type that is present and unknown refuses the whole
// record: "IMAGE" is read, "image" is not.
TEST(MediaAsset, TypesAreReadByMemberNameOnly) {
  EXPECT_EQ(MediaAsset::from_dict(Json::object())->type, MediaType::IMAGE);
  EXPECT_EQ(MediaAsset::from_dict({{"type", "LOGO"}})->type, MediaType::LOGO);
  // The value text, another case, or no text at all is no member name.
  for (const Json& type : {Json("image"), Json("Image"), Json("PHOTO"), Json(3)}) {
    SCOPED_TRACE(type.dump());
    EXPECT_FALSE(MediaAsset::from_dict({{"type", type}}).has_value());
  }
}

// Reading must not invent an identity: a record stored without id or times gets empty strings,
// whereas make_new() fills them in.
TEST(MediaAsset, AbsentKeysGetTheFileDefaultsNotNewIdsOrTimes) {
  const auto asset = MediaAsset::from_dict({{"filename", "Orca.JPG"}, {"size", 12}});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->id, "");
  EXPECT_EQ(asset->created, "");
  EXPECT_EQ(asset->modified, "");
  EXPECT_EQ(asset->size, 12);
  EXPECT_TRUE(asset->tags.empty());
  // A value that cannot be read as its field makes no record; nothing is guessed. (Numbers of
  // another kind are read, see the lenient cases.)
  for (const Json& bad : {Json{{"size", "zwölf"}}, Json{{"tags", "orca"}}, Json{{"tags", {"a", 1}}},
                          Json{{"favorite", "ja"}}, Json{{"path", {"x"}}}, Json{{"links", "x"}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_FALSE(MediaAsset::from_dict(bad).has_value());
  }
}

TEST(MediaAsset, RoundTripKeepsTheTwentyKeysInOrderAndDropsExtras) {
  // The keys stand in mixed order on purpose, and most are left out, so the order and the full set
  // checked below come from to_dict() and not from the input.
  const Json stored = {
      {"extra", true},
      {"modified", "2026-01-02T03:04:05"},
      {"links", {{{"kind", "encyclopedia"}, {"id", "7"}}, "not a link", 5}},
      {"tags", {"orca"}},
      {"type", "VIDEO"},
      {"id", "a-b"},
      {"favorite", true},
  };
  const auto asset = MediaAsset::from_dict(stored);
  ASSERT_TRUE(asset);
  // Of the three entries only the object is kept; the text and the number are dropped without
  // refusing the record. Tags are stricter: a number among them makes the whole record unreadable.
  EXPECT_EQ(asset->links.size(), 1u);
  const Json dict = asset->to_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "filename",
                                            "display_name",
                                            "path",
                                            "type",
                                            "size",
                                            "checksum",
                                            "description",
                                            "tags",
                                            "favorite",
                                            "author",
                                            "copyright",
                                            "license",
                                            "used_in_encyclopedia",
                                            "used_in_campaigns",
                                            "used_in_discord",
                                            "used_in_website",
                                            "links",
                                            "created",
                                            "modified"}));
  // The type is written by its member name, the only form from_dict() accepts, so a saved record
  // can be read again.
  EXPECT_EQ(dict["type"], "VIDEO");
  EXPECT_EQ(MediaAsset::from_dict(dict), asset);
}

TEST(MediaAsset, NewRecordsHaveADashedIdAndLocalTimes) {
  const kit::FixedClock clock(kit::TimePoint(std::chrono::seconds(1767225600)));
  const MediaAsset asset = MediaAsset::make_new(clock);
  // The pattern is that of a random UUID: the third group starts with the version digit 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      asset.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // A whole second leaves the fraction off; otherwise six digits.
  EXPECT_TRUE(std::regex_match(asset.created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  // Both times must be the same text, so a new record does not look as if it had been edited.
  EXPECT_EQ(asset.modified, asset.created);
  // The clock stands 42 microseconds after a whole second, which must be padded to ".000042". Only
  // the end is compared, because the rest depends on the time zone of the machine.
  kit::FixedClock later(kit::TimePoint(std::chrono::microseconds(1767225600000042)));
  EXPECT_TRUE(local_iso_now(later).ends_with(".000042"));
}

TEST(MediaLibrary, RemoveTakesTheFirstEqualRecordAndIgnoresStrangers) {
  MediaLibrary library;
  MediaAsset a;
  a.id = "a";
  MediaAsset b;
  b.id = "b";
  // The library gets copies, so remove() cannot find a record by its address and has to compare
  // the contents.
  library.add(std::make_shared<MediaAsset>(a));
  library.add(std::make_shared<MediaAsset>(b));
  library.add(std::make_shared<MediaAsset>(a));
  MediaAsset stranger;
  stranger.id = "c";
  library.remove(stranger);
  EXPECT_EQ(library.count(), 3u);
  // The library holds a, b, a. Only the first equal record goes, which leaves b, a; if the last
  // one went it would be a, b, and if both went only b.
  library.remove(a);
  ASSERT_EQ(library.count(), 2u);
  EXPECT_EQ(library.all()[0]->id, "b");
  EXPECT_EQ(library.all()[1]->id, "a");
}

TEST(MediaTypes, SuffixTable) {
  struct Case {
    const char* name;
    MediaType type;
    const char* suffix;
  };
  // The type ignores case while the suffix keeps it: "Orca.JPG" is an image with ".JPG". Only the
  // last dot counts, so "notes.tar.gz" gives ".gz", and a leading dot starts no suffix, so
  // ".hidden" gives an empty one. The names here without a media suffix become documents.
  for (const Case& c :
       {Case{"Orca.JPG", MediaType::IMAGE, ".JPG"}, Case{"a.webp", MediaType::IMAGE, ".webp"},
        Case{"clip.MoV", MediaType::VIDEO, ".MoV"}, Case{"song.flac", MediaType::AUDIO, ".flac"},
        Case{"notes.tar.gz", MediaType::DOCUMENT, ".gz"}, Case{"README", MediaType::DOCUMENT, ""},
        Case{".hidden", MediaType::DOCUMENT, ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_media_type(c.name), c.type);
    EXPECT_EQ(file_suffix(c.name), c.suffix);
  }
}

}  // namespace
}  // namespace kd::studio::views::media
