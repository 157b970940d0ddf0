/*
 * Runs the file browser on a small folder tree built on disk and checks what it lists, where it
 * goes and what a choice returns. Entering a folder, choosing one by name and opening the selected
 * row all change the browser's current folder, so the steps within a test build on each other. A
 * chosen file comes back as a full path instead and leaves the folder as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/FileBrowser.h"

namespace fs = std::filesystem;

namespace {

// Builds a fresh tree before each test and deletes it afterwards, so a test may add files of its
// own.
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test: CTest runs the tests of this suite side by side.
        m_root = fs::temp_directory_path() /
                 ("varnix_browser_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of a run that was cut short would show up as extra rows, and the listings are
        // compared whole.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "roms" / "deeper");
        fs::create_directories(m_root / "Alpha");
        // "nes" has no dot and "notes.txt" another ending, so neither may pass "*.nes", while
        // "A.NES" must. The folder roms has to exist before inner.nes can be written into it.
        for (const char* name : {"b.nes", "A.NES", "notes.txt", "roms/inner.nes", "nes"})
            std::ofstream(m_root / name) << "x";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Folders get brackets, so one comparison of strings checks the kind, name and order of the
    // rows.
    static std::vector<std::string> Names(const CFileBrowser& browser) {
        std::vector<std::string> names;
        for (const auto& entry : browser.Entries()) names.push_back(entry.isFolder ? "[" + entry.name + "]" : entry.name);
        return names;
    }

    fs::path m_root;
};

TEST_F(FileBrowserTest, ListsFoldersThenMatchingFilesInAnyCase) {
    CFileBrowser browser(m_root.string(), "*.nes");
    // The pattern filters files only: both folders stay although their names do not match it.
    EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "[Alpha]", "[roms]", "A.NES", "b.nes"}));
    EXPECT_TRUE(browser.Error().empty());
}

TEST_F(FileBrowserTest, SeveralPatternsShowEachKindOfFile) {
    std::ofstream(m_root / "game.ZIP") << "x";
    CFileBrowser browser(m_root.string(), "*.nes;*.zip");
    EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "[Alpha]", "[roms]", "A.NES", "b.nes", "game.ZIP"}));
}

TEST_F(FileBrowserTest, EntersFoldersAndClimbsBack) {
    // Starts with a trailing slash, yet after going down and back up the folder must read as the
    // plain path without one.
    CFileBrowser browser(m_root.string() + "/", "*.nes");
    ASSERT_TRUE(browser.Enter("roms"));
    EXPECT_EQ(browser.Folder(), (m_root / "roms").string());
    EXPECT_EQ(Names(browser), (std::vector<std::string>{"[..]", "[deeper]", "inner.nes"}));
    // A failed Enter must leave the browser where it was, which the check of the folder below
    // confirms.
    EXPECT_FALSE(browser.Enter("missing"));
    EXPECT_FALSE(browser.Enter("inner.nes")) << "a file is no folder";
    EXPECT_EQ(browser.Folder(), (m_root / "roms").string());
    ASSERT_TRUE(browser.Enter(".."));
    EXPECT_EQ(browser.Folder(), m_root.string());
}

TEST_F(FileBrowserTest, ChoosingANameGivesAFullPathOrAFolderOrNothing) {
    CFileBrowser browser(m_root.string(), "*.nes");
    std::string path;
    EXPECT_EQ(browser.Choose("b.nes", path), CFileBrowser::Choice::File);
    EXPECT_EQ(path, (m_root / "b.nes").string());
    EXPECT_EQ(browser.Choose("notes.txt", path), CFileBrowser::Choice::File) << "a typed name need not match the filter";
    EXPECT_EQ(browser.Choose("missing.nes", path), CFileBrowser::Choice::Missing);
    EXPECT_EQ(browser.Choose("", path), CFileBrowser::Choice::Missing);
    // Choosing a folder also enters it, so the next name is looked up from inside roms, where
    // there is no A.NES; only its absolute path can find it.
    EXPECT_EQ(browser.Choose("roms", path), CFileBrowser::Choice::Folder);
    EXPECT_EQ(browser.Folder(), (m_root / "roms").string());
    EXPECT_EQ(browser.Choose((m_root / "A.NES").string(), path), CFileBrowser::Choice::File) << "absolute names too";
    EXPECT_EQ(path, (m_root / "A.NES").string());
}

TEST_F(FileBrowserTest, KeyboardSelectionMovesOpensAndGoesUp) {
    CFileBrowser browser(m_root.string(), "*.nes");  // [..] [Alpha] [roms] A.NES b.nes
    EXPECT_EQ(browser.Selected(), -1);
    std::string path;
    EXPECT_EQ(browser.OpenSelected(path), CFileBrowser::Choice::Missing) << "Enter with nothing selected";
    browser.MoveSelection(-1);
    EXPECT_EQ(browser.Selected(), 0) << "either way starts at the top";
    // Starting from row 0, the moves stop at both ends instead of wrapping: a fifth step down
    // stays on 4, and -10 from 3 gives 0. The last move ends on row 2, [roms], which the next step
    // opens.
    const struct {
        int delta;
        int selected;
    } moves[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 4}, {-1, 3}, {-10, 0}, {2, 2}};
    for (const auto& move : moves) {
        browser.MoveSelection(move.delta);
        EXPECT_EQ(browser.Selected(), move.selected) << "after " << move.delta;
    }
    ASSERT_EQ(browser.OpenSelected(path), CFileBrowser::Choice::Folder);
    EXPECT_EQ(browser.Folder(), (m_root / "roms").string());
    // A newly entered folder starts with no selection, so the first of the three moves below lands
    // on row 0 and the third on row 2.
    EXPECT_EQ(browser.Selected(), -1);
    browser.MoveSelection(1);
    browser.MoveSelection(1);
    browser.MoveSelection(1);  // [..] [deeper] inner.nes
    ASSERT_EQ(browser.OpenSelected(path), CFileBrowser::Choice::File);
    EXPECT_EQ(path, (m_root / "roms" / "inner.nes").string());

    ASSERT_TRUE(browser.GoUp());
    EXPECT_EQ(browser.Folder(), m_root.string());
    EXPECT_EQ(browser.Selected(), 2) << "the folder left is selected";
    browser.Select(0);
    ASSERT_EQ(browser.OpenSelected(path), CFileBrowser::Choice::Folder) << "[..] opens the parent";
    EXPECT_EQ(browser.Folder(), m_root.parent_path().string());
    // The parent is the system's temporary folder with unknown contents, so the index is taken
    // from the list. An index outside it clears the selection.
    browser.Select(static_cast<int>(browser.Entries().size()));  // one past the last, however full the parent
    EXPECT_EQ(browser.Selected(), -1);

    CFileBrowser root("/", "*.nes");
    EXPECT_FALSE(root.GoUp());
}

// Needs no tree, so it does without the fixture. The constructor must cope with the bad folder by
// itself: it leaves a message and the single row [..], by which the user can still get out.
TEST(FileBrowserStandaloneTest, AnUnreadableFolderShowsEmptyWithAMessage) {
    CFileBrowser browser("/nonexistent/varnix/folder", "*.nes");
    EXPECT_FALSE(browser.Error().empty());
    EXPECT_EQ(browser.Entries().size(), 1u) << "only the way up";
}

}  // namespace
