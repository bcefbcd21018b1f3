#include "headers/FileNameAttributes.h"

#include "subjects/MimeTypes.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {
namespace {

std::string FileNameAttributesText(const FileAttributes& a)
{
    return std::to_string(a.fileKind) + "/" + std::to_string(a.volumeNumber) + "/" +
           std::to_string(a.splitPartNumber) + "/" + std::to_string(a.par2BlockCount) + "/" +
           std::to_string(a.splitPart) + "/" + std::to_string(a.firstVolume) + "/" +
           std::to_string(a.oldStyleRARVolume);
}

// Every name answered as the rules answer it when worked through anew,
// in the order given (names repeat and alternate, as segments do).
void ExpectRememberedAnswersAgree(const std::vector<std::string>& names)
{
    bool ofKindFirst = false;
    for (const std::string& name : names) {
        // Also given the kind answers of the name, as a caller that asked
        // for its kind gives them; every other name that way first, so
        // that what either works out is remembered for the other.
        std::uint8_t split = 0;
        std::uint16_t number = 0;
        const MimeSubtypeCode kind = GetMimeTypeFromFileName(name.c_str(), &split, &number);
        FileAttributes ofKind;
        ofKind.fileKind = 99;
        FileAttributes remembered;
        remembered.fileKind = 99;
        ofKindFirst = !ofKindFirst;
        if (ofKindFirst)
            GetFileAttributesByFileNameOfKind(name.c_str(), kind, split, number, ofKind);
        GetFileAttributesByFileName(name.c_str(), 0, remembered);
        if (!ofKindFirst)
            GetFileAttributesByFileNameOfKind(name.c_str(), kind, split, number, ofKind);
        FileAttributes worked;
        GetFileAttributesByFileNameUnremembered(name.c_str(), worked);
        ASSERT_EQ(FileNameAttributesText(remembered), FileNameAttributesText(worked)) << name;
        ASSERT_EQ(FileNameAttributesText(ofKind), FileNameAttributesText(worked)) << name;
    }
}

TEST(FileNameAttributes, RememberedAnswersAreTheRulesAnswersForGeneratedSegments)
{
    bench::OverviewGenerator generator;
    const bench::OverviewCorpus corpus = generator.Generate(20000);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        const std::string_view line = corpus.Line(i);
        const std::size_t tab = line.find('\t');
        const std::string_view subject = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        const std::size_t open = subject.find('"');
        const std::size_t close = open == std::string_view::npos ? open : subject.find('"', open + 1);
        names.emplace_back(close == std::string_view::npos ? subject : subject.substr(open + 1, close - open - 1));
    }
    ExpectRememberedAnswersAgree(names);
}

TEST(FileNameAttributes, RememberedAnswersAreTheRulesAnswersForRandomNames)
{
    static const char* const kEnds[] = {".part01.rar", ".PART02.RAR", ".rar", ".r00", ".r17", ".vol03+04.par2",
                                        ".PAR2", ".par2", ".avi.001", ".7z.002", ".zip", ".nfo", ".sfv", ".jpg",
                                        ".mp3", ".nzb", ".ts", ".001.ts", "", ".", ".part.rar", ".party.part7.rar"};
    std::mt19937 random(77);
    auto pick = [&random](int n) { return int(random() % std::uint32_t(n)); };
    std::vector<std::string> pool;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        // Lengths around the remembered limit and far above it.
        const int length = pick(5) == 0 ? 100 + pick(60) : pick(40);
        for (int j = 0; j < length; ++j)
            name += "abcXYZ.-_ 019\xc3\xa9"[pick(15)];
        name += kEnds[pick(int(std::size(kEnds)))];
        pool.push_back(name);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i)
        names.push_back(pool[std::size_t(pick(pick(2) ? 8 : int(pool.size())))]);
    ExpectRememberedAnswersAgree(names);
    // The empty name, and a name that differs from a remembered one only
    // in its last byte or its length.
    ExpectRememberedAnswersAgree({"", "show.part01.rar", "show.part01.ra", "show.part01.rar", "show.part01.rar.",
                                  "show.part01.rar", "show.part01.raR"});
}

