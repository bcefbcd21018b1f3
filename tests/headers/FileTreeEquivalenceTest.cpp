// The file tree's indexed series search and consolidation against the walk
// over every series (SetExhaustiveSearch), compared in full after every
// consolidation: the roots in order with their IDs, names, derivations and
// files in order, the collections with their IDs, sort IDs, members and
// counts, the collection list's order and the IDs handed out.  Run on the
// generated lines of a binaries group (with its obfuscated posts, which
// found a series each until the consolidation merges them) and on a
// randomized corpus of the same shapes with more posters, short posts and
// scattered dates, at varying batch sizes.  Runs of headers placed at once
// (CFileTree::AddHeaders) against the same headers added one by one.
#include "FlatTrees.h"
#include "GeneratedOverviewLines.h"
#include "TreeTestSupport.h"

#include "foundation/ProgramDate.h"
#include "foundation/TextUtilities.h"
#include "headers/CFileSet.h"
#include "store/ErrorLog.h"
#include "subjects/MimeTypes.h"

#include "../../bench/LeanBaseline.h"
#include "../../bench/OverviewGenerator.h"
#include "headers/HeaderServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace varn::test {
namespace {

struct GroupingLine {
    std::string subject, from, messageID;
    std::int64_t number;
    std::int32_t bytes, lines;
    ProgramDate date;
};

std::vector<GroupingLine> GeneratorLines(std::size_t count, std::uint32_t seed)
{
    std::vector<GroupingLine> lines;
    for (const OverviewLine& line : GeneratedOverviewLines(count, seed))
        lines.push_back({line.subject, line.from, line.messageID, line.number, line.bytes, line.lines, line.date});
    return lines;
}

// Subjects of the generator's shapes with a few posters, line counts on
// both sides of the obfuscation limit, dates out of order, and single
// images and sound files among them.
std::vector<GroupingLine> RandomLines(std::size_t count, std::uint32_t seed)
{
    bench::OverviewGenerator generator(seed);
    std::mt19937 random(seed);
    std::vector<GroupingLine> lines;
    std::vector<std::string> recent;
    for (std::size_t i = 0; i < count; ++i) {
        std::string subject;
        const unsigned shape = random() % 10;
        if (shape < 5 || recent.empty())
            subject = generator.Subject();
        else if (shape < 8)
            subject = recent[random() % recent.size()];
        else if (shape == 8)
            subject = "Gallery" + std::to_string(random() % 4) + " pic" + std::to_string(random() % 50) + " - \"IMG_" +
                      std::to_string(random() % 900) + ".jpg\" yEnc (1/1)";
        else
            subject = "Album" + std::to_string(random() % 3) + " - \"Track " + std::to_string(random() % 12) +
                      ".mp3\" yEnc (1/" + std::to_string(1 + random() % 3) + ")";
        recent.push_back(subject);
        if (recent.size() > 40)
            recent.erase(recent.begin());
        const std::string from = "Poster" + std::to_string(random() % 4) + " <p@example.com>";
        const std::int32_t lineCount = std::int32_t(100 + random() % 6000);
        lines.push_back({subject, from, "<" + std::to_string(i) + "@r.example>", std::int64_t(i + 1),
                         lineCount * 130, lineCount, ProgramDate(1000000 + (random() % 400) * 3600)});
    }
    return lines;
}

// One poster's long run of series whose names share most of their text:
// numbered episodes, titled ones (which may take each other as near names),
// bracketed ones, names that begin other names, and later files of series
// founded long before, some within a day and some weeks apart.
std::vector<GroupingLine> OnePosterLines(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const char* const titles[] = {"Arrival", "Departure", "Arrivals", "The Harbour", "Harbour Lights", "Night"};
    const std::size_t founding = count / 2;
    std::vector<GroupingLine> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t series = i < founding ? i : random() % founding;
        const std::string number = std::to_string(series);
        std::string title;
        switch (series % 5) {
        case 0: title = "The Long Running Show Collection Episode " + number; break;
        case 1: title = "The Long Running Show Collection Episode " + number + " " + titles[series % 6]; break;
        case 2: title = "[The Long Running Show Collection] Episode " + number; break;
        case 3: title = std::string("The Long Running Show Collection ") + titles[series % 6]; break;
        default: title = series % 10 == 4 ? "The Long Running Show" : "The Long Running Show Collection"; break;
        }
        const std::string subject = title + " - \"lrsc" + number + ".part" + std::to_string(1 + random() % 9) +
                                    ".rar\" yEnc (1/" + std::to_string(20 + random() % 5) + ")";
        const std::int32_t lineCount = std::int32_t(300 + random() % 3000);
        const ProgramDate date = ProgramDate(2000000 + series * 1800 + (random() % 3 == 0 ? (random() % 60) * 86400 : 0));
        lines.push_back({subject, "Prolific <many@example.com>", "<" + std::to_string(i) + "@one.example>",
                         std::int64_t(i + 1), lineCount * 130, lineCount, date});
    }
    return lines;
}

