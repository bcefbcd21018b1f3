/*
 * Checks how location rules choose folders for saved, downloaded and extracted files, how files
 * are moved or trashed, and how the rules are stored. Everything goes through one master list tied
 * to a record file: Init opens it, Close ends it, and the list pointer has to be fetched again
 * after each Init. Tests add rules with Add, then ask the static look-ups for a folder or let
 * ApplyAllFiltersToFile look up and move in one step. The record tests read the file back as lines
 * of tab-separated fields.
 */
#include "rules/CLocationObject.h"

#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/TreeTestSupport.h"
#include "rules/RuleTestSupport.h"
#include "store/StoreKindsFixture.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <unistd.h>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// The widths of key and relation match the type codes under which Add passes their addresses.
struct Crit {
    std::uint32_t key;
    std::int16_t relation;
    const char* value;
};

// Describes a location before it is created. The folder is a pointer so that null can mean none,
// and Add only borrows it.
struct Spec {
    std::int16_t scope = kLocationScopeAll;
    std::int16_t saveKind = kSaveKindDownloads;
    const std::filesystem::path* folder = nullptr;
    bool stop = false;
    bool trash = false;
};

class Locations : public StoreKindsTest {
protected:
    Locations()
    {
        // The path members are ready here, since member initializers run before the constructor's
        // body.
        CLocationObject::Init(File("Locations"));
        list = CLocationObject::GetMasterList();
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        std::filesystem::create_directories(incoming);
    }
    // The list is closed while the scratch folders still exist, because members are destroyed
    // after this body.
    ~Locations() override { CLocationObject::Close(); }

    // Without criteria a location matches the headers and files used in these tests, limited only
    // by its scope and save kind.
    CLocationObject* Add(const Spec& spec, std::initializer_list<Crit> criteria = {})
    {
        auto* location = new (list) CLocationObject(list);
        location->SetSortID(list->GetNextSortID());
        location->SetScope(spec.scope);
        location->setValue(kPropLocationSaveKind, 'shor', &spec.saveKind);
        // The property is read as 16 bits, so the bool is converted first; its own address would
        // lead to too few bytes.
        const std::int16_t trash = spec.trash ? 1 : 0;
        location->setValue(kPropLocationTrash, 'shor', &trash);
        location->setValue(kPropFilterStop, 'bool', &spec.stop);
        if (spec.folder)
            location->SetSaveFilePath(*spec.folder);
        for (const Crit& c : criteria) {
            auto* match = new (location->GetMatchList()) CFilterMatchObject(location->GetMatchList());
            match->setValue(kPropMatchKey, 'magn', &c.key);
            match->setValue(kPropMatchRelation, 'shor', &c.relation);
            match->setValue(kPropMatchValue, 'cstr', c.value);
            location->AddMatchObject(match, false);
        }
        list->AddObject(location);
        // The predicate is built from the criteria, so this has to follow the loop that adds them.
        location->constructMyKey();
        return location;
    }
    std::filesystem::path NewFile(const std::string& name, std::int64_t size = 10,
                                  const std::filesystem::path& where = {})
    {
        const std::filesystem::path path = (where.empty() ? incoming : where) / name;
        WriteText(path, "data");
        // This sets the exact size whatever was written: 10 extends the four bytes with zeros, 3
        // cuts them short.
        std::filesystem::resize_file(path, std::uintmax_t(size));
        return path;
    }

    ScratchFolder folders;
    // The three paths are built from folders and must stay declared after it.
    std::filesystem::path a = folders / "A";
    std::filesystem::path b = folders / "B";
    std::filesystem::path incoming = folders / "incoming";
    RuleHeaders headers;
    CLocationObjectList* list = nullptr;
};

