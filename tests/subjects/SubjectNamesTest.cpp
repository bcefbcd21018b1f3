/*
 * Checks how a file name, its type code and a series title are drawn from subjects and file names,
 * and how numbers in a series are judged. Most cases are table rows that run independently, so one
 * wrong row does not hide the next. The later tests call the number helpers directly: dates,
 * numeric identifiers, volume-like numbers, and the canonical form that replaces running numbers
 * with an asterisk.
 */
#include "subjects/SubjectNames.h"
#include "subjects/UMessageUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varn {
namespace {

struct FileInfo {
    MimeSubtypeCode kind;
    std::string name;
    std::string series;
};

FileInfo Extract(const char* subject)
{
    char name[kSubjectNameBufferSize];
    char series[kSubjectNameBufferSize];
    // The X fill exposes a result the call never wrote, which matters for rows expecting an empty
    // string. The call must also terminate both buffers, since the return converts them to
    // strings.
    std::memset(name, 'X', sizeof name);
    std::memset(series, 'X', sizeof series);
    MimeSubtypeCode kind = ExtractFileInfoFromSubject(subject, name, series);
    return {kind, name, series};
}

TEST(SubjectNames, NamesAndSeriesFromSubjects)
{
    // A name may contain spaces when " - " sets it off, as in "Song Title.mp3"; otherwise it is
    // the last word, as in "ghi.nfo". Counters such as (12/40) drop out of the series, but (2009)
    // and 2009-10-11 stay. Text after the name can supply the series too: "yEnc (1/2)" is kept
    // there, while "yEnc (1/1)" is not.
    struct Case {
        const char* subject;
        MimeSubtypeCode kind;
        const char* name;
        const char* series;
    } cases[] = {
        {"[12/34] - \"My.File.Name.part01.rar\" yEnc (1/50)", 64, "My.File.Name.part01.rar", ""},
        {"Pictures (12/40) - beach.jpg yEnc (1/2)", 17, "beach.jpg", "Pictures"},
        {"Album (01/12) track.mp3", 36, "track.mp3", "Album"},
        {"01 - Intro.mp3", 36, "Intro.mp3", ""},
        {"abc def ghi.nfo", 71, "ghi.nfo", "abc def"},
        {"test.jpg", 17, "test.jpg", ""},
        {"file.jpg (1/3) My Series", 17, "file.jpg", "My Series"},
        {"x (2009) y.jpg", 17, "y.jpg", "x (2009)"},
        {"Holiday 2009-10-11 pics.zip", 51, "pics.zip", "Holiday 2009-10-11"},
        {"Show - File 3 of 12 - clip.avi", 32, "clip.avi", "Show"},
        {"Some Band - Album - 03 - Song Title.mp3", 36, "Song Title.mp3", "Some Band - Album - 03"},
        {"\"x.jpg\" yEnc (1/1)", 17, "x.jpg", ""},
        {"yEnc (1/1) a.jpg", 17, "a.jpg", ""},
        {"a.jpg yEnc (1/1)", 17, "a.jpg", ""},
        {"a.jpg yEnc4 (1/1)", 17, "a.jpg", ""},
        {"a.jpg yEnc (1/2)", 17, "a.jpg", "yEnc (1/2)"},
        {"a.jpg 12-34.5", 17, "a.jpg", ""},
        {"a.jpg 123-456-78", 17, "a.jpg", "123-456-78"},
        {"no suffix here", 0, "here", "no suffix"},
        {"", 0, "", ""},
        {"- name.jpg", 17, "name.jpg", "- name"},
    };
    for (const Case& c : cases) {
        FileInfo info = Extract(c.subject);
        EXPECT_EQ(info.kind, c.kind) << c.subject;
        EXPECT_EQ(info.name, c.name) << c.subject;
        EXPECT_EQ(info.series, c.series) << c.subject;
    }
}

TEST(SubjectNames, SuffixesAndNameFromStart)
{
    std::uint16_t offset = 99;
    // The last known suffix wins over .nfo, and the offset is that of its dot: 13.
    EXPECT_EQ(GetSuffixFromSubject("a.b - c.nfo x.jpg", &offset), FindBySuffix(".jpg"));
    EXPECT_EQ(offset, 13);
    // The unknown .q is passed over in favour of the known suffix before it.
    EXPECT_EQ(GetSuffixFromSubject("a.jpg.q", &offset), FindBySuffix(".jpg"));
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(GetSuffixFromSubject("a.q.w", &offset), nullptr);
    // With no known suffix the offset still points at the last dot, so the null result is what
    // signals failure.
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(GetSuffixFromSubject("nodot", &offset), nullptr);
    EXPECT_EQ(offset, 0);

    char name[kSubjectNameBufferSize];
    // With 1 the name runs from the start of the subject; with 0 it starts after the " - ".
    EXPECT_EQ(ExtractFilenameFromSubject("Holiday - beach.jpg yEnc", name, 1), 17);
    EXPECT_STREQ(name, "Holiday - beach.jpg");
    EXPECT_EQ(ExtractFilenameFromSubject("Holiday - beach.jpg yEnc", name, 0), 17);
    EXPECT_STREQ(name, "beach.jpg");

    std::string longName = std::string(250, 'a') + ".jpg" + std::string(10, 'b');
    // The type is still reported although the name comes back empty, so a nonzero code does not
    // guarantee a name.
    EXPECT_EQ(ExtractFilenameFromSubject(longName.c_str(), name, 0), 17);
    EXPECT_STREQ(name, "");

    char series[kSubjectNameBufferSize];
    EXPECT_EQ(ExtractSeriesFromFilename("Band - Album - Song.mp3", series), 36);
    EXPECT_STREQ(series, "Band - Album");
    EXPECT_EQ(ExtractSeriesFromFilename("noknown.xyz", series), 0);
    // Failure clears the series left in the buffer by the call before.
    EXPECT_STREQ(series, "");

    EXPECT_EQ(GetFileNameFromSubject("Files here: pic.jpg (1/2)", name), 17);
    EXPECT_STREQ(name, "Files here: pic.jpg");
    EXPECT_EQ(GetFileNameFromSubject("no dot at all", name), 0);
    // Without a dot the whole subject is returned as the name, with type 0.
    EXPECT_STREQ(name, "no dot at all");
    std::string longSubject = std::string(300, 'b') + ".jpg rest";
    GetFileNameFromSubject(longSubject.c_str(), name);
    // The stem is cut from 300 to 250 letters so that the suffix survives, 254 characters in all.
    EXPECT_EQ(std::string(name), std::string(250, 'b') + ".jpg");
}

TEST(SubjectNames, SeriesFromFileNames)
{
    // Part, volume and sample markers are stripped, and so is the counter 0001, but the year 2009
    // stays. The type matters as well: the same stem is cut before "01 Title" for type 36 and kept
    // whole for type 32.
    struct Case {
        const char* name;
        MimeSubtypeCode kind;
        const char* series;
    } cases[] = {
        {"name.part01.rar", 64, "name"},
        {"name.vol03+04.par2", 68, "name"},
        {"song.sample.mp3", 36, "song"},
        {"clip.0001.ts", 97, "clip"},
        {"movie.2009.mkv", 94, "movie.2009"},
        {"Artist - Album 01 Title.mp3", 36, "Artist - Album"},
        {"Artist - Album 01 Title.avi", 32, "Artist - Album 01 Title"},
        {"noext", 0, ""},
    };
    for (const Case& c : cases) {
        char series[kSubjectNameBufferSize];
        GetSeriesFromFileName(c.name, series, c.kind);
        EXPECT_STREQ(series, c.series) << c.name;
    }
}

TEST(SubjectNames, NumberTests)
{
    // A year may stand alone, but eight digits without separators are refused, as are a one-digit
    // first group and a fourth group. Text after the date is allowed.
    struct DateCase {
        const char* text;
        bool date;
    } dates[] = {
        {"2009-10-11", true}, {"1999", true},  {"12-05-2010", true}, {"20091011", false},
        {"1234-5", false},    {"12", false},   {"1-05-2010", false}, {"12-05-10-2010", false},
        {"12.05.2010 x", true}, {"ab12", false},
    };
    for (const DateCase& c : dates) {
        std::int16_t length = -1;
        EXPECT_EQ(UMessageUtils::LooksLikeADate(c.text, &length), c.date) << c.text;
    }
    std::int16_t length = 0;
    ASSERT_TRUE(UMessageUtils::LooksLikeADate("12-05-2010 x", &length));
    // The date is ten characters long; 9 is the offset of its last character, not a count.
    EXPECT_EQ(length, 9);

    EXPECT_TRUE(UMessageUtils::HasProbableDate("Show 2009 x", 11));
    // A year that ends the text is not accepted; the first case has a blank and a letter after it.
    EXPECT_FALSE(UMessageUtils::HasProbableDate("Show 2009", 9));
    EXPECT_FALSE(UMessageUtils::HasProbableDate("Show 20091", 10));

    std::int16_t offset = 0;
    EXPECT_TRUE(UMessageUtils::SeriesHasNumericIdentifier("A - 01 - B - 002 - C", &offset));
    // Both 01 and 002 qualify and the last is reported, 13 being the offset of its first digit.
    // Four digits, as below, are too many.
    EXPECT_EQ(offset, 13);
    EXPECT_FALSE(UMessageUtils::SeriesHasNumericIdentifier("A - 1234 - B", &offset));

    // offset is where the number itself starts, not the word before it: in "Show Vol 2" the 2 is
    // at 9.
    struct KeeperCase {
        const char* text;
        bool keeper;
        int offset;
    } keepers[] = {
        {"Show Vol 2", true, 9},     {"Show Vol.3", true, 9},      {"Great Volume 4", true, 13},
        {"Series Part 7", true, 12}, {"Holiday Pics 2", true, 13}, {"Album CD 1", true, 9},
        {"Album CD 123", false, 0},  {"Trip Day 3)", true, 9},     {"Album Disc 2", true, 11},
        {"Show 01 of 12", false, 0}, {"Show 2009 x", true, 5},     {"", false, 0},
    };
    for (const KeeperCase& c : keepers) {
        // Starting at -1 proves that the call writes 0 when it finds nothing.
        std::int16_t at = -1;
        EXPECT_EQ(UMessageUtils::SeriesHasNumericKeeper(c.text, &at), c.keeper) << c.text;
        EXPECT_EQ(at, c.offset) << c.text;
    }

    // Running numbers become an asterisk so that titles differing just in them compare equal.
    // Volume numbers, dates, years and digits inside a word like S01E02 are kept, and a text of
    // numbers alone, "12 - 34", is left as it is.
    struct CanonCase {
        const char* text;
        const char* canonical;
    } canon[] = {
        {"Show 01 of 12", "Show * of *"}, {"Show Vol 2", "Show Vol 2"}, {"S01E02", "S01E02"},
        {"Trip 2009 at 12", "Trip 2009 at *"}, {"12 - 34", "12 - 34"},
        {"Episode 12-05-2010 7", "Episode 12-05-2010 *"},
    };
    for (const CanonCase& c : canon) {
        char out[kSubjectNameBufferSize];
        UMessageUtils::CanonizeSeries(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.canonical) << c.text;
    }
    char small[5];
    UMessageUtils::CanonizeSeries("Show 01 of 12", small, sizeof small);
    // Five bytes leave room for four characters of "Show * of *" and the terminator.
    EXPECT_STREQ(small, "Show");

    EXPECT_TRUE(IsNumberOrPunctuationOnly("(01/12) - [3]"));
    // Empty text does not count as numbers only, although it contains no letter.
    EXPECT_FALSE(IsNumberOrPunctuationOnly(""));
    EXPECT_FALSE(IsNumberOrPunctuationOnly("1a"));
}

}  // namespace
}  // namespace varn