// One poster's many distinct short names that share most of their text
// with hundreds of others ("Xx show N", as a long random list of files
// has them), among them titled names that may take each other as near
// names, names that begin others, repeated names and file series, and
// dates scattered over a few days.
std::vector<GroupingLine> OnePosterNameLines(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const char* const titles[] = {"Harbour", "Harbour Lights", "Harbour Light", "Night", "Nights", "Arrival"};
    std::vector<GroupingLine> lines;
    char subject[200];
    for (std::size_t i = 0; i < count; ++i) {
        const char first = char('A' + random() % 3);
        const char second = char('a' + random() % 2);
        const unsigned episode = unsigned(random() % 700);
        const unsigned file = unsigned(random() % 400);
        switch (random() % 6) {
        case 0:
            std::snprintf(subject, sizeof subject, "%c%c show %s - \"file%05u.part%02u.rar\" yEnc (1/50)", first,
                          second, titles[random() % 6], file, unsigned(i % 30));
            break;
        case 1:
            std::snprintf(subject, sizeof subject, "%c%c show %u %s - \"file%05u.part%02u.rar\" yEnc (1/50)", first,
                          second, episode % 40, titles[random() % 6], file, unsigned(i % 30));
            break;
        default:
            std::snprintf(subject, sizeof subject, "%c%c show %u - \"file%05u.part%02u.rar\" yEnc (1/50)", first,
                          second, episode, file, unsigned(i % 30));
            break;
        }
        const std::int32_t lineCount = std::int32_t(300 + random() % 3000);
        lines.push_back({subject, "Poster <poster@example.com>", "<" + std::to_string(i) + "@names.example>",
                         std::int64_t(i + 1), lineCount * 130, lineCount,
                         ProgramDate(700000000 + random() % (4 * 86400))});
    }
    return lines;
}

// Obfuscated posts (each file founding a series of its own until the
// consolidation merges them by name) interleaved with named posts of the
// same posters, some bearing the names of earlier obfuscated ones, line
// counts on both sides of the obfuscation limit, a poster whose name marks
// every post of his as obfuscated, and files of a post repeated later.
std::vector<GroupingLine> ObfuscatedMixLines(std::size_t count, std::uint32_t seed, unsigned posterCount = 5)
{
    std::mt19937 random(seed);
    const char* const posters[] = {"Alpha <a@example.com>", "Beta <b@example.com>", "Gamma <g@example.com>",
                                   "nEwZ[NZB] <n@example.com>", "Delta <d@example.com>"};
    const char* const words[] = {"Harbour", "Night", "Garden", "Empire", "River"};
    struct Post {
        std::string name, obfuscation;
        unsigned poster = 0, files = 1, file = 1, parts = 1, part = 1;
        bool obfuscated = false;
    };
    std::vector<std::string> earlier;
    auto newPost = [&]() {
        Post post;
        if (!earlier.empty() && random() % 4 == 0)
            post.name = earlier[random() % earlier.size()];
        else
            post.name = std::string(words[random() % 5]) + "." + words[random() % 5] + ".S0" +
                        std::to_string(1 + random() % 3) + "E" + std::to_string(10 + random() % 8);
        earlier.push_back(post.name);
        post.obfuscation = "OBF" + std::to_string(random() % 1000);
        post.poster = unsigned(random() % posterCount);
        post.files = 1 + unsigned(random() % 9);
        post.parts = 1 + unsigned(random() % 4);
        post.obfuscated = random() % 3 != 0;
        return post;
    };
    std::vector<Post> open;
    std::vector<GroupingLine> lines;
    char subject[300];
    for (std::size_t i = 0; i < count; ++i) {
        while (open.size() < 4)
            open.push_back(newPost());
        const std::size_t which = random() % open.size();
        Post& post = open[which];
        const std::string file = post.name + (post.file == post.files ? ".nfo" : ".part0" + std::to_string(post.file) + ".rar");
        if (post.obfuscated)
            std::snprintf(subject, sizeof subject, "[PRiVATE]-[%s]-[%s]-[%02u/%02u] - \"%s\" yEnc (%u/%u) %u",
                          post.obfuscation.c_str(), post.name.c_str(), post.file, post.files, file.c_str(), post.part,
                          post.parts, post.parts * 740000);
        else
            std::snprintf(subject, sizeof subject, "%s [%02u/%02u] - \"%s\" yEnc (%u/%u)", post.name.c_str(),
                          post.file, post.files, file.c_str(), post.part, post.parts);
        const std::int32_t lineCount = std::int32_t(random() % 8 == 0 ? 200 + random() % 100 : 300 + random() % 4000);
        lines.push_back({subject, posters[post.poster], "<" + std::to_string(i) + "@mix.example>",
                         std::int64_t(i + 1), lineCount * 130, lineCount,
                         ProgramDate(3000000 + i * 20 + (random() % 9 == 0 ? (random() % 5) * 86400 : 0))});
        if (++post.part > post.parts) {
            post.part = 1;
            if (++post.file > post.files) {
                open[which] = open.back();
                open.pop_back();
            }
        }
    }
    return lines;
}