// Locations are asked in list order, and the last match decides unless an earlier one has its stop
// flag set. A match without a folder counts as well, so in the third case it displaces folder A
// and nothing is found.
TEST_F(Locations, ALaterMatchReplacesAnEarlierOneUnlessItStopped)
{
    const std::filesystem::path none;
    struct Case {
        std::vector<Spec> specs;
        bool found;
        std::filesystem::path folder;
        bool stop;
    };
    const std::vector<Case> cases = {
        {{Spec{10, 10, &a}, Spec{10, 10, &b}}, true, b, false},
        {{Spec{10, 10, &a, true}, Spec{10, 10, &b}}, true, a, true},
        {{Spec{10, 10, &a}, Spec{10, 10, nullptr}}, false, {}, false},
    };
    CArticleHeader* header = headers.Make("a post");
    const std::filesystem::path file = NewFile("a.bin");
    for (const Case& c : cases) {
        // Closing alone would not empty the list, as Init would read the previous case's records
        // again. The old list pointer must not be used after this.
        CLocationObject::Close();
        std::filesystem::remove(File("Locations"));
        CLocationObject::Init(File("Locations"));
        list = CLocationObject::GetMasterList();
        for (const Spec& spec : c.specs)
            Add(spec);
        std::filesystem::path folder;
        bool stop = false;
        EXPECT_EQ(CLocationObject::GetHeaderSaveLocation(header, folder, stop, false), c.found);
        EXPECT_EQ(stop, c.stop);
        if (c.found) {
            EXPECT_EQ(folder, c.folder);
        }
        bool trash = false;
        // The header look-up left its results in these variables; the second case set stop to
        // true.
        stop = false;
        folder.clear();
        EXPECT_EQ(CLocationObject::GetDownloadedMoveLocation(file, folder, trash, stop), c.found);
        EXPECT_FALSE(trash);
        if (c.found) {
            EXPECT_EQ(folder, c.folder);
        }
    }
}

TEST_F(Locations, ATrashLocationFirstSendsTheFileToTheTrash)
{
    // If the last match decided here too, the file would move to A. A matching trash location at
    // the front wins instead.
    Add(Spec{10, 0, nullptr, false, true});
    Add(Spec{10, 10, &a});
    const std::filesystem::path file = NewFile("junk.nfo");
    std::filesystem::path moved;
    bool didMove = false;
    EXPECT_EQ(CLocationObject::ApplyAllFiltersToFile(file, moved, didMove, nullptr, false), kLocationTrashed);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(a / "junk.nfo"));
    EXPECT_TRUE(std::filesystem::exists(home / "data" / "Trash" / "files" / "junk.nfo"));
}

