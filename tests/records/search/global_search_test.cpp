/*
 * Drives the search with fake providers and checks what comes back, from the query check to the
 * finished rows. A query is trimmed and measured first, then each provider is passed over or
 * called according to its category and its capability, and the collected rows are ranked, counted
 * and cut to the limit. Most tests build their own GlobalSearch, register providers and read the
 * returned JSON. The last two call the free functions that build one row and match one query.
 */
#include "records/search/global_search.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"

namespace kd::records::search {
namespace {

using kit::Json;

// Grants each capability, so a test that uses it sees only the effect of query, category, limit or
// order.
CapabilityTest everything() {
  return [](const std::string&) { return true; };
}

// Keeps the order of the results, so comparing the list checks the ranking along with the content.
std::vector<std::string> titles(const Json& found) {
  std::vector<std::string> list;
  for (const auto& row : found["results"]) {
    list.push_back(row["title"]);
  }
  return list;
}

// A provider that records its calls and answers with fixed titles.
struct FakeProvider {
  FakeProvider(std::vector<std::string> answer, std::string of)
      : titles(std::move(answer)), category(std::move(of)) {}

  std::vector<std::string> titles;
  std::string category;
  int calls = 0;
  std::string last_query;

  // The returned function holds a pointer to this object, so the fake must stay in place for as
  // long as the search may call it.
  SearchProvider provider() {
    return [this](const std::string& query) {
      ++calls;
      last_query = query;
      std::vector<Json> rows;
      for (std::size_t i = 0; i < titles.size(); ++i) {
        // The id is the position as text, so the first title gets "0". The category also serves as
        // the module.
        rows.push_back(result(category, std::to_string(i), titles[i], "", category));
      }
      return rows;
    };
  }
};

TEST(GlobalSearch, QueryNeedsTwoCharactersAfterTrimming) {
  GlobalSearch search;
  FakeProvider members{{"Anna"}, "members"};
  search.register_provider("members", "members.read", members.provider());
  // Caught by hand because the message matters too; ADD_FAILURE covers the case that nothing is
  // thrown.
  try {
    search.search("  a  ", everything());
    ADD_FAILURE() << "one letter accepted";
  } catch (const kit::ValueError& error) {
    EXPECT_STREQ(error.what(), "Die globale Suche benötigt mindestens zwei Zeichen.");
  }
  // The length is checked before a provider runs.
  EXPECT_EQ(members.calls, 0);
  // The query holds two letters of two bytes each and passes once the blanks are gone.
  EXPECT_EQ(search.search("  \xc3\xa4\xc3\xb6 ", everything())["query"], "\xc3\xa4\xc3\xb6");
  EXPECT_EQ(members.last_query, "\xc3\xa4\xc3\xb6") << "providers get the trimmed query";
}

TEST(GlobalSearch, DeniedCapabilityMeansNoCallNoRowsAndNoCount) {
  GlobalSearch search;
  FakeProvider members{{"Anna"}, "members"};
  FakeProvider finance{{"Annahme"}, "finance"};
  search.register_provider("members", "members.read", members.provider());
  search.register_provider("finance", "finance.read", finance.provider());
  std::vector<std::string> asked;
  const Json found = search.search("an", [&](const std::string& capability) {
    asked.push_back(capability);
    return capability == "members.read";
  });
  EXPECT_EQ(finance.calls, 0);
  // A denied category is missing from the counts instead of showing zero, which would reveal that
  // it exists.
  EXPECT_EQ(found["counts"], Json({{"members", 1}}));
  EXPECT_EQ(titles(found), std::vector<std::string>{"Anna"});
  EXPECT_EQ(asked, (std::vector<std::string>{"members.read", "finance.read"}));
}

TEST(GlobalSearch, SelectedCategoriesAreComparedCaseFolded) {
  GlobalSearch search;
  FakeProvider members{{"Anna"}, "members"};
  FakeProvider animals{{"Anakonda"}, "animals"};
  search.register_provider("members", "members.read", members.provider());
  search.register_provider("animals", "animals.read", animals.provider());
  // " Members " is trimmed and folded to "members". The blank entries select nothing and do not
  // widen the choice.
  const Json found = search.search("an", everything(), {" Members ", "", "  "});
  EXPECT_EQ(members.calls, 1);
  EXPECT_EQ(animals.calls, 0);
  EXPECT_EQ(found["counts"], Json({{"members", 1}}));
}

TEST(GlobalSearch, LimitIsClampedAndTruncationReported) {
  struct Case {
    std::size_t rows;
    std::int64_t limit;
    std::size_t returned;
    bool truncated;
  };
  // Limits below 1 are raised to 1 and 500 is lowered to 200. With the default of 60, row 61 is
  // cut off, while exactly 60 rows are complete and not reported as truncated.
  const std::vector<Case> cases = {
      {5, 0, 1, true},
      {300, 500, 200, true},
      {61, kDefaultSearchLimit, 60, true},
      {60, kDefaultSearchLimit, 60, false},
      {3, -4, 1, true},
  };
  for (const auto& c : cases) {
    GlobalSearch search;
    FakeProvider many{std::vector<std::string>(c.rows, "Treffer"), "documents"};
    search.register_provider("documents", "documents.read", many.provider());
    const Json found = search.search("tr", everything(), {}, c.limit);
    EXPECT_EQ(found["results"].size(), c.returned) << c.rows << "/" << c.limit;
    EXPECT_EQ(found["truncated"], c.truncated) << c.rows << "/" << c.limit;
    // Counts are taken before the cut: 300 rows are counted although 200 are returned.
    EXPECT_EQ(found["counts"]["documents"], c.rows);
  }
}

TEST(GlobalSearch, PrefixMatchesComeFirstThenCaseFoldedTitleThenId) {
  GlobalSearch search;
  // Alphabetically "Afrikanischer Zebra" would lead, but it only contains "zeb". The other two
  // start with it once folded, and the space in "zebra fink" sorts before the "f" of "zebrafisch".
  FakeProvider animals{{"Afrikanischer Zebra", "zebrafisch", "Zebra Fink"}, "animals"};
  search.register_provider("animals", "animals.read", animals.provider());
  EXPECT_EQ(titles(search.search("zeb", everything())),
            (std::vector<std::string>{"Zebra Fink", "zebrafisch", "Afrikanischer Zebra"}));
}

TEST(GlobalSearch, EqualTitlesAreOrderedByIdThenKeepProviderOrder) {
  GlobalSearch search;
  search.register_provider("a", "x", [](const std::string&) {
    // All titles fold to "strasse", so only the ids can separate them. The literal is split
    // because the "e" after \x9f would be read as a further hex digit.
    return std::vector<Json>{{{"id", "2"},
                              {"title",
                               "Stra\xc3\x9f"
                               "e"},
                              {"n", 1}},
                             {{"id", "1"}, {"title", "STRASSE"}, {"n", 2}},
                             {{"id", "3"}, {"title", "strasse"}, {"n", 3}}};
  });
  search.register_provider("b", "x", [](const std::string&) {
    return std::vector<Json>{{{"id", "3"}, {"title", "Strasse"}, {"n", 4}}};
  });
  std::vector<int> order;
  const Json found = search.search("str", everything());
  for (const auto& row : found["results"]) {
    order.push_back(row["n"]);
  }
  // Id "1" has n 2 and id "2" has n 1. Both rows with id "3" tie completely, so the provider
  // registered first stays ahead.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 4}));
}

TEST(GlobalSearch, RowsWithoutTypeGetTheirCategory) {
  GlobalSearch search;
  search.register_provider("tickets", "tickets.read", [](const std::string&) {
    return std::vector<Json>{{{"id", 1}, {"title", "Ticket 1"}},
                             {{"id", 2}, {"title", "Ticket 2"}, {"type", "ticket-archive"}}};
  });
  const Json rows = search.search("ti", everything())["results"];
  EXPECT_EQ(rows[0]["type"], "tickets");
  EXPECT_EQ(rows[1]["type"], "ticket-archive");
}

TEST(GlobalSearch, ProviderOrCapabilityErrorsEndTheSearch) {
  GlobalSearch search;
  // The return type is spelled out because a lambda that only throws would be deduced as void and
  // not fit a provider.
  search.register_provider("a", "x", [](const std::string&) -> std::vector<Json> {
    throw std::runtime_error("Datenbank weg");
  });
  EXPECT_THROW(search.search("ab", everything()), std::runtime_error);
  // The logic_error arrives instead of the provider's runtime_error, so the capability is asked
  // before the provider is called.
  EXPECT_THROW(
      search.search("ab",
                    [](const std::string&) -> bool { throw std::logic_error("keine Sitzung"); }),
      std::logic_error);
}

TEST(SearchResult, BuildsATrimmedRow) {
  // The number 17 becomes text, and a title of blanks is replaced by "Ohne Titel".
  EXPECT_EQ(result("members", 17, "  ", " Vorstand ", "members", " anna ", {{"role", "board"}}),
            Json({{"type", "members"},
                  {"id", "17"},
                  {"title", "Ohne Titel"},
                  {"subtitle", "Vorstand"},
                  {"module", "members"},
                  {"query", "anna"},
                  {"filters", {{"role", "board"}}}}));
  const Json plain = result("documents", " d-1 ", "Satzung", "", "documents");
  EXPECT_EQ(plain["id"], "d-1");
  EXPECT_EQ(plain["query"], "");
  EXPECT_EQ(plain["filters"], Json::object());
}

TEST(SearchMatches, QueryIsContainedInAnyCaseFoldedValue) {
  struct Case {
    const char* query;
    std::vector<Json> values;
    bool expected;
  };
  // Sharp s folds to "ss", and numbers are compared as text. A null adds no text, so "none" does
  // not match it, and without values nothing matches.
  const std::vector<Case> cases = {
      {"STRASSE",
       {"Hauptstra\xc3\x9f"
        "e 5"},
       true},
      {"zeb", {nullptr, "Zebra"}, true},
      {"42", {42}, true},
      {"none", {nullptr}, false},
      {"xy", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_matches(c.query, c.values), c.expected) << c.query;
  }
}

}  // namespace
}  // namespace kd::records::search