// A few posters each posting several releases at once, under names that
// other posters use too: the files of a release come again and again
// (some as obfuscated posts that found a series of their own, some
// under the same subject short enough to be searched for), with gallery
// images whose first word one poster keeps, numbered names and names that
// begin others.  Each release keeps finding the series it found before
// until a newer series of its poster, a gallery made of a series or a
// series that fills up or empties takes over.
std::vector<GroupingLine> RepostLines(std::size_t count, std::uint32_t seed, std::size_t posters = 3)
{
    std::mt19937 random(seed);
    const char* const names[] = {"Harbour.Lights.2024", "Harbour.Lights", "Night Train 1", "Night Train 2",
                                 "Copper Garden", "Copper Garden Extended"};
    std::vector<GroupingLine> lines;
    // The release each poster is posting, changed now and then.
    std::vector<std::size_t> current(posters);
    std::vector<bool> obfuscated(posters);
    for (std::size_t p = 0; p < posters; ++p)
        current[p] = p % 6;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t poster = random() % posters;
        if (random() % 40 == 0) {
            current[poster] = random() % 6;
            obfuscated[poster] = random() % 3 == 0;
        }
        const std::size_t which = current[poster];
        const char* name = names[which];
        const unsigned file = unsigned(1 + random() % 12);
        std::string subject;
        switch (random() % 10 == 1 ? 1 : obfuscated[poster] ? 0 : 2) {
        case 0: {
            // Obfuscated names, one for each of the first files of a release.
            const unsigned first = 1 + file % 2;
            subject = "[PRiVATE]-[" + std::string{char('K' + which), char('a' + first), char('a' + first * 7 % 26)} +
                      "QWERTY]-[" + name + "]-[" + std::to_string(first) + "/12] - \"" + name + ".part" +
                      std::to_string(first) + ".rar\" yEnc (1/20)";
            break;
        }
        case 1:
            subject = "Pics" + std::to_string(poster) + " set - \"IMG_" + std::to_string(random() % 300) +
                      ".jpg\" yEnc (1/1)";
            break;
        default:
            subject = std::string(name) + " [" + std::to_string(file) + "/12] - \"" + name + ".part" +
                      std::to_string(file) + ".rar\" yEnc (1/20)";
            break;
        }
        const std::int32_t lineCount = std::int32_t(150 + random() % 400);
        lines.push_back({subject, "Poster" + std::to_string(poster) + " <p" + std::to_string(poster) + "@example.com>",
                         "<" + std::to_string(i) + "@repost.example>", std::int64_t(i + 1), lineCount * 130, lineCount,
                         ProgramDate(5000000 + (random() % 200) * 1800)});
    }
    return lines;
}

// Two posters' many series whose names are made of a few short words, so
// that names begin others and share more or less than half of them (the
// prefixes and shared parts a search asks the indexes for), among
// obfuscated posts that found a series each and wait for their poster's
// next search, single images under first words the named posts use too,
// bare file names, and names posted again after other series of the
// poster entered: a search the poster made before may answer again only
// while no series that could be its candidate has come.
std::vector<GroupingLine> PrefixNameLines(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const char* const words[] = {"Ha", "Har", "Harbour", "Li", "Lights", "N", "Night", "2024"};
    std::vector<std::string> names;
    std::vector<GroupingLine> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        if (!names.empty() && random() % 3 != 0) {
            // Mostly one of the last names, now and then an old one.
            const std::size_t back =
                random() % 4 == 0 ? random() % names.size() : random() % std::min<std::size_t>(names.size(), 6);
            name = names[names.size() - 1 - back];
        } else {
            const unsigned wordCount = 1 + unsigned(random() % 4);
            for (unsigned w = 0; w < wordCount; ++w) {
                if (w)
                    name += random() % 2 ? " " : ".";
                name += words[random() % 8];
            }
            names.push_back(name);
        }
        const std::string file = std::to_string(1 + random() % 6);
        std::string subject;
        switch (random() % 8) {
        case 0:
            subject = "[PRiVATE]-[OBF" + std::to_string(random() % 50) + "]-[" + name + "]-[0" + file + "/06] - \"" +
                      name + ".part" + file + ".rar\" yEnc (1/20) 14800000";
            break;
        case 1: subject = name + " - \"IMG_" + std::to_string(random() % 400) + ".jpg\" yEnc (1/1)"; break;
        case 2: subject = "\"" + name + ".part" + file + ".rar\" yEnc (1/20)"; break;
        default:
            subject = name + " [" + file + "/6] - \"" + name + ".part" + file + ".rar\" yEnc (1/20)";
            break;
        }
        const std::int32_t lineCount = std::int32_t(300 + random() % 3000);
        lines.push_back({subject, random() % 3 ? "Prefixer <pre@example.com>" : "Other <other@example.com>",
                         "<" + std::to_string(i) + "@prefix.example>", std::int64_t(i + 1), lineCount * 130,
                         lineCount, ProgramDate(4000000 + i * 30 + (random() % 7 == 0 ? (random() % 4) * 86400 : 0))});
    }
    return lines;
}