TEST(FileNameAttributes, VolumeNamesReadTheSameInEveryCaseAndLength)
{
    // The volume rules read the name in lower case: a name in capitals
    // answers as the same name in small letters, also when the name is
    // longer than a short name's buffer, and bytes above 0x7F stay.
    const char* const names[] = {"show.part01.rar",     "show.part7.rar",       "my.party.part02.rar",
                                 "my.party.rar",        "show.rar",             "show.r00",
                                 "show.r17",            "show.part.rar",        "show.vol03+04.par2",
                                 "show.vol000+100.par2", "show.par2",           "show.vol7.par2",
                                 "\xc3\xa9t\xc3\xa9.part03.rar", "x.vol1+1.par2.part2.rar"};
    for (std::size_t prefix : {std::size_t(0), std::size_t(200), std::size_t(254), std::size_t(255),
                               std::size_t(256), std::size_t(400)}) {
        for (const char* name : names) {
            const std::string lower = std::string(prefix, 'q') + name;
            std::string upper = lower;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            FileAttributes fromLower, fromUpper;
            GetFileAttributesByFileNameUnremembered(lower.c_str(), fromLower);
            GetFileAttributesByFileNameUnremembered(upper.c_str(), fromUpper);
            EXPECT_NE(fromLower.fileKind, 0) << lower;
            EXPECT_EQ(FileNameAttributesText(fromUpper), FileNameAttributesText(fromLower)) << upper;
        }
    }
    // A few answers pinned, short and long.
    for (std::size_t prefix : {std::size_t(0), std::size_t(300)}) {
        const std::string pad(prefix, 'q');
        FileAttributes a;
        GetFileAttributesByFileNameUnremembered((pad + "Show.PART07.Rar").c_str(), a);
        EXPECT_EQ(a.volumeNumber, 7);
        EXPECT_EQ(a.firstVolume, 0);
        GetFileAttributesByFileNameUnremembered((pad + "Show.Part01.RAR").c_str(), a);
        EXPECT_EQ(a.volumeNumber, 1);
        EXPECT_EQ(a.firstVolume, 1);
        GetFileAttributesByFileNameUnremembered((pad + "SHOW.R05").c_str(), a);
        EXPECT_EQ(a.volumeNumber, 5);
        EXPECT_EQ(a.oldStyleRARVolume, 1);
        GetFileAttributesByFileNameUnremembered((pad + "Show.VOL07+08.PAR2").c_str(), a);
        EXPECT_EQ(a.par2BlockCount, 8);
        EXPECT_EQ(a.firstVolume, 0);
        GetFileAttributesByFileNameUnremembered((pad + "Show.PAR2").c_str(), a);
        EXPECT_EQ(a.firstVolume, 1);
    }
}

TEST(FileNameAttributes, NamesThatDifferOnlyBetweenTheHashedBytesAreToldApart)
{
    // Of a name longer than 24 bytes the slot's hash reads the first, the
    // middle and the last eight bytes: names that differ only elsewhere
    // meet in one slot and must still be told apart by their bytes.
    const std::string front = "Winter.";
    const std::string middle = "Harbour.Lights.";
    std::vector<std::string> names;
    for (const char* changed : {"a", "b", "c"}) {
        for (const char* end : {".part01.rar", ".part1.rar", ".vol00+01.par2", ".par2", ".r00", ".avi.001"}) {
            // Only the byte after the first eight differs between the three.
            names.push_back(front + "X" + changed + middle + "Season.Finale.Extended" + end);
        }
    }
    std::vector<std::string> order;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < names.size(); ++i)
            order.push_back(names[(i * 7 + std::size_t(round)) % names.size()]);
    ExpectRememberedAnswersAgree(order);
    // Short names, read as one word, and names just around eight bytes.
    ExpectRememberedAnswersAgree({"a.rar", "b.rar", "a.rar", "1234.rar", "12345.rar", "1234.rar", "a.r00", "a.r01",
                                  "x.vol0+1.par2", "x.vol0+2.par2", "x.vol0+1.par2"});
}

}  // namespace
}  // namespace varn::test
