/*
 * Checks the look-ups over two constant tables, the common rows and the full list: by suffix, by
 * file name, by MIME string and by kind number. Row and NameOf translate between a row pointer and
 * a short name, so that expectations and failures speak of places such as C5 or 49. Which table
 * answers depends on the look-up: ".jpg" gives C1, while "Image/JPEG" gives row 28. The later
 * tests cover creator codes, split part numbers and the names of NZB files.
 */
#include "subjects/MimeTypes.h"
#include "subjects/PreferenceSource.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <string>

namespace varn {
namespace {

// A row named as the table names it: "C5" for a common row, "49" for row 49,
// "" for no row.
const MimeEntry* Row(const std::string& name)
{
    if (name.empty()) {
        return nullptr;
    }
    if (name[0] == 'C') {
        // Row names count from 1, so "C5" is index 4. The number is not checked against the size
        // of the table.
        return &kCommonMimeTypes[std::stoi(name.substr(1)) - 1];
    }
    return &kMimeTypes[std::stoi(name) - 1];
}

// The reverse of Row, with "" for null. A pointer outside the common table is taken to lie in
// kMimeTypes, so only rows of these two tables may be passed.
std::string NameOf(const MimeEntry* row)
{
    if (row == nullptr) {
        return "";
    }
    if (row >= kCommonMimeTypes && row < kCommonMimeTypes + kCommonMimeTypeCount) {
        return "C" + std::to_string(row - kCommonMimeTypes + 1);
    }
    return std::to_string(row - kMimeTypes + 1);
}

// The other tests name rows by position, so a row put in the middle of a table would shift their
// answers. This test pins a number of places to their contents.
TEST(MimeTypes, TableRowsKeepTheirPlaces)
{
    struct Case {
        const char* row;
        int major, kind;
        const char* suffix;
        const char* mime;
    } cases[] = {
        {"C1", 2, 17, ".jpg", "image/jpeg"},
        {"C8", 7, 44, ".bin", "application/x-macbinary40"},
        {"C10", 7, 58, ".sit", "application/x-stuffit"},
        {"1", 7, 45, ".ps", "application/postscript"},
        {"19", 1, 89, ".nzb", "text/x-nzb"},
        {"69", 4, 97, ".ts", "video/dvd"},
        {"117", 7, 98, ".nzb", "application/x-nzb"},
        {"122", 7, 51, ".ZIP", "application/zip"},
        {"125", 7, 49, ".Z", "application/x-compress"},
        {"144", 7, 64, ".rar", "application/x-rar-compressed"},
        {"161", 7, 40, "", "application/octet-stream"},
        {"200", 5, 10, ".url", "message/external-body"},
        {"212", 8, 2, "", ""},
        {"213", 8, 1, "", ""},
        {"214", 7, 41, "", "application/applefile"},
    };
    for (const Case& c : cases) {
        const MimeEntry* row = Row(c.row);
        EXPECT_EQ(row->majorType, c.major) << c.row;
        EXPECT_EQ(row->subtype, c.kind) << c.row;
        EXPECT_STREQ(row->suffix, c.suffix) << c.row;
        EXPECT_STREQ(row->mimeType, c.mime) << c.row;
    }
    // Plain indexes count from 0: 118 is the row called "119" elsewhere, the one that "report.pdf"
    // finds.
    EXPECT_EQ(kMimeTypes[118].fileType, 'PDF ');
    EXPECT_EQ(kMimeTypes[118].creator, 'CARO');
    EXPECT_EQ(kMimeTypes[143].fileType, kUnknownCode);
    EXPECT_EQ(kMimeTypes[0].creator, 'Fram');
    EXPECT_EQ(kMimeTypes[9].creator, 0u);
    for (const MimeEntry& row : kMimeTypes) {
        // Kinds start at 1, which leaves 0 free to mean no kind.
        EXPECT_TRUE(row.subtype >= 1 && row.subtype <= 126);
        EXPECT_TRUE(row.suffix[0] == '\0' || row.suffix[0] == '.');
    }
}

TEST(MimeTypes, FindBySuffix)
{
    // Case does not matter: ".ZIP" gives row 120, although row 122 holds that very spelling.
    // Certain letters followed by two digits count as parts of an archive, so ".r17" gives the
    // .rar row 144, while ".r1", ".r1x" and ".q01" give none. The leading dot may be left out, and
    // text after a space is ignored.
    const std::map<std::string, std::string> cases = {
        {".TIFF", "49"}, {".htm", "15"},   {".html", "14"},  {".part", ""},    {".part01", "162"},
        {".zip", "120"}, {".ZIP", "120"},  {".z07", "120"},  {".r17", "144"},  {".s23", "146"},
        {".x12", "154"}, {".c01", "168"},  {".p05", "162"},  {".q01", ""},     {".001", ""},
        {".nzb", "19"},  {".epub", "145"}, {".rm", "88"},    {".gz", "127"},   {".m3u", "22"},
        {".avi", "C5"},  {".bin", "C8"},   {"jpg", "C1"},    {".tsx", "69"},   {"", ""},
        {".", ""},       {".r", ""},       {".r1", ""},      {".r1x", ""},     {".Z", ""},
        {".jpg yEnc (1/2)", "C1"},
    };
    for (const auto& [key, row] : cases) {
        EXPECT_EQ(NameOf(FindBySuffix(key.c_str())), row) << key;
    }
    // The cast chooses the C string overload, as there is also one for std::string.
    EXPECT_EQ(FindBySuffix(static_cast<const char*>(nullptr)), nullptr);
    // The two overloads differ here: ".part" finds row 162 as a std::string but nothing as a C
    // string in the table above.
    EXPECT_EQ(FindBySuffix(std::string(".part")), Row("162"));
    EXPECT_EQ(FindBySuffix(std::string(".part01")), Row("162"));
    EXPECT_EQ(FindBySuffix(std::string(".htm")), Row("15"));
    EXPECT_EQ(FindBySuffix(std::string(10000, 'x')), nullptr);
    EXPECT_EQ(FindBySuffix(std::string(10000, '.').c_str()), nullptr);
}

TEST(MimeTypes, FindByFileNameAndMimeString)
{
    // The last suffix, ".001", has no row of its own, so the one before it decides. "x.001" has
    // none before it and gives null.
    EXPECT_EQ(FindByFileName("x.rar.001"), Row("144"));
    EXPECT_EQ(FindByFileName("photo.JPG"), Row("C1"));
    EXPECT_EQ(FindByFileName("x.001"), nullptr);
    EXPECT_EQ(FindByFileName(".001"), nullptr);
    EXPECT_EQ(FindByFileName("noname"), nullptr);
    EXPECT_EQ(FindByFileName(CString("report.pdf")), Row("119"));
    EXPECT_EQ(FindByFileName(std::string("song.mp3")), Row("C7"));

    EXPECT_EQ(FindByMimeString("Image/JPEG"), Row("28"));
    EXPECT_EQ(FindByMimeString("application/x-nzb"), Row("117"));
    EXPECT_EQ(FindByMimeString("text/plain"), Row("10"));
    EXPECT_EQ(FindByMimeString(""), nullptr);
    // An over-long type finds nothing. It is not cut down to the "text/plain" it begins with.
    EXPECT_EQ(FindByMimeString("text/plain-and-much-more-than-sixty-three-characters-of-type-text"), nullptr);

    EXPECT_EQ(FindByMimeSubType(40), Row("161"));
    EXPECT_EQ(FindByMimeSubType(0), nullptr);
    // The indexed look-up answers the first row of each kind, as a walk does.
    for (const MimeEntry& row : kMimeTypes) {
        // A plain search from the start gives the expected row. Pointers are compared, so a later
        // row of the same kind would fail.
        const MimeEntry* first = std::find_if(std::begin(kMimeTypes), std::end(kMimeTypes),
                                              [&row](const MimeEntry& other) { return other.subtype == row.subtype; });
        EXPECT_EQ(FindByMimeSubType(row.subtype), first) << row.subtype;
    }
    EXPECT_EQ(FindByMimeSubType(-1), nullptr);
    EXPECT_EQ(FindByMimeSubType(32767), nullptr);
    EXPECT_EQ(GetMIMEContentType(33), kMimeMajorVideo);
    // An unknown kind gives 0 as its major type and, below, kUnknownCode as its file type.
    EXPECT_EQ(GetMIMEContentType(500), 0);
    EXPECT_EQ(GetMIMEFileType(17), 'JPEG');
    EXPECT_EQ(GetMIMEFileType(500), kUnknownCode);
    EXPECT_TRUE(IsKnownImageType(17));
    EXPECT_TRUE(IsKnownAudioType(36));
    EXPECT_TRUE(IsKnownVideoType(33));
    EXPECT_FALSE(IsKnownVideoType(0));
    EXPECT_TRUE(IsHTMLImageType(21));
    EXPECT_FALSE(IsHTMLImageType(20));
}

// Stands in for the user's preferences and knows one setting, the archive creator. For anything
// else it returns false, which leaves the default in force.
class CreatorPreferences : public PreferenceSource {
public:
    bool GetOldValue(std::int32_t number, OSType type, void* value) override
    {
        // The type check also guards the cast below, since the value is written as 32 bits.
        if (type != 'magn' || number != kPrefArchiveCreator) {
            return false;
        }
        *static_cast<std::uint32_t*>(value) = 'unar';
        return true;
    }
};

TEST(MimeTypes, FileCreatorsComeFromTheHelperPreferences)
{
    struct Case {
        MimeSubtypeCode kind;
        // Kinds without a creator of their own, and 0, give kUnknownCode.
        OSType creator;
    } defaults[] = {
        {11, 'ttxt'}, {17, 'prvw'}, {36, 'hook'}, {30, 'TVOD'}, {51, 'SITx'}, {13, 'sfri'},
        {45, 'Fram'}, {40, kUnknownCode}, {8, kUnknownCode}, {2, kUnknownCode}, {0, kUnknownCode},
    };
    for (const Case& c : defaults) {
        EXPECT_EQ(GetFileCreator(c.kind), c.creator) << c.kind;
    }
    CreatorPreferences preferences;
    // The preference turns 'SITx' into 'unar' for kind 51. Kind 11 keeps 'ttxt', because the
    // source declines other numbers.
    EXPECT_EQ(GetFileCreator(51, &preferences), 'unar');
    EXPECT_EQ(GetFileCreator(11, &preferences), 'ttxt');
}

TEST(MimeTypes, KindsAndSplitPartsFromFileNames)
{
    // In "movie.avi.001" the digits give part 1 and ".avi" gives kind 32. Four digits still count
    // as a part number, five do not. The number may also stand before the suffix, as in
    // "clip.001.ts". "x.000" is part 0 of a split file, so the split flag and not the number tells
    // whether there are parts. "x.r17" has a kind but is not counted as split.
    struct Case {
        const char* name;
        MimeSubtypeCode kind;
        int split;
        int number;
    } cases[] = {
        {"movie.avi.001", 32, 1, 1},   {"x.7z.003", 96, 1, 3},       {"x.001", 0, 1, 1},
        {"x.000", 0, 1, 0},            {"clip.001.ts", 97, 1, 1},    {"clip.eng.ts", 97, 0, 0},
        {"x.abc.jpg", 17, 0, 0},       {"noext", 0, 0, 0},           {"a.b.1234", 0, 1, 1234},
        {"a.b.12345", 0, 0, 0},        {"movie.avi.002 ", 32, 1, 2}, {"x.r17", 64, 0, 0},
        {"big.iso.010 .x", 91, 1, 10}, {"x.0000 y.q", 0, 1, 0},      {"....", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Both start at 9, a value no row expects, so the zeros show that the outputs are written
        // even when nothing is found.
        std::uint8_t split = 9;
        std::uint16_t number = 9;
        EXPECT_EQ(GetMimeTypeFromFileName(c.name, &split, &number), c.kind) << c.name;
        EXPECT_EQ(split, c.split) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
    // A suffix without a row is passed over, and ".bin" before it gives the kind.
    EXPECT_EQ(GetFileTypeFromName("name.bin.unknown"), 44);
    EXPECT_EQ(GetFileTypeFromName("name"), 0);
    EXPECT_EQ(GetFileTypeFromName(nullptr), 0);
    // The name and both outputs may be null.
    EXPECT_EQ(GetMimeTypeFromFileName(nullptr, nullptr, nullptr), 0);

    EXPECT_TRUE(IsLikelyPartOfCollection("a.jpg"));
    // A part number is enough here, even where the name gives no kind.
    EXPECT_TRUE(IsLikelyPartOfCollection("x.001"));
    EXPECT_TRUE(IsLikelyPartOfCollection("list.NZB"));
    EXPECT_FALSE(IsLikelyPartOfCollection("a.txt"));
    EXPECT_FALSE(IsLikelyPartOfCollection(nullptr));
}

TEST(MimeTypes, NZBFileNames)
{
    // The last suffix has to be the NZB one, so "x.nzb.gz" fails, while "a.nzb2" still passes.
    // Something must stand before it: ".nzb" alone fails, but "..nzb" passes, as the first dot
    // counts as a name.
    const std::map<std::string, bool> cases = {
        {".nzb", false},   {"a.nzb", true},         {"ab.NZB", true},  {"x.nzb.gz", false},
        {"a.nzb2", true},  {"abcde", false},        {"abcd.", false},  {"abc.n", false},
        {"..nzb", true},   {"Фильм.nzb", true},     {"ж.nzb", true},   {"日本.txt", false},
    };
    for (const auto& [name, expected] : cases) {
        // The explicit string_view picks the UTF-8 overload. The calls below use the one for
        // UTF-16 file names.
        EXPECT_EQ(AppearsToBeAnNZBFile(std::string_view(name)), expected) << name;
    }
    auto utf16 = [](const std::u16string& s) {
        HFSUniStr255 name{};
        // The length counts 16-bit units, and no terminator is needed. The array holds 255 units
        // and the copy does not check, so names given here must be no longer.
        name.length = std::uint16_t(s.size());
        std::copy(s.begin(), s.end(), name.unicode);
        return name;
    };
    EXPECT_TRUE(AppearsToBeAnNZBFile(utf16(u"Фильм.NZB")));
    EXPECT_FALSE(AppearsToBeAnNZBFile(utf16(u".nzb")));
    EXPECT_FALSE(AppearsToBeAnNZBFile(utf16(u"a.nzb.gz")));
    // The last suffix is a single letter outside ASCII, which must not be taken for the NZB one.
    EXPECT_FALSE(AppearsToBeAnNZBFile(utf16(u"abc.ж")));
}

}  // namespace
}  // namespace varn
