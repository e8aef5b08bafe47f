/*
 * Backs up and restores whole document stores on real directory trees, and judges most calls by
 * comparing sorted listings of a tree before and after. A backup copies the root to a place that
 * must not overlap it. A restore checks the source's index, copies the source into a ".restore"
 * sibling, moves the root aside to ".rollback" and then moves the copy into place. A replaceable
 * file system lets tests fail or interrupt a chosen step, after which the root must look as it did
 * before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "records/documents/document_store.hpp"
#include "store_fixture.hpp"
#include "support/faulty_file_system.hpp"

namespace kd::records::documents::testing {
namespace {

// Every file below `dir` with its content, relative names sorted; links are listed as such.
std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> entries;
  // A missing folder gives the same empty list as an empty one, so a test that cares about the
  // difference has to ask for existence itself.
  if (!fs::exists(dir)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Relative names make trees in different places comparable.
    const std::string name = fs::relative(entry.path(), dir).string();
    // Has to be asked first: the two checks below follow links and would list a link as the file
    // or folder it points to. The iterator does not enter linked folders, so a link back to the
    // root cannot make it run on.
    if (entry.is_symlink()) {
      entries.push_back(name + " -> link");
    } else if (entry.is_regular_file()) {
      entries.push_back(name + " = " + read_file(entry.path()));
    } else if (entry.is_directory()) {
      entries.push_back(name + "/");
    }
  }
  // Directory iteration has no fixed order, and the listings are compared as vectors.
  std::sort(entries.begin(), entries.end());
  return entries;
}

class BackupTest : public StoreTest {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called here.
    StoreTest::SetUp();
    elsewhere_ = home() / "elsewhere";
  }

  // A store with documents, a deleted one in the trash, a folder and a download record.
  void fill_store() {
    // Its id is kept because tests look for its file, files/<id>/000001.md. Of the two documents
    // made here, this one stays live and the other ends up in the trash.
    first_ = create_text("a.md", "erstes")["id"];
    const std::string gone = create_text("b.md", "zweites")["id"];
    store().delete_document(gone, "Erika", {"admin"});
    store().create_folder("Vorstand", "Erika");
    store().record_download(first_, 1, "u1", "Eins");
  }

  // Appends to the root's own name, as in "documents.restore"; the path operator would lead into
  // the root instead.
  fs::path sibling(const char* suffix) const { return fs::path(root().string() + suffix); }

  fs::path elsewhere_;
  // Empty until fill_store has run.
  std::string first_;
};

TEST_F(BackupTest, BackupOfAnEmptyStoreHoldsOnlyAnEmptyIndex) {
  const fs::path target = elsewhere_ / "sicherung";
  // The call returns the target path. Its listing has a single entry, so no empty folders for
  // files or trash are made either.
  EXPECT_EQ(store().backup_to(target), target);
  EXPECT_EQ(tree_of(target),
            (std::vector<std::string>{"index.json = {\"version\": 1, \"documents\": {}}\n"}));
  EXPECT_FALSE(fs::exists(root())) << "the backup does not create the store";
}

TEST_F(BackupTest, BackupCopiesTheWholeTreeWithTimesAndModes) {
  fill_store();
  const fs::path version_file = root() / "files" / first_ / "000001.md";
  fs::permissions(version_file, fs::perms::owner_read | fs::perms::owner_write);
  // Two days back, so a copy that merely got the current time cannot pass for one that kept the
  // original.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(version_file, old_time);

  const fs::path target = elsewhere_ / "sicherung";
  // The target already exists with a file that the store does not have. Merging into it would
  // leave that file behind.
  write_file(target / "veraltet.txt", "alt");
  store().backup_to(target);

  EXPECT_EQ(tree_of(target), tree_of(root()));
  EXPECT_FALSE(fs::exists(target / "veraltet.txt")) << "an earlier backup there is replaced";
  const fs::path copy = target / "files" / first_ / "000001.md";
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(copy), old_time);
  EXPECT_EQ(fs::status(target / "index.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BackupTest, BackupRefusesTargetsThatOverlapTheRoot) {
  fill_store();
  fs::create_directories(elsewhere_);
  fs::create_directory_symlink(root(), elsewhere_ / "verweis");
  const std::vector<std::string> before = tree_of(root());
  // The list covers the root, places in it that may not exist yet, and folders that contain it.
  // The last three reach it through ".." or a link, where comparing path texts would find no
  // overlap.
  const std::vector<fs::path> targets = {
      root(),
      root() / "files",
      root() / "neu" / "sicherung",
      root().parent_path(),
      root().parent_path().parent_path(),
      root() / ".." / "documents",
      elsewhere_ / "verweis",
      elsewhere_ / "verweis" / "sicherung",
  };
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    try {
      store().backup_to(target);
      FAIL() << "angenommen";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(),
                   "Das Sicherungsziel muss außerhalb des Dokumentenordners liegen und darf ihn "
                   "nicht enthalten.");
    }
    EXPECT_EQ(tree_of(root()), before);
  }
  // A sibling whose name merely starts like the root is outside it.
  EXPECT_NO_THROW(store().backup_to(sibling("-kopie")));
}

TEST_F(BackupTest, CopiesNeverFollowLinks) {
  fill_store();
  write_file(elsewhere_ / "geheim" / "passwd", "geheim");
  // Three kinds of link: to a file among the versions, to a folder, and back to the root.
  // Following the last one would make the copy descend without end.
  fs::create_symlink(elsewhere_ / "geheim" / "passwd", root() / "files" / first_ / "000002.md");
  fs::create_directory_symlink(elsewhere_ / "geheim", root() / "files" / "ordner");
  fs::create_directory_symlink(root(), root() / "trash" / "schleife");

  const fs::path target = elsewhere_ / "sicherung";
  store().backup_to(target);
  // symlink_status looks at the link itself, so this also rules out a link whose target is
  // missing, which a plain exists would report as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "files" / first_ / "000002.md")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "files" / "ordner")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "trash" / "schleife")));
  EXPECT_EQ(read_file(target / "files" / first_ / "000001.md"), "erstes");

  // The same holds for the tree a restore copies in.
  fs::remove(target / "folders.json");
  // The backup's folder list becomes a link; the restore must leave it out instead of copying what
  // it points to.
  fs::create_symlink(elsewhere_ / "geheim" / "passwd", target / "folders.json");
  store().restore_from(target);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "folders.json")));
  // The live root still held this link when the restore began, so its absence shows that the old
  // tree was replaced and not merged.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "files" / "ordner")));
  // Nothing was written through the link.
  EXPECT_EQ(read_file(elsewhere_ / "geheim" / "passwd"), "geheim");
}

TEST_F(BackupTest, RestoreReplacesEverythingUnderTheRoot) {
  fill_store();
  const fs::path backup = elsewhere_ / "sicherung";
  store().backup_to(backup);
  const std::vector<std::string> saved = tree_of(backup);

  // Both this document and the foreign file come after the backup, so the restore has to remove
  // them.
  const std::string later = create_text("spaeter.md", "neu")["id"];
  write_file(root() / "fremd.txt", "x");
  store().restore_from(backup);

  EXPECT_EQ(tree_of(root()), saved);
  EXPECT_THROW(store().get(later, {"admin"}), kit::ValueError);
  // The title was taken from the file name "a.md" without its extension.
  EXPECT_EQ(store().get(first_, {"admin"})["title"], "a");
  // Neither the staged copy nor the old root may stay behind after a successful restore.
  EXPECT_FALSE(fs::exists(sibling(".restore")));
  EXPECT_FALSE(fs::exists(sibling(".rollback")));
  EXPECT_EQ(tree_of(backup), saved) << "the backup itself is left as it was";
}

// A backup made elsewhere (another umask, a copy by hand) has folders 0755 and files 0644: the
// restored store takes the modes it gives its own new files, never the backup's.
TEST_F(BackupTest, RestoredFoldersAndFilesAreOwnerOnly) {
  fill_store();
  const fs::path backup = elsewhere_ / "sicherung";
  store().backup_to(backup);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(backup)) {
    fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));
  }
  // The recursive iterator does not visit the folder it starts in, so its mode is set separately.
  fs::permissions(backup, fs::perms(0755));
  store().restore_from(backup);

  // The root is added by hand for the same reason: the iterator below leaves it out.
  std::vector<fs::path> paths{root()};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
    paths.push_back(entry.path());
  }
  // Makes sure the loop has real folders and files to check and cannot pass on a nearly empty
  // tree.
  ASSERT_GT(paths.size(), 6u);
  for (const fs::path& path : paths) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(fs::is_directory(path) ? 0700 : 0600))
        << path;
  }
  EXPECT_EQ(store().get(first_, {"admin"})["title"], "a");
}

TEST_F(BackupTest, RestoreIntoAStoreThatDoesNotExistYet) {
  // This index has the document ids at the top level, without a "documents" object around them. A
  // restore accepts that layout, and needs neither a version nor a files folder.
  write_file(elsewhere_ / "sicherung" / "index.json",
             R"({"alt": {"id": "alt", "title": "Alt", "read_roles": ["board"]}})");
  store().restore_from(elsewhere_ / "sicherung");
  EXPECT_EQ(store().get("alt", {"board"})["title"], "Alt");
}

TEST_F(BackupTest, RefusedSourcesChangeNothing) {
  fill_store();
  const std::vector<std::string> before = tree_of(root());
  struct Case {
    const char* name;
    const char* index;  // nullptr: no index file
    const char* message;
  };
  // A null message means that just the exception type is checked, as for the text that is not JSON
  // at all.
  const std::vector<Case> cases = {
      {"no_index", nullptr, "Die Dokumentensicherung enthält keinen Index."},
      {"documents_not_an_object", R"({"version": 1, "documents": []})",
       "Die Dokumentensicherung ist beschädigt."},
      {"not_an_object", R"([])", "Die Dokumentensicherung ist beschädigt."},
      {"not_json", "{kaputt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = elsewhere_ / c.name;
    // A foreign file beside the bad index would show up in the root's listing if anything were
    // copied before the check.
    write_file(source / "files" / "x" / "000001.md", "fremd");
    if (c.index) write_file(source / "index.json", c.index);
    try {
      store().restore_from(source);
      FAIL() << "angenommen";
    } catch (const kit::ValueError& error) {
      if (c.message) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    EXPECT_EQ(tree_of(root()), before);
  }

  // A linked index would be left out of the copy and restore an empty store.
  const fs::path linked = elsewhere_ / "verlinkt";
  // The index behind the link is valid, so the link alone is the reason to refuse.
  write_file(elsewhere_ / "index.json", R"({"version": 1, "documents": {}})");
  fs::create_directories(linked);
  fs::create_symlink(elsewhere_ / "index.json", linked / "index.json");
  EXPECT_THROW(store().restore_from(linked), kit::ValueError);

  // Copying a folder that holds the staging folder would copy into itself.
  write_file(root().parent_path() / "index.json", R"({"version": 1, "documents": {}})");
  EXPECT_THROW(store().restore_from(root().parent_path()), kit::ValueError);
  EXPECT_EQ(tree_of(root()), before);
  EXPECT_FALSE(fs::exists(sibling(".restore")));
}

// A backup whose index holds an id that is no plain name would restore into a store that fails
// every call. It is refused before anything is replaced: the source's index is checked, and the
// staged copy once more, since the source may have changed in between. The live store and an
// earlier rollback stay as they were.
TEST_F(BackupTest, ABackupWithAnIdLeadingOutOfTheStoreIsRefusedBeforeAnythingIsReplaced) {
  fill_store();
  const std::size_t listed = store().list({"admin"}).size();
  // Stands for the rollback of an earlier restore. A refused restore must not clear it away.
  write_file(sibling(".rollback") / "index.json", R"({"version": 1, "documents": {}})");
  const std::vector<std::string> before = tree_of(root());
  const std::vector<std::string> rollback = tree_of(sibling(".rollback"));
  // Joined to the files folder this id gives files/../escape, which lies outside the folder for
  // version files.
  const std::string escaping = R"({"version": 1, "documents": {"../escape": {"title": "x"}}})";
  struct Case {
    const char* name;
    std::string index;         // the backup's index when the restore starts
    bool changed_after_check;  // replaced by `escaping` once its check has passed
  };
  const std::vector<Case> cases = {
      {"escaping_id", escaping, false},
      {"escaping_id_in_the_earliest_layout", R"({"../escape": {"title": "x"}})", false},
      {"escaping_id_after_the_check", R"({"version": 1, "documents": {}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = elsewhere_ / c.name;
    write_file(source / "index.json", c.index);
    write_file(source / "files" / "escape" / "000001.md", "fremd");
    test::FaultyFileSystem files;
    bool changed = false;
    if (c.changed_after_check) {
      // The copy's first open comes after the source's check.
      files.before(test::FsOp::Open, [&] {
        // The exchange returns the old value, so the first open swaps the index and later ones
        // leave it alone. The flag is set before the write.
        if (!std::exchange(changed, true)) write_file(source / "index.json", escaping);
      });
    }
    // A second store on the same root, so that the hook sees this restore and not the calls of the
    // fixture's store.
    DocumentStore restoring(root(), clock_, files);
    try {
      restoring.restore_from(source);
      ADD_FAILURE() << "angenommen";
    } catch (const kit::ValueError& error) {
      EXPECT_STREQ(error.what(), "Die Dokumentensicherung ist beschädigt.");
    }
    // Shows that the swap took place in the third case and in no other.
    EXPECT_EQ(changed, c.changed_after_check);
    EXPECT_EQ(tree_of(root()), before);
    EXPECT_EQ(tree_of(sibling(".rollback")), rollback);
    EXPECT_FALSE(fs::exists(sibling(".restore")));
    // The fixture's store must still answer, not just have the same files.
    EXPECT_EQ(store().list({"admin"}).size(), listed);
  }
}

// One failure point: the operation to fail and how many of its kind succeed before it. Rename with
// a skip of 1 therefore fails at the second rename.
struct RestoreFault {
  const char* name;
  test::FsOp at;
  std::size_t skip;
};

class FailedRestoreTest : public BackupTest, public ::testing::WithParamInterface<RestoreFault> {};

TEST_P(FailedRestoreTest, LeavesTheRootAsItWas) {
  fill_store();
  const fs::path backup = elsewhere_ / "sicherung";
  store().backup_to(backup);
  // Added after the backup, so root and backup differ and a restore that went through would be
  // noticed.
  create_text("spaeter.md", "neu");
  const std::vector<std::string> before = tree_of(root());

  test::FaultyFileSystem faulty;
  DocumentStore store_with_faults(root(), clock_, faulty);
  test::Fault fault;
  fault.at = GetParam().at;
  fault.skip = GetParam().skip;
  // Armed right before the restore, so the skipped operations are the restore's own.
  faulty.arm(fault);
  EXPECT_THROW(store_with_faults.restore_from(backup), std::filesystem::filesystem_error);
  // Without this, an error from some other cause would pass for the planned one.
  EXPECT_TRUE(faulty.fired());

  EXPECT_EQ(tree_of(root()), before);
  EXPECT_FALSE(fs::exists(sibling(".restore")));
  EXPECT_FALSE(fs::exists(sibling(".rollback")));
  // "a" and "spaeter" are live; the document deleted in fill_store is not listed.
  EXPECT_EQ(store().list({"admin"}).size(), 2u);
}

// The first two fail while the copy is being staged, with the root still untouched. The rename
// cases fail before and after the root has been moved aside; in the last one it has to be moved
// back.
INSTANTIATE_TEST_SUITE_P(Documents, FailedRestoreTest,
                         ::testing::Values(RestoreFault{"copy_write", test::FsOp::Write, 2},
                                           RestoreFault{"copy_open", test::FsOp::Open, 3},
                                           RestoreFault{"root_aside", test::FsOp::Rename, 0},
                                           RestoreFault{"staging_into_place", test::FsOp::Rename,
                                                        1}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(BackupTest, FailedBackupLeavesNoHalfCopy) {
  fill_store();
  test::FaultyFileSystem faulty;
  DocumentStore store_with_faults(root(), clock_, faulty);
  test::Fault fault;
  fault.at = test::FsOp::Write;
  // Two writes succeed first, so part of the copy has been written when the third fails and there
  // is something to clean up.
  fault.skip = 2;
  faulty.arm(fault);
  EXPECT_THROW(store_with_faults.backup_to(elsewhere_ / "sicherung"),
               std::filesystem::filesystem_error);
  EXPECT_FALSE(fs::exists(elsewhere_ / "sicherung"));
}

}  // namespace
}  // namespace kd::records::documents::testing