// The shapes of names and series texts the placing works out ahead for
// each header: quoted and bare names of every kind (RAR volumes old and
// new, PAR2 index and volumes, split pieces, archives, images), names
// without a title (the file name is then the file series), series texts
// longer than the tree keeps, series with numbers that keep them apart,
// subjects in another encoding (the name is then no range of the stored
// subject), obfuscated posts, and a few posters interleaved.
std::vector<GroupingLine> NameShapeLines(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::string longTitle = "A very long title " + std::string(1100, 'w');
    std::vector<GroupingLine> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned post = unsigned(random() % 40);
        const unsigned file = unsigned(random() % 12);
        const std::string n = std::to_string(post);
        const std::string f = std::to_string(file);
        std::string subject;
        switch (post % 10) {
        case 0: subject = "Release " + n + " [" + f + "/12] - \"rel" + n + ".part" + f + ".rar\" yEnc (1/30)"; break;
        case 1: subject = "\"rel" + n + ".vol0" + f + "+0" + f + ".par2\" yEnc (1/3)"; break;
        case 2: subject = "Show " + n + " 2009 - rel" + n + ".r0" + f + " (1/50)"; break;
        case 3: subject = "Split " + n + " - \"rel" + n + ".7z.00" + f + "\" yEnc (1/40)"; break;
        case 4: subject = longTitle + n + " - \"long" + n + ".zip\" yEnc (1/20)"; break;
        case 5: subject = "Caf\xe9 Bilder " + n + " - \"caf\xe9" + f + ".jpg\" yEnc (1/1)"; break;
        case 6: subject = "[PRiVATE] " + n + " [" + f + "/12] - \"abc" + n + "x" + f + "\" yEnc (1/20)"; break;
        case 7: subject = "Pictures " + n + " - \"IMG_" + f + ".jpg\" yEnc (1/1)"; break;
        case 8: subject = "Par " + n + " - \"rel" + n + ".par2\" yEnc (1/1)"; break;
        default: subject = "rel" + n + ".part" + f + ".rar"; break;
        }
        const std::string from = "Poster" + std::to_string(post % 3) + " <p@example.com>";
        const std::int32_t lineCount = std::int32_t(post % 10 == 7 ? 40 + random() % 200 : 300 + random() % 3000);
        lines.push_back({subject, from, "<" + std::to_string(i) + "@shapes.example>", std::int64_t(i + 1),
                         lineCount * 130, lineCount, ProgramDate(3000000 + post * 7200 + random() % 3600)});
    }
    return lines;
}

CArticleHeader* MakeGroupingHeader(TreeList& list, const GroupingLine& line)
{
    return new (list.list.get()) CArticleHeader(list.list.get(), line.from.c_str(), line.subject.c_str(),
                                                line.messageID.c_str(), 3, list.set.id, line.number, line.lines,
                                                line.bytes, line.date, "");
}

// Everything the grouping decides, in one text; headers are named by their
// place in the input.
std::string Snapshot(TreeList& list, const std::vector<CArticleHeader*>& headers)
{
    std::unordered_map<const CArticleHeader*, std::size_t> place;
    for (std::size_t i = 0; i < headers.size(); ++i)
        place.emplace(headers[i], i);
    std::ostringstream out;
    CFileTree& tree = list.Files();
    out << "last " << tree.GetLastSeriesID() << " roots " << tree.GetRootCount() << "\n";
    for (std::int32_t r = 0; r < tree.GetRootCount(); ++r) {
        CFileTreeEntry* root = tree.GetEntry(r);
        out << "root " << root->GetSeriesID() << " d" << root->GetSeriesNameDerivation() << " [" << root->GetSeriesName()
            << "|" << root->GetFileSeries() << "|" << root->GetFirstWord() << "|" << root->GetCanonSeries() << "] "
            << root->GetEarliestDate() << "-" << root->GetLatestDate() << " full " << root->IsFull() << " files";
        for (std::int32_t c = 0; c < root->GetChildCount(); ++c)
            out << " " << place.at(root->GetChild(c)->GetHeader());
        if (const CFileSet* set = root->GetFileSet()) {
            out << " set " << set->GetFileSetID() << "/" << set->GetSortID() << " " << set->GetSeriesName() << " ["
                << set->GetSeries() << "|" << set->GetSeriesFromFileName() << "] r"
                << set->GetRARCount() << " p" << set->GetPar2Count() << " z" << set->GetZIPCount() << " s"
                << set->GetSplitCount() << " o" << set->GetOtherCount() << " i" << set->GetImageCount() << " :";
            for (std::int32_t h = 1; h <= set->NumHeadersInSet(); ++h)
                out << " " << place.at(set->GetHeader(h));
        }
        out << "\n";
    }
    CFileSetList& sets = list.Sets();
    out << "sets " << sets.GetLastFileSetID() << " " << sets.GetNextSortID() << ":";
    for (ArrayIndexT i = 1; i <= sets.GetCount(); ++i)
        out << " " << sets[i]->GetFileSetID();
    out << "\n";
    for (const CArticleHeader* header : headers) {
        const CFileSet* set = header->GetFileSet();
        // The name with where it is kept (a range of the subject or a copy
        // of its own), the attributes it gave and the dirty mark.
        const std::string_view name = header->FileNameView();
        const char* subject = header->GetSubject();
        const bool inSubject = subject && name.data() >= subject && name.data() < subject + std::strlen(subject);
        const FileAttributes& at = header->GetFileAttributes();
        out << "header " << header->GetFileTreeEntryID() << "/" << int(header->GetFileTreeStatus()) << "/"
            << (set ? set->GetFileSetID() : -1) << "/" << (header->GetFilename() ? header->GetFilename() : "") << "/"
            << header->HasFilename() << inSubject << " a" << at.fileKind << "," << at.volumeNumber << ","
            << at.splitPartNumber << "," << at.par2BlockCount << "," << int(at.splitPart) << ","
            << int(at.firstVolume) << "," << int(at.oldStyleRARVolume) << " d" << header->IsDirty() << "\n";
    }
    return out.str();
}

// The two snapshots line by line, so that a failure shows the first line
// that differs rather than the whole tree.
void ExpectSameSnapshot(const std::string& indexed, const std::string& walked, const char* when, std::size_t line)
{
    std::istringstream x(indexed), y(walked);
    std::string a, b;
    for (int row = 0;; ++row) {
        const bool moreA = bool(std::getline(x, a));
        const bool moreB = bool(std::getline(y, b));
        ASSERT_EQ(moreA, moreB) << when << " at line " << line << ", row " << row;
        if (!moreA)
            return;
        ASSERT_EQ(a, b) << when << " at line " << line << ", row " << row;
    }
}