TEST_F(Locations, WhatEachScopeAndSaveKindIsAskedFor)
{
    CArticleHeader* header = headers.Make("a post");
    const std::filesystem::path file = NewFile("x.rar");
    struct Case {
        Spec spec;
        // One flag for each look-up, in the order of the calls below. Scope 11 covers headers, 12
        // files and 10 both, except that a header's extract look-up also accepts scope 12. Save
        // kind 10 is for downloads, 11 for collections and 12 for extracted files.
        bool save, collectionSave, downloaded, extracted, extractionList, extract;
        // A trash location is reported through the trash argument, while the look-up itself still
        // returns false.
        bool trashed;
    };
    const std::vector<Case> cases = {
        // Scope 11 never moves or trashes files.
        {Spec{11, 10, &a}, true, false, false, false, false, false, false},
        {Spec{11, 0, nullptr, false, true}, false, false, false, false, false, false, false},
        // Scope 12 is never asked for a save folder.
        {Spec{12, 11, &a}, false, false, false, false, false, false, false},
        {Spec{10, 11, &a}, true, true, false, false, false, false, false},
        {Spec{10, 10, &a}, true, false, true, true, false, false, false},
        {Spec{12, 12, &a}, false, false, false, true, true, true, false},
        {Spec{11, 12, &a}, false, false, false, false, false, true, false},
        {Spec{12, 0, nullptr, false, true}, false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        CLocationObject::Close();
        std::filesystem::remove(File("Locations"));
        CLocationObject::Init(File("Locations"));
        list = CLocationObject::GetMasterList();
        Add(c.spec);
        const std::string label = std::to_string(c.spec.scope) + "/" + std::to_string(c.spec.saveKind);
        std::filesystem::path folder;
        bool stop = false, trash = false;
        EXPECT_EQ(CLocationObject::GetHeaderSaveLocation(header, folder, stop, false), c.save) << label;
        // With true the folder is for a whole collection and only kind 11 answers. With false,
        // kinds 10 and 11 both do.
        EXPECT_EQ(CLocationObject::GetHeaderSaveLocation(header, folder, stop, true), c.collectionSave) << label;
        EXPECT_EQ(CLocationObject::GetDownloadedMoveLocation(file, folder, trash, stop), c.downloaded) << label;
        EXPECT_EQ(CLocationObject::GetExtractedMoveLocation(file, folder, trash, stop, false), c.extracted) << label;
        EXPECT_EQ(trash, c.trashed) << label;
        // The look-up for a list of extracted files accepts kind 12 only, while the one for a
        // single extracted file also accepts kind 10.
        EXPECT_EQ(CLocationObject::GetExtractionMoveLocation({file.string()}, folder), c.extractionList) << label;
        EXPECT_EQ(CLocationObject::GetHeaderExtractLocation(header, folder, stop), c.extract) << label;
    }
}

TEST_F(Locations, MovesNeverReplaceAFile)
{
    // The files already in the folder have 10 bytes and the moved ones 3, so the size tells
    // afterwards whether one was overwritten.
    NewFile("a.nfo", 10, a);
    NewFile("a-1.nfo", 10, a);
    NewFile("README", 10, a);
    struct Case {
        const char* name;
        const char* result;
    };
    // The number goes before the extension and rises until a name is free: a.nfo and a-1.nfo are
    // taken, which leaves a-2.nfo. README has no extension and gets its number at the end.
    for (const Case& c : {Case{"a.nfo", "a-2.nfo"}, Case{"README", "README-1"}, Case{"b.nfo", "b.nfo"}}) {
        const std::filesystem::path file = NewFile(c.name, 3);
        std::filesystem::path moved;
        bool didMove = false;
        EXPECT_EQ(CLocationObject::MoveFileToURL(file, a, moved, didMove, nullptr), kLocationMoved) << c.name;
        EXPECT_TRUE(didMove);
        EXPECT_EQ(moved, a / c.result);
        EXPECT_EQ(std::filesystem::file_size(a / c.result), 3u);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    EXPECT_EQ(std::filesystem::file_size(a / "a.nfo"), 10u);

    // A file already in the folder, a link, a name that is not one safe
    // component and a missing folder stay where they are.
    std::filesystem::path moved;
    // It starts as true so that the check below shows the function clearing it.
    bool didMove = true;
    EXPECT_EQ(CLocationObject::MoveFileToURL(a / "a.nfo", a, moved, didMove, nullptr), kLocationNothingDone);
    EXPECT_FALSE(didMove);
    // The link leads to an existing file, so it is refused for being a link and not for a broken
    // target.
    const std::filesystem::path link = incoming / "link.nfo";
    std::filesystem::create_symlink(a / "README", link);
    EXPECT_EQ(CLocationObject::MoveFileToURL(link, b, moved, didMove, nullptr), kLocationNothingDone);
    // The control character is enough to refuse the name, although the file system accepts it.
    const std::filesystem::path odd = NewFile("odd\x01name");
    EXPECT_EQ(CLocationObject::MoveFileToURL(odd, b, moved, didMove, nullptr), kLocationNothingDone);
    EXPECT_TRUE(std::filesystem::exists(odd));
    const std::filesystem::path kept = NewFile("kept.bin");
    EXPECT_EQ(CLocationObject::MoveFileToURL(kept, folders / "missing", moved, didMove, nullptr),
              kLocationNothingDone);
    EXPECT_TRUE(std::filesystem::exists(kept));

    // A link at the target is never followed or replaced.
    std::filesystem::create_symlink(folders / "elsewhere", b / "c.nfo");
    // The link at c.nfo points to nothing, so a check that follows links would call the name free.
    // It counts as taken, and the file becomes c-1.nfo.
    EXPECT_EQ(CLocationObject::MoveFileToURL(NewFile("c.nfo"), b, moved, didMove, nullptr), kLocationMoved);
    EXPECT_EQ(moved, b / "c-1.nfo");
    EXPECT_TRUE(std::filesystem::is_symlink(b / "c.nfo"));
    EXPECT_FALSE(std::filesystem::exists(folders / "elsewhere"));
}

TEST_F(Locations, ApplyingLocationsMovesIntoTheFoundFolder)
{
    // The limit is given as text and compared with the file's size: 2000000 exceeds it and the
    // file moves, 1000 does not and the file stays.
    Add(Spec{10, 10, &a}, {{8801, kRelationGreaterThan, "1000000"}});
    const std::filesystem::path big = NewFile("big.bin", 2000000);
    const std::filesystem::path small = NewFile("small.bin", 1000);
    std::filesystem::path moved;
    bool didMove = false;
    EXPECT_EQ(CLocationObject::ApplyAllFiltersToFile(small, moved, didMove, nullptr, false), kLocationNothingDone);
    EXPECT_TRUE(std::filesystem::exists(small));
    EXPECT_EQ(CLocationObject::ApplyAllFiltersToFile(big, moved, didMove, nullptr, false), kLocationMoved);
    EXPECT_EQ(moved, a / "big.bin");
}

TEST_F(Locations, SaveSubfoldersFromSetNamesStayInsideTheFolder)
{
    Add(Spec{10, 10, &a});
    headers.fixture.services.switches[3413] = true;
    CArticleHeader* header = headers.Make("a post");
    struct Case {
        const char* setName;
        std::filesystem::path expected;
    };
    // This name exists inside A but leads to B. Using it as the subfolder would put the file
    // outside A, so the file goes directly into A.
    std::filesystem::create_directory_symlink(b, a / "linked");
    for (const Case& c : {Case{"Pictures", a / "Pictures" / "f.jpg"}, Case{"../up", a / "_.-up" / "f.jpg"},
                          Case{"linked", a / "f.jpg"}}) {
        // The set name becomes one subfolder of the found folder. In ../up the first dot turns
        // into an underscore and the slash into a hyphen, which gives the single name _.-up and
        // cannot climb out of A.
        headers.fixture.set.name = c.setName;
        std::filesystem::path moved;
        bool didMove = false;
        EXPECT_EQ(CLocationObject::ApplyAllFiltersToFile(NewFile("f.jpg"), moved, didMove, header, false),
                  kLocationMoved)
            << c.setName;
        EXPECT_EQ(moved, c.expected) << c.setName;
        std::filesystem::remove(moved);
    }
    EXPECT_TRUE(std::filesystem::is_empty(b));
}

TEST_F(Locations, RecordsAndTheirDamage)
{
    CLocationObject* location = Add(Spec{12, 12, &a, true});
    location->setValue(kPropName, 'cstr', "Extracted");
    list->CommitChanges(true);
    std::vector<std::string> lines = RecordLines(File("Locations"));
    ASSERT_EQ(lines.size(), 1u);
    char expected[512];
    // Most numbers are hexadecimal with a fixed width: 0032 is the sort ID 50, and the two 000C
    // fields are the save kind and the scope, both 12.
    std::snprintf(expected, sizeof expected,
                  "%08X\t0\t0032\t00000000\t00000000\t0000\t1\t1\t0\t1\tExtracted\t0\t0\t0000\t0000\t0000\t000C\t"
                  "0000\t0003\t000C\t0000\tFFFFFFFF\t0000\t00000000\t\t\t\t%s\t",
                  unsigned(location->GetID()), a.c_str());
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(ReadText(File("Locations")).substr(0, 2), "1\n");

    // The sort position is rewritten in place.
    location->SetSortID(0x51);
    list->CommitSortIDs();
    lines = RecordLines(File("Locations"));
    // The ID, the state and their tabs take 11 characters, and four digits of sort ID follow. The
    // fixed width allows overwriting them without moving the rest of the line.
    EXPECT_EQ(lines[0].substr(0, 16), std::string(expected).substr(0, 11) + "0051\t");
    const std::string live = lines[0];
    // A deletion marks the state in place.
    CLocationObject* doomed = Add(Spec{10, 10, &b});
    // The record stays in the file, so there are still two lines; only the state, the character at
    // offset 9, becomes 1.
    list->DeleteObject(list->GetIndexOf(doomed), true);
    lines = RecordLines(File("Locations"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(9, 2), "1\t");
    lines[0] = live;

    // A scope outside 10 to 12 or a state other than '0'/'1' is damaged.
    std::string scope9 = lines[0];
    // 000C occurs twice, so the search includes the fields that follow the scope. Five characters
    // are replaced, the tab and the four digits.
    scope9.replace(scope9.find("\t000C\t0000\tFFFFFFFF"), 5, "\t0009");
    scope9.replace(0, 8, "00000002");
    std::string state2 = lines[0];
    // Ten characters cover the ID, its tab and the state. Both damaged records get IDs of their
    // own.
    state2.replace(0, 10, "00000003\t2");
    // The list is closed before its file is replaced, and the next Init reads the new content.
    CLocationObject::Close();
    WriteText(File("Locations"), StoreHeader(1, 3, 3) + lines[0] + "\n" + scope9 + "\n" + state2 + "\n");
    CLocationObject::Init(File("Locations"));
    list = CLocationObject::GetMasterList();
    // The damaged records are left out one by one, and the good record is still loaded. Positions
    // in the list count from 1.
    ASSERT_EQ(list->GetCount(), 1);
    CLocationObject* read = list->GetLocation(1);
    EXPECT_EQ(read->GetScope(), 12);
    EXPECT_TRUE(read->Stops());
    EXPECT_TRUE(read->IsSaveFolderValid());
    EXPECT_EQ(read->GetSaveFolder(), a);

    // 9 and 13 lie just outside the range. The setter throws without changing anything, so the
    // scope is still 12 afterwards.
    EXPECT_EQ(Thrown([&] { read->SetScope(9); }), kCorruptErr);
    EXPECT_EQ(Thrown([&] { read->SetScope(13); }), kCorruptErr);
    EXPECT_EQ(read->GetScope(), 12);
}

TEST_F(Locations, CopiesNamesAndTheCacheFolder)
{
    CLocationObject* source = Add(Spec{12, 12, &a, true}, {{8837, kRelationEndsWith, "*.nfo"}});
    source->setValue(kPropName, 'cstr', "Info files");
    CLocationObject* copy = source->Clone(list);
    // Clone does not enter the copy into the list; that is a separate step for the caller.
    list->AddObject(copy);
    EXPECT_EQ(std::string(copy->GetName().c_str()), "Copy of Info files");
    EXPECT_EQ(copy->GetScope(), 12);
    EXPECT_EQ(copy->GetSaveKind(), 12);
    EXPECT_TRUE(copy->Stops());
    EXPECT_EQ(copy->GetSaveFolder(), a);
    EXPECT_EQ(copy->GetFilterMatchCount(), 1);
    std::int16_t kind = 0;
    EXPECT_TRUE(copy->getValue(kPropFilterKind, 'shor', &kind, sizeof kind));
    EXPECT_EQ(kind, 1);
    copy->SetDefaultName();
    // The list holds two locations, and the copy gets number 2 although none is named Location 1.
    EXPECT_EQ(std::string(copy->GetName().c_str()), "Location 2");

    std::filesystem::path cache;
    EXPECT_TRUE(CLocationObject::GetVarnholtCacheLocation(cache));
    EXPECT_EQ(cache, home / "cache" / "Varnholt");
}

TEST_F(Locations, AnUnreadableFileIsLogged)
{
    CLocationObject::Close();
    // The first line holds a word where a number belongs. The list then opens empty and the
    // problem is logged; Init does not fail.
    WriteText(File("Locations"), "one\n00000000\t00000000\n");
    CLocationObject::Init(File("Locations"));
    list = CLocationObject::GetMasterList();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_TRUE(Logged(509, "Problem reading Locations file"));
}

TEST_F(Locations, ACollectionAsksItsHeadersInTurn)
{
    TreeList tree;
    CFileSet* collection = CFileSet::Make(0, "show", tree.list.get());
    tree.Sets().AddFileSet(collection);
    collection->AddHeader(tree.Header("<1@x>", 1000, "show part one"));
    collection->AddHeader(tree.Header("<2@x>", 1000, "show part two"));
    struct Case {
        bool stopOnFirst;
        std::filesystem::path folder;
    };
    // The first header finds A and the second B. A later header's answer replaces an earlier one,
    // so B is the result, unless the stop flag on the first location ends the search at A.
    for (const Case& c : {Case{false, b}, Case{true, a}}) {
        CLocationObject::Close();
        std::filesystem::remove(File("Locations"));
        CLocationObject::Init(File("Locations"));
        list = CLocationObject::GetMasterList();
        std::filesystem::path folder;
        EXPECT_FALSE(CLocationObject::GetCollectionSaveLocation(collection, folder));
        Add(Spec{10, 11, &a, c.stopOnFirst}, {{8817, kRelationContains, "one"}});
        Add(Spec{10, 11, &b}, {{8817, kRelationContains, "two"}});
        // Both headers match this location, so the extract look-up gives A in either case.
        Add(Spec{12, 12, &a}, {{8817, kRelationContains, "show"}});
        EXPECT_TRUE(CLocationObject::GetCollectionSaveLocation(collection, folder));
        EXPECT_EQ(folder, c.folder);
        EXPECT_TRUE(CLocationObject::GetCollectionExtractLocation(collection, folder));
        EXPECT_EQ(folder, a);
    }
    CLocationObject::Close();
    std::filesystem::path folder;
    // Without an open list the look-up throws instead of reporting that no folder was found.
    EXPECT_EQ(Thrown([&] { CLocationObject::GetCollectionSaveLocation(collection, folder); }), kNilPointerErr);
}

TEST_F(Locations, ChangesReachTheFileAtOnce)
{
    CLocationObject* location = Add(Spec{10, 10, &a});
    const bool stop = true;
    location->setValue(kPropFilterStop, 'bool', &stop);
    // No commit: the list is never closed, so the change is written now.
    const std::vector<std::string> lines = RecordLines(File("Locations"));
    ASSERT_EQ(lines.size(), 1u);
    // Field 9, counted from 0, is the stop flag, which Add had set to false.
    EXPECT_EQ(Fields(lines[0]).at(9), "1");
}

}  // namespace

namespace {

TEST_F(Locations, EveryFolderChangeReachesTheRecord)
{
    CLocationObject* location = Add(Spec{10, 10, &a});
    list->CommitChanges(true);
    // Each call reads the file again, so it shows what was written and not what the object holds.
    // Field 27, counted from 0, is the folder path.
    const auto storedPath = [&] { return Fields(RecordLines(File("Locations")).at(0)).at(27); };
    ASSERT_EQ(storedPath(), a.string());
    struct Case {
        std::filesystem::path chosen;
        std::string stored;
        bool valid;
    };
    // The order matters, since each row starts from the folder the row before it left. The
    // unreachable folder follows B, so its empty field shows that B was given up and not kept.
    const std::vector<Case> cases = {
        {b, b.string(), true},
        {folders / "gone", "", false},  // unreachable: the folder is dropped
        {a, a.string(), true},
        {{}, "", false},
        {{}, "", false},  // nothing held, nothing to write
    };
    for (const Case& c : cases) {
        // Nothing in this loop commits, so the setter itself has to bring the record up to date.
        location->SetSaveFilePath(c.chosen);
        EXPECT_EQ(location->IsSaveFolderValid(), c.valid) << c.chosen;
        EXPECT_EQ(storedPath(), c.stored) << c.chosen;
    }
    // Closing and opening the list again shows that the stored record is enough to restore the
    // folder.
    location->SetSaveFilePath(b);
    CLocationObject::Close();
    CLocationObject::Init(File("Locations"));
    list = CLocationObject::GetMasterList();
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetLocation(1)->GetSaveFolder(), b);
}

}  // namespace
