// Private drag types carry index sets only between drags of this process,
// range-checked; the pasteboard helpers read file URLs and NZB files.
#include "ui/kit/DragTypes.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <memory>

namespace varn::ui::kit {
namespace {

// Writes index sets and URLs into QMimeData and reads them back through the drag and pasteboard
// helpers. An index set travels as a 16-byte token of this process followed by a first row and a
// count for each range; the reader takes the number of rows and refuses the whole set if anything
// is wrong. A refusal is nullopt, which differs from a set that is validly empty. The URL tests
// fill the data in several formats and compare the URLs read with the two yes-or-no checks. They
// share a name test for NZB files that is installed for the whole process and so has to be removed
// again.
TEST(DragTypesTest, RowsRoundTripUnderTheirOwnTypeOnly)
{
    IndexSet rows;
    rows.addRange(2, 3);
    // Row 9 is the highest that a row count of 10 admits, so the limit itself is tested too.
    rows.add(9);
    std::unique_ptr<QMimeData> data(DragTypes::newMimeData("ArticleRows", rows));
    EXPECT_EQ(DragTypes::mimeType("ArticleRows"), "application/x-varnholt.ArticleRows");
    EXPECT_TRUE(data->hasFormat("application/x-varnholt.ArticleRows"));
    EXPECT_TRUE(DragTypes::hasIndexSet(*data, "ArticleRows"));
    EXPECT_FALSE(DragTypes::hasIndexSet(*data, "FileRows"));
    EXPECT_EQ(DragTypes::readIndexSet(*data, "ArticleRows", 10), rows);
    EXPECT_EQ(DragTypes::readIndexSet(*data, "FileRows", 10), std::nullopt);

    IndexSet empty;
    DragTypes::writeIndexSet(*data, "Empty", empty);
    // An empty set is accepted even for a table with no rows.
    EXPECT_EQ(DragTypes::readIndexSet(*data, "Empty", 0), empty);
}

TEST(DragTypesTest, RefusesForeignMalformedAndOutOfRangeData)
{
    IndexSet rows;
    rows.addRange(0, 5);
    std::unique_ptr<QMimeData> ours(DragTypes::newMimeData("Rows", rows));
    // Starts from bytes this process wrote itself, so the token is right and each case below
    // spoils one thing only.
    const QByteArray good = ours->data("application/x-varnholt.Rows");

    // Keeps the token and replaces the ranges, so that the refusal has to come from the range
    // check.
    auto tokenThen = [&](const QByteArray& tail) { return good.left(16) + tail; };
    // Writes the lowest byte first: 0x7ffffff0 becomes f0 ff ff 7f.
    auto word = [](quint32 v) {
        QByteArray b;
        for (int s = 0; s < 32; s += 8)
            b.append(char((v >> s) & 0xff));
        return b;
    };
    QByteArray foreign = good;
    foreign[3] = char(foreign[3] ^ 0x55);   // another process's token

    struct Case {
        const char* what;
        QByteArray bytes;
        int rowCount;
    };
    // "Past the row count" uses the good bytes and only lowers the limit to 4. 0xffffffff reads as
    // -1 when signed. In the last case first plus count is 0xffffffe0, which as a signed 32-bit
    // sum would be -32 and would slip under the limit.
    const Case cases[] = {
        {"foreign token", foreign, 10},
        {"too short for a token", good.left(10), 10},
        {"cut range", good.left(good.size() - 3), 10},
        {"past the row count", good, 4},
        {"negative first", tokenThen(word(0xffffffffu) + word(1)), 10},
        {"zero count", tokenThen(word(1) + word(0)), 10},
        {"overflowing range", tokenThen(word(0x7ffffff0u) + word(0x7ffffff0u)), 0x7fffffff},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setData("application/x-varnholt.Rows", c.bytes);
        EXPECT_EQ(DragTypes::readIndexSet(data, "Rows", c.rowCount), std::nullopt) << c.what;
    }
    EXPECT_FALSE(DragTypes::hasIndexSet(QMimeData(), "Rows"));
}

// The length check comes first because the subtraction would wrap for shorter names. It also
// refuses a name that is nothing but ".nzb". The comparison is case-sensitive.
bool NameEndsWithNZB(std::string_view name)
{
    return name.size() > 4 && name.substr(name.size() - 4) == ".nzb";
}

TEST(DragTypesTest, PasteboardHelpersReadFileURLsAndNZBFiles)
{
    const std::filesystem::path folder = varn::test::TestRoot() / "pasteboard";
    std::filesystem::create_directories(folder);
    const std::filesystem::path nzb = folder / "set.nzb", text = folder / "notes.txt";
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before they are used.
    std::ofstream(nzb) << "<nzb/>";
    std::ofstream(text) << "x";
    // Stays in force for the whole process until the last line of this test resets it.
    SetNZBFileNameTest(NameEndsWithNZB);

    auto fileURL = [](const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); };
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        bool canRead;
        std::vector<std::string> urls;
        bool nzb;
    };
    const std::string home = QDir::homePath().toStdString();
    // canRead needs just one file URL, while the URLs read back include the others as well, even
    // for a file that does not exist. The NZB check asks for more than a fitting name: the https
    // URL ends in .nzb and is still refused.
    const std::vector<Case> cases = {
        {"file URLs as text/uri-list",
         [&](QMimeData& d) { d.setUrls({fileURL(text), fileURL(nzb)}); },
         true,
         {URL::FileURLWithPath(text).String(), URL::FileURLWithPath(nzb).String()},
         true},
        {"one URL-type URL",
         [&](QMimeData& d) {
             // The text after the newline is a title and must not end up in the URL.
             d.setData(kURLPasteboardType, (URL::FileURLWithPath(nzb).String() + "\nA title").c_str());
         },
         true,
         {URL::FileURLWithPath(nzb).String()},
         true},
        {"a URL-type URL in UTF-16",
         [&](QMimeData& d) {
             // UTF-16 takes two bytes a unit, hence size times 2. The bytes are in the machine's
             // own order with no mark in front, so the reader has to recognise the encoding by
             // itself.
             const QString s = QString::fromStdString(URL::FileURLWithPath(text).String());
             d.setData(kURLPasteboardType,
                       QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2));
         },
         true,
         {URL::FileURLWithPath(text).String()},
         false},
        {"a file-name list with ~",
         [&](QMimeData& d) { d.setData(kFilenamesPasteboardType, ("~/a.nzb\n" + text.string() + "\n").c_str()); },
         true,
         {URL::FileURLWithPath(home + "/a.nzb").String(), URL::FileURLWithPath(text).String()},
         false},
        {"a non-file URL",
         [&](QMimeData& d) { d.setUrls({QUrl("https://example.invalid/x.nzb")}); },
         false,
         {"https://example.invalid/x.nzb"},
         false},
        {"one NZB among several",
         [&](QMimeData& d) { d.setUrls({QUrl("news://h/g"), fileURL(text), fileURL(nzb), fileURL(folder / "gone.nzb")}); },
         true,
         {"news://h/g", URL::FileURLWithPath(text).String(), URL::FileURLWithPath(nzb).String(),
          URL::FileURLWithPath(folder / "gone.nzb").String()},
         true},
        {"plain text only", [](QMimeData& d) { d.setText("/tmp/a.nzb"); }, false, {}, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(canReadURLFromPasteboard(data), c.canRead) << c.what;
        std::vector<std::string> read;
        // Order is part of the comparison: the URLs have to come back as they were put in.
        for (const URL& url : readURLsFromPasteboard(data))
            read.push_back(url.String());
        EXPECT_EQ(read, c.urls) << c.what;
        EXPECT_EQ(canReadNZBFromPasteboard(data), c.nzb) << c.what;
    }
    SetNZBFileNameTest(nullptr);
}

}  // namespace
}  // namespace varn::ui::kit