// The two trees compared, then both consolidated and compared again.
void ExpectSameAroundConsolidating(TreeList& one, const std::vector<CArticleHeader*>& a, TreeList& other,
                                   const std::vector<CArticleHeader*>& b, std::size_t line)
{
    ExpectSameSnapshot(Snapshot(one, a), Snapshot(other, b), "before consolidating", line);
    if (::testing::Test::HasFatalFailure())
        return;
    one.Files().Consolidate();
    other.Files().Consolidate();
    ExpectSameSnapshot(Snapshot(one, a), Snapshot(other, b), "after consolidating", line);
}

// With filesLeave, files leave between the additions (a series down to one
// file, or gone) and the series are reordered now and then (by their
// lines), as the list's deletions and sorting do between batches.  The
// consolidations come every 200 to 200 + longestStretch lines.
void ExpectSameGrouping(const std::vector<GroupingLine>& lines, std::uint32_t seed, std::int32_t fewestRoots = 4,
                        bool filesLeave = false, std::size_t snapshotEvery = 0, std::size_t longestStretch = 1500)
{
    TreeList indexed;
    TreeList walked;
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    std::vector<std::size_t> present;
    std::mt19937 random(seed);
    std::size_t nextConsolidation = 200 + random() % longestStretch;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CArticleHeader* x = MakeGroupingHeader(indexed, lines[i]);
        CArticleHeader* y = MakeGroupingHeader(walked, lines[i]);
        x->SetFileTreeEntry(indexed.Files().AddHeader(x));
        y->SetFileTreeEntry(walked.Files().AddHeader(y));
        a.push_back(x);
        b.push_back(y);
        if (filesLeave) {
            if (x->GetFileTreeEntry())
                present.push_back(i);
            if (!present.empty() && random() % 12 == 0) {
                const std::size_t at = random() % present.size();
                indexed.Files().HeaderGoing(a[present[at]]);
                walked.Files().HeaderGoing(b[present[at]]);
                present[at] = present.back();
                present.pop_back();
            }
            if (random() % 400 == 0) {
                indexed.Files().SortBySeries(indexed.list.get(), 4);
                walked.Files().SortBySeries(walked.list.get(), 4);
            }
        }
        if (snapshotEvery && i % snapshotEvery == snapshotEvery - 1) {
            ExpectSameSnapshot(Snapshot(indexed, a), Snapshot(walked, b), "between consolidations", i);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        if (i + 1 == nextConsolidation || i + 1 == lines.size()) {
            ExpectSameAroundConsolidating(indexed, a, walked, b, i);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            nextConsolidation = i + 1 + 200 + random() % longestStretch;
        }
    }
    EXPECT_GE(indexed.Files().GetRootCount(), fewestRoots);
}

// Pages given back after every consolidation (the blocks of merged series
// then serve the next series from pages filled in anew) leave the grouping
// as it is when they are kept.
TEST(FileTreeEquivalence, PagesGivenBackAfterConsolidatingLeaveTheGroupingAsItIs)
{
    const std::vector<GroupingLine> lines = GeneratorLines(12000, 9);
    TreeList releasing;
    TreeList keeping;
    releasing.Files().SetPageReleaseBytes(0);
    keeping.Files().SetPageReleaseBytes(std::numeric_limits<std::size_t>::max());
    std::vector<CArticleHeader*> a, b;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CArticleHeader* x = MakeGroupingHeader(releasing, lines[i]);
        CArticleHeader* y = MakeGroupingHeader(keeping, lines[i]);
        x->SetFileTreeEntry(releasing.Files().AddHeader(x));
        y->SetFileTreeEntry(keeping.Files().AddHeader(y));
        a.push_back(x);
        b.push_back(y);
        if (i % 3000 == 2999) {
            releasing.Files().Consolidate();
            keeping.Files().Consolidate();
            ExpectSameSnapshot(Snapshot(releasing, a), Snapshot(keeping, b), "after consolidating", i);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
    }
    EXPECT_GE(releasing.Files().GetRootCount(), 4);
}

TEST(FileTreeEquivalence, GeneratedGroupGroupsAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {5u, 21u})
        ExpectSameGrouping(GeneratorLines(4500, seed), seed);
}

TEST(FileTreeEquivalence, OnePostersManySeriesGroupAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {3u, 8u})
        ExpectSameGrouping(OnePosterLines(2400, seed), seed, 100);
}

TEST(FileTreeEquivalence, OnePostersManyShortNamesGroupAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {4u, 31u})
        ExpectSameGrouping(OnePosterNameLines(2400, seed), seed, 100);
}

TEST(FileTreeEquivalence, RandomizedPostsGroupAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {2u, 13u, 77u})
        ExpectSameGrouping(RandomLines(2000, seed), seed);
}

TEST(FileTreeEquivalence, RepostedReleasesOfAFewPostersGroupAsTheWalkOverEverySeries)
{
    struct Case {
        std::uint32_t seed;
        std::size_t posters;
        bool filesLeave;
    };
    for (const Case& c : {Case{1, 3, false}, Case{14, 2, true}, Case{29, 3, true}, Case{33, 1, false}}) {
        SCOPED_TRACE(c.seed);
        ExpectSameGrouping(RepostLines(3000, c.seed, c.posters), c.seed, 2, c.filesLeave);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

TEST(FileTreeEquivalence, ManySeriesWhoseNamesBeginOthersGroupAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {3u, 29u, 404u})
        ExpectSameGrouping(PrefixNameLines(2500, seed), seed, 20);
    for (std::uint32_t seed : {8u, 77u})
        ExpectSameGrouping(PrefixNameLines(2500, seed), seed, 20, true);
}

// A poster of many series posts files of a long name twice, then a series
// of a short name that begins it comes (its header too short a name for
// the long series to take) in the long name's hash bucket, the file names
// bare: the next files of the long name find the newer short series
// first, as the walk over every series does.
TEST(FileTreeEquivalence, ANewerSeriesOfANameBeginningALongerOneComesFirstAsTheWalkFindsIt)
{
    const std::string from = "Many <many@example.com>";
    auto line = [&](const std::string& name, std::size_t i, const std::string& poster) {
        return GroupingLine{name + " [1/6] - " + name + ".part" + std::to_string(1 + i % 6) + ".rar yEnc (1/20)",
                            poster, "<" + std::to_string(i) + "@bucket.example>", std::int64_t(i + 1), 400000, 3000,
                            ProgramDate(6000000 + i)};
    };
    // The canonical series text of a name, and its hash bucket, as the
    // tree works them out (each probe posted by a poster of its own).
    TreeList probe;
    std::size_t probes = 0;
    auto canon = [&](const std::string& name) {
        const std::size_t i = probes++;
        CArticleHeader* header = MakeGroupingHeader(probe, line(name, i, "Probe" + std::to_string(i)));
        CFileTreeEntry* entry = probe.Files().AddHeader(header);
        header->SetFileTreeEntry(entry);
        return entry ? entry->GetCanonSeries() : std::string();
    };
    auto bucket = [](const std::string& text) {
        return HashString(text.c_str()) & std::uint16_t(CFileTree::kHeaderListBuckets - 1);
    };
    // The short name is no first word of the long one.
    const std::string shortName = "Qrst";
    const std::string shortCanon = canon(shortName);
    ASSERT_FALSE(shortCanon.empty());
    std::string longName;
    for (std::size_t k = 0; k < 26 * 26 * 26 && longName.empty(); ++k) {
        const std::string name = shortName + "uv Lights " + std::string{char('a' + k % 26), char('a' + k / 26 % 26),
                                                                      char('a' + k / 676 % 26)};
        const std::string text = canon(name);
        if (text.size() >= 2 * shortCanon.size() && text.compare(0, shortCanon.size(), shortCanon) == 0 &&
            bucket(text) == bucket(shortCanon))
            longName = name;
    }
    ASSERT_FALSE(longName.empty());
    std::vector<GroupingLine> lines;
    // Enough series of the poster that its searches ask the indexes.
    const char* const others[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                                  "Foxtrot", "Golf", "Hotel", "India", "Juliet"};
    for (const char* other : others)
        lines.push_back(line(std::string(other) + " Release", lines.size(), from));
    lines.push_back(line(longName, lines.size(), from));
    lines.push_back(line("Alpha Release", lines.size(), from));
    lines.push_back(line(longName, lines.size(), from));
    lines.push_back(line(shortName, lines.size(), from));
    lines.push_back(line(longName, lines.size(), from));
    lines.push_back(line(longName, lines.size(), from));
    ExpectSameGrouping(lines, 1, 1);
}

// A series that fills up while its poster keeps posting to it: the next
// file founds a new series, which the later files join.

TEST(FileTreeEquivalence, AFullSeriesHandsItsReleaseToANewSeriesAsTheWalkDoes)
{
    std::vector<GroupingLine> lines;
    for (std::size_t i = 0; i < std::size_t(CFileTree::kMaxSeriesFiles) * 7 / 6 + 400; ++i) {
        const bool other = i % 7 == 3;
        const std::string name = other ? "Other Release" : "Long Release";
        lines.push_back({name + " [" + std::to_string(1 + i % 40) + "/40] - \"" + name + ".part" +
                             std::to_string(1 + i % 40) + ".rar\" yEnc (1/20)",
                         "Poster <p@example.com>", "<" + std::to_string(i) + "@full.example>", std::int64_t(i + 1),
                         200 * 130, 200, ProgramDate(6000000 + std::uint32_t(i))});
    }
    ExpectSameGrouping(lines, 3, 3);
}

TEST(FileTreeEquivalence, PostsGroupAsTheWalkOverEverySeriesWhileFilesLeaveAndSeriesAreReordered)
{
    for (std::uint32_t seed : {6u, 40u})
        ExpectSameGrouping(GeneratorLines(4000, seed), seed, 4, true);
    for (std::uint32_t seed : {9u, 57u})
        ExpectSameGrouping(RandomLines(2500, seed), seed, 4, true);
}

TEST(FileTreeEquivalence, ObfuscatedAndNamedPostsOfSeveralPostersGroupAsTheWalkOverEverySeries)
{
    for (std::uint32_t seed : {1u, 19u, 44u})
        ExpectSameGrouping(ObfuscatedMixLines(3000, seed), seed);
    for (std::uint32_t seed : {7u, 63u})
        ExpectSameGrouping(ObfuscatedMixLines(3000, seed), seed, 4, true);
}

// One or two posters' obfuscated posts, each founding a series that waits
// to be listed by its keys, among their named posts, with consolidations
// far apart: the poster's searches read the waiting series many times
// over until one lists them, and the series founded after are read again.
TEST(FileTreeEquivalence, SeriesWaitingLongToBeListedGroupAsTheWalkOverEverySeries)
{
    struct Case {
        std::uint32_t seed;
        unsigned posters;
        bool filesLeave;
    };
    for (const Case& c : {Case{4, 1, false}, Case{26, 2, false}, Case{51, 1, true}}) {
        SCOPED_TRACE(c.seed);
        ExpectSameGrouping(ObfuscatedMixLines(5000, c.seed, c.posters), c.seed, 4, c.filesLeave, 0, 5000);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

// Series founded and merged away by the thousand, their roots, texts and
// collections made again in the blocks the merged ones left: what the
// list and the tree show between consolidations (files leaving, series
// reordered, the roots flushed when looked at) is what the walk over
// every series, which keeps nothing for reuse, shows at the same moment.
TEST(FileTreeEquivalence, SeriesMadeInTheBlocksOfMergedOnesShowAsTheWalkBetweenConsolidations)
{
    for (std::uint32_t seed : {3u, 58u})
        ExpectSameGrouping(ObfuscatedMixLines(2500, seed), seed, 4, seed % 2 == 0, 97);
}

// Single files that founded series of their own and are merged away by
// the consolidation, some of them given another name first (another
// range of the subject, or a name of their own) or other attributes under
// the same name: every file ends up with the attributes its name then
// gives, as the walk over every series, which works them out anew for
// every file it merges, leaves it.
TEST(FileTreeEquivalence, MergedSingleFilesTakeTheAttributesTheirNamesGiveThenAsTheWalkDoes)
{
    struct Case {
        const char* name;
        std::vector<GroupingLine> lines;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {"obfuscated and named", ObfuscatedMixLines(3000, 14), 14},
        {"name shapes", NameShapeLines(3000, 8), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeList indexed;
        TreeList walked;
        walked.Files().SetExhaustiveSearch(true);
        std::vector<CArticleHeader*> a, b;
        std::mt19937 random(c.seed);
        std::size_t changedFrom = 0;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            CArticleHeader* x = MakeGroupingHeader(indexed, c.lines[i]);
            CArticleHeader* y = MakeGroupingHeader(walked, c.lines[i]);
            x->SetFileTreeEntry(indexed.Files().AddHeader(x));
            y->SetFileTreeEntry(walked.Files().AddHeader(y));
            a.push_back(x);
            b.push_back(y);
            if (i % 500 != 499 && i + 1 != c.lines.size())
                continue;
            for (std::size_t j = changedFrom; j <= i; ++j) {
                const unsigned change = unsigned(random() % 6);
                for (CArticleHeader* header : {a[j], b[j]}) {
                    switch (change) {
                    case 0: header->SetFilename(std::string(header->GetSubject()).substr(0, 7).c_str()); break;
                    case 1: header->SetFilename("renamed.vol01+02.par2"); break;
                    case 2: {
                        FileAttributes other;
                        other.fileKind = kKindZIP;
                        other.splitPart = 1;
                        other.splitPartNumber = 3;
                        header->SetFileAttributes(other);
                        break;
                    }
                    default: break;
                    }
                }
            }
            changedFrom = i + 1;
            ExpectSameAroundConsolidating(indexed, a, walked, b, i);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        EXPECT_GE(indexed.Files().GetRootCount(), 4);
    }
}

// Placing runs of headers at once (their analyses worked out ahead on a
// few threads) against adding them one by one: the same snapshot before
// and after each consolidation between runs.  Runs of random sizes, some
// large enough for several threads.  With stored, the headers are made a
// second time naming the series the first grouping gave them (as headers
// read back from their file do), some of them none, and placed again.
// With namesBefore, some headers come with a file name already (the one
// their subject quotes, another, one with a control byte), and every
// header comes clean, so that what the placing stores and marks shows.
void ExpectBatchedAsOneByOne(const std::vector<GroupingLine>& lines, std::uint32_t seed, bool stored,
                             bool namesBefore = false)
{
    std::vector<std::pair<std::int32_t, std::int8_t>> storedSeries(lines.size(), {0, 0});
    if (stored) {
        TreeList first;
        std::vector<CArticleHeader*> headers;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            CArticleHeader* header = MakeGroupingHeader(first, lines[i]);
            header->SetFileTreeEntry(first.Files().AddHeader(header));
            headers.push_back(header);
            if (i % 2000 == 1999)
                first.Files().Consolidate();
        }
        first.Files().Consolidate();
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (random() % 5 != 0)
                storedSeries[i] = {headers[i]->GetFileTreeEntryID(), headers[i]->GetFileTreeStatus()};
    }
    TreeList single;
    TreeList batched;
    std::vector<CArticleHeader*> a, b;
    std::mt19937 random(seed + 1);
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t size = std::min<std::size_t>(lines.size() - at, 1 + random() % 6000);
        std::vector<CArticleHeader*> run;
        for (std::size_t i = at; i < at + size; ++i) {
            CArticleHeader* x = MakeGroupingHeader(single, lines[i]);
            CArticleHeader* y = MakeGroupingHeader(batched, lines[i]);
            for (CArticleHeader* header : {x, y}) {
                if (storedSeries[i].first > 0) {
                    header->SetFileTreeEntryID(storedSeries[i].first);
                    header->SetFileTreeStatus(storedSeries[i].second);
                }
                if (namesBefore) {
                    const std::string& subject = lines[i].subject;
                    const std::size_t open = subject.find('"');
                    const std::size_t close = open == std::string::npos ? open : subject.find('"', open + 1);
                    switch (i % 6) {
                    case 0:
                        if (close != std::string::npos)
                            header->SetFilename(subject.substr(open + 1, close - open - 1).c_str());
                        break;
                    case 1: header->SetFilename("other.bin"); break;
                    case 2: header->SetFilename("odd\x01name.rar"); break;
                    default: break;
                    }
                    header->ClearDirty();
                }
            }
            x->SetFileTreeEntry(single.Files().AddHeader(x));
            a.push_back(x);
            b.push_back(y);
            run.push_back(y);
        }
        std::vector<CFileTreeEntry*> entries(run.size(), nullptr);
        batched.Files().AddHeaders(run, entries);
        for (std::size_t j = 0; j < run.size(); ++j) {
            ASSERT_EQ(entries[j] != nullptr, a[at + j]->GetFileTreeEntry() != nullptr) << at + j;
            run[j]->SetFileTreeEntry(entries[j]);
        }
        at += size;
        ExpectSameAroundConsolidating(single, a, batched, b, at);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    EXPECT_GE(batched.Files().GetRootCount(), 4);
}

TEST(FileTreeEquivalence, RunsPlacedAtOnceGroupAsHeadersAddedOneByOne)
{
    struct Case {
        const char* name;
        std::vector<GroupingLine> lines;
        std::uint32_t seed;
        bool stored;
    };
    const Case cases[] = {
        {"generated", GeneratorLines(15000, 6), 6, false},
        {"randomized", RandomLines(12000, 17), 17, false},
        {"one poster's names", OnePosterNameLines(6000, 5), 5, false},
        {"generated, read back", GeneratorLines(12000, 12), 12, true},
        {"randomized, read back", RandomLines(9000, 23), 23, true},
        {"obfuscated and named, read back", ObfuscatedMixLines(8000, 29), 29, true},
        {"name shapes", NameShapeLines(8000, 3), 3, false},
        {"name shapes, read back", NameShapeLines(6000, 19), 19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBatchedAsOneByOne(c.lines, c.seed, c.stored);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

// Headers that come with file names of their own and clean: the names
// the placing stores, where it keeps them, the attributes the headers
// establish and the dirty marks, placed at once as one by one.
TEST(FileTreeEquivalence, RunsPlacedAtOnceStoreNamesAndMarksAsHeadersAddedOneByOne)
{
    struct Case {
        const char* name;
        std::vector<GroupingLine> lines;
        std::uint32_t seed;
        bool stored;
    };
    const Case cases[] = {
        {"name shapes", NameShapeLines(7000, 29), 29, false},
        {"generated, read back", GeneratorLines(6000, 31), 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBatchedAsOneByOne(c.lines, c.seed, c.stored, true);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

// A consolidation stage that fails is logged by its name, the entry
// reaching the log's sink only once the tree's lock is given back; the tree
// groups on afterwards.
TEST(FileTreeEquivalence, AFailedConsolidationIsLoggedWithTheTreeUnlocked)
{
    struct FailingNames : QuietCollectionCalls {
        FailingNames() = default;
        void GetFileAttributesByFileName(const char* name, std::int64_t size, FileAttributes& attributes) override
        {
            if (failing)
                throw OSErr(kIOErr);
            QuietCollectionCalls::GetFileAttributesByFileName(name, size, attributes);
        }
        ScopedHeaderContext scope{{.collectionCalls = this}};
        bool failing = false;
    } names;
    TreeList tree;
    struct Sink : ErrorLogSink {
        explicit Sink(TRecursiveMutex& lock) : treeLock(lock), previous(SetErrorLogSink(this)) {}
        ~Sink() override { SetErrorLogSink(previous); }
        void LogError(std::int16_t, std::int16_t, OSErr, ConstStringPtr message, std::int32_t, std::int32_t,
                      std::int32_t, const char*) override
        {
            texts.emplace_back(reinterpret_cast<const char*>(message + 1), message[0]);
            // Another thread could take the tree's lock now.
            bool free = false;
            std::thread([&] {
                if (treeLock.try_lock()) {
                    free = true;
                    treeLock.unlock();
                }
            }).join();
            unlocked.push_back(free);
        }
        TRecursiveMutex& treeLock;
        ErrorLogSink* previous;
        std::vector<std::string> texts;
        std::vector<bool> unlocked;
    } sink(tree.Files().GetTreeMutex());

    const std::vector<GroupingLine> lines = ObfuscatedMixLines(600, 3);
    std::vector<CArticleHeader*> headers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        headers.push_back(MakeGroupingHeader(tree, lines[i]));
        headers.back()->SetFileTreeEntry(tree.Files().AddHeader(headers.back()));
    }
    // A single file merged into another series has its attributes worked
    // out again, which now fails.
    names.failing = true;
    tree.Files().Consolidate();
    names.failing = false;
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_NE(sink.texts[0].find("Grouping file posts into series by name failed"), std::string::npos)
        << sink.texts[0];
    for (bool free : sink.unlocked)
        EXPECT_TRUE(free);
    sink.texts.clear();
    tree.Files().Consolidate();
    for (std::size_t i = 0; i < 200; ++i) {
        headers.push_back(MakeGroupingHeader(tree, lines[i]));
        headers.back()->SetFileTreeEntry(tree.Files().AddHeader(headers.back()));
    }
    tree.Files().Consolidate();
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_GT(tree.Files().GetRootCount(), 0);
}

}  // namespace
}  // namespace varn::test
