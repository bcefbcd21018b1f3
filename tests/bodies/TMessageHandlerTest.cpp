/*
 * Feeds TMessageHandler news articles and mails built in memory and checks what comes out: the
 * files in the download folder, the text kept in the article, the logged errors and the content
 * state. Small encoders and MIME builders make the input strings, and the feeding helpers pass
 * these to ParseChunk in one or more pieces and then call Finish. HandlerFixture holds the
 * article, the folders and the error log that the checks read afterwards. The tests on part files
 * take another path: they write the parts to disk and let the article header's AssembleParts run
 * the decoder.
 */
#include "bodies/BodyParserTestSupport.h"

#include "bodies/TMessageHandler.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderServices.h"
#include "network/DownloadTrackerServices.h"
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace varn::test {
namespace {

namespace fs = std::filesystem;

// The whole text arrives as one chunk, so no line is ever cut. Finish has to follow the last
// chunk, and the tests look at the results after it.
void Feed(TMessageHandler& handler, const std::string& text)
{
    handler.ParseChunk(text.data(), text.size());
    handler.Finish();
}

// Feeds text in pieces of size bytes cut anywhere, the first one first
// bytes long when given, then finishes.
void FeedCut(TMessageHandler& handler, const std::string& text, std::size_t size, std::size_t first = 0)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // The first length counts only at offset 0 and when it is not zero. With 200 bytes, size
        // 70 and first 30, the pieces are 30, 70, 70 and 30; the minimum with what is left
        // shortens the last one. Size must be above zero, or the loop would never move on.
        const std::size_t n = std::min(text.size() - at, at == 0 && first > 0 ? first : size);
        handler.ParseChunk(text.data() + at, n);
        at += n;
    }
    handler.Finish();
}

// Takes three bytes at a time and turns their 24 bits into four characters. "first" has five
// bytes: "fir" gives "Zmly" and "st" gives "c3Q=". The result closes with a line end, which lets a
// boundary line or more text be appended directly.
std::string Base64(const std::string& data)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int column = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(data[i]);
        // Bytes past the end count as zero, so the last real character gets zero low bits; the
        // places with no data at all become '=' below.
        const unsigned b1 = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        const unsigned b2 = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += i + 1 < data.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out += i + 2 < data.size() ? kAlphabet[b2 & 63] : '=';
        // Nineteen groups of four fill a line of 76 characters, which is 57 bytes of data.
        if ((column += 4) >= 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // Data that is an exact multiple of 57 bytes has just had its line end, so this one adds an
    // empty line. Empty data gives a lone line end.
    return out + "\r\n";
}

// Writes the begin line, one line for every 45 bytes or less, a zero-length line and "end". The
// name is put in unchanged, so an empty one leaves "begin 644 " with its trailing space.
std::string UUEncode(const std::string& name, const std::string& data)
{
    // Six bits map to the characters from code 33 to 95, and zero becomes a backquote instead of a
    // space, so no encoded line holds or ends in a space.
    auto enc = [](unsigned v) { return char(v ? (v & 63) + 32 : '`'); };
    std::string out = "begin 644 " + name + "\r\n";
    for (std::size_t i = 0; i < data.size(); i += 45) {
        const std::size_t n = std::min<std::size_t>(45, data.size() - i);
        // The line starts with its count of real bytes: 45 becomes 'M' (77), and the five bytes of
        // "data\n" become '%' (37).
        out += enc(unsigned(n));
        for (std::size_t j = 0; j < n; j += 3) {
            // A short last group is filled with zeros and still written as four characters. The
            // count at the start of the line tells a decoder how many bytes to keep.
            unsigned char b[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3 && j + k < n; ++k)
                b[k] = static_cast<unsigned char>(data[i + j + k]);
            out += enc(b[0] >> 2);
            out += enc(((b[0] & 3) << 4) | (b[1] >> 4));
            out += enc(((b[1] & 15) << 2) | (b[2] >> 6));
            out += enc(b[2] & 63);
        }
        out += "\r\n";
    }
    return out + "`\r\nend\r\n";
}

// The body goes in as it is, so the caller must already have encoded it to match the encoding
// named here. An empty name leaves out the name parameter.
std::string MimePart(const std::string& type, const std::string& name, const std::string& body,
                     const std::string& encoding = "base64")
{
    return "Content-Type: " + type + (name.empty() ? "" : "; name=\"" + name + "\"") +
           "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body;
}

// Boundary lines must start at a line start, so every part has to end with a line end of its own.
// The closing line with "--" at both ends comes after the last part, also when there are no parts.
std::string Multipart(const std::string& headers, const std::string& boundary, const std::vector<std::string>& parts,
                      const std::string& subtype = "mixed")
{
    std::string top = headers;
    // Headers that already end with an empty line lose that empty line; otherwise the MIME fields
    // would land in the body. MailHeaders ends with a single line end and passes through
    // unchanged.
    if (top.size() >= 4 && top.compare(top.size() - 4, 4, "\r\n\r\n") == 0)
        top.resize(top.size() - 2);  // the block goes on with the MIME fields
    std::string text = top + "MIME-Version: 1.0\r\nContent-Type: multipart/" + subtype + "; boundary=\"" +
                       boundary + "\"\r\n\r\nThis is a multi-part message.\r\n";
    for (const std::string& part : parts)
        text += "--" + boundary + "\r\n" + part;
    return text + "--" + boundary + "--\r\n";
}

// Has no empty line at its end, so the block is still open for the fields that Multipart adds.
std::string MailHeaders(const std::string& from = "Friend <friend@example.com>")
{
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: files\r\nMessage-ID: <mail@example.com>\r\n";
}

// ---- yEnc -------------------------------------------------------------------------------

TEST(BodyParser, SingleYEncArticleWritesItsFileAndKeepsTheText)
{
    HandlerFixture h;
    const std::string data = BinaryData(70000);
    const std::string headers = NewsHeaders("\"file.bin\" yEnc (1/1)");
    const std::string article = headers + "A few words first.\r\n" + YEncSingle("file.bin", data) + "Bye\r\n";
    TMessageHandler handler(&h.article, false);
    Feed(handler, article);
    EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(h.Read("file.bin"), data);
    ASSERT_EQ(h.article.files.size(), 1u);
    EXPECT_EQ(h.article.files[0], h.downloads / "file.bin");
    EXPECT_EQ(handler.ContentState(), kContentDecodedFile);
    // Position 0 means that the stored text starts with the headers and goes straight on to the
    // words before the encoded data.
    EXPECT_EQ(h.article.text.find(headers + "A few words first.\r\n"), 0u) << h.article.text;
    EXPECT_NE(h.article.text.find("Bye"), std::string::npos);
    EXPECT_EQ(h.article.text.find("=ybegin"), std::string::npos) << "encoded data is not kept as text";
    EXPECT_TRUE(h.errors.entries.empty());
    EXPECT_EQ(h.article.blocks, 1);
}

// Checks the scheduling priority of the thread that parses. On the thread marked as main it must
// stay the same, while another thread becomes nicer by 5, once, however many handlers run on it.
TEST(BodyParser, DecodingWorkersStepBackButTheMainThreadDoesNot)
{
    HandlerFixture h;
    platform::MainThreadQueue::SetMainThread();
    const std::string text = NewsHeaders("plain") + "Just text.\r\n";
    // On Linux the nice value belongs to a single thread, so passing the thread id reads this
    // thread alone and not the whole process.
    auto niceOfThisThread = []() { return ::getpriority(PRIO_PROCESS, id_t(::gettid())); };
    const int mainBefore = niceOfThisThread();
    {
        TMessageHandler handler(&h.article, false);
        Feed(handler, text);
    }
    EXPECT_EQ(niceOfThisThread(), mainBefore);
    int before = 0;
    int after = 0;
    int again = 0;
    std::thread worker([&]() {
        before = niceOfThisThread();
        TMessageHandler first(&h.article, false);
        Feed(first, text);
        after = niceOfThisThread();
        // A second handler on the same thread shows whether the step is repeated: starting from 0
        // the values should be 0, 5 and 5, not 0, 5 and 10.
        TMessageHandler second(&h.article, false);
        Feed(second, text);
        again = niceOfThisThread();
    });
    // The worker writes to locals of this function, so they may be read only after the join.
    worker.join();
    // 19 is the highest nice value on Linux, so a thread that starts at 17 ends at 19 and not at
    // 22.
    EXPECT_EQ(after, std::min(before + 5, 19));
    EXPECT_EQ(again, after) << "lowered once per thread";
}

TEST(BodyParser, ContentStateFollowsTheKindOfTheDecodedFile)
{
    // A null name stands for a post without a file, whose state must stay that of a plain body.
    // The other rows differ in the extension alone, as the decoded bytes are made the same way.
    const struct {
        const char* name;
        HeaderContentState content;
    } cases[] = {
        {"movie.avi", kContentDecodedVideo},
        {"song.mp3", kContentDecodedAudio},
        {"picture.jpg", kContentDecodedImage},
        {"archive.zip", kContentDecodedFile},
        {nullptr, kContentBody},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps the files and the state of one case out of the next.
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        const std::string body = c.name ? YEncSingle(c.name, BinaryData(500)) : std::string("Just text.\r\n");
        Feed(handler, NewsHeaders("post") + body);
        EXPECT_EQ(handler.ContentState(), c.content) << (c.name ? c.name : "text");
    }
}

TEST(BodyParser, YEncErrorsAreLoggedOncePerKindAndTheFileIsKept)
{
    HandlerFixture h;
    const std::string a = BinaryData(1000, 1), b = BinaryData(2000, 2);
    TMessageHandler handler(&h.article, false);
    // The extra argument to YEncSingle makes both files fail their check. The data itself is
    // intact, so both must still be written in full.
    Feed(handler, NewsHeaders("two files") + YEncSingle("a.bin", a, "12345678") + YEncSingle("b.bin", b, "87654321"));
    EXPECT_EQ(FilesUnder(h.downloads), (std::vector<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(h.Read("a.bin"), a);
    EXPECT_EQ(h.Read("b.bin"), b);
    // Two files fail in the same way but one entry is logged, and its message names the first of
    // them.
    ASSERT_EQ(h.errors.entries.size(), 1u);
    EXPECT_EQ(h.errors.entries[0].code, OSErr('yEnC'));
    EXPECT_EQ(h.errors.entries[0].area, kErrorAreaNews);
    EXPECT_EQ(h.errors.entries[0].message, "yEnc decoding error for file: a.bin");
    EXPECT_EQ(h.errors.entries[0].setID, h.f.set.id);
}

TEST(BodyParser, ChunkSizesGiveTheSameFilesAndText)
{
    // The data is larger than two of the biggest chunks used below (2 x 589824 is 1179648), so
    // even that size has to carry the file over several ParseChunk calls.
    const std::string data = BinaryData(1500000);
    const std::string article = NewsHeaders("\"big.bin\" yEnc") + "Intro\r\n" + YEncSingle("big.bin", data) +
                                "Between\r\n" + UUEncode("small.txt", "uuencoded text\n") + "Outro\r\n";
    std::string firstText;
    for (std::size_t size : {32768u, 65536u, 589824u}) {
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        FeedInChunks(handler, article, size);
        EXPECT_EQ(FilesUnder(h.downloads), (std::vector<std::string>{"big.bin", "small.txt"})) << size;
        EXPECT_EQ(h.Read("big.bin"), data) << size;
        EXPECT_EQ(h.Read("small.txt"), "uuencoded text\n") << size;
        // The text from the first chunk size becomes the reference, and the later sizes are
        // compared with it.
        if (firstText.empty())
            firstText = h.article.text;
        EXPECT_EQ(h.article.text, firstText) << size;
    }
    EXPECT_NE(firstText.find("Outro"), std::string::npos);
}

// Each article is parsed once in a single chunk, and that result is the reference for the same
// article cut at arbitrary places. Text, block count, file names and file contents must not depend
// on where the cuts fall.
TEST(BodyParser, ChunksCutInsideLinesGiveWhatTheWholeTextGives)
{
    // The field is 260 bytes long with its line end, so pieces of 64 or 70 bytes always cut it.
    const std::string longField = "X-Long: " + std::string(250, 'x') + "\r\n";
    const std::string data = BinaryData(3000);
    const std::string plainHeaders = NewsHeaders("plain", longField);
    const std::string mimeHeaders = NewsHeaders("mime", "MIME-Version: 1.0\r\nContent-Type: text/plain; x-pad=\"" +
                                                            std::string(220, 'p') + "\"\r\n");
    // The yEnc row is the one whose stored text differs from the article, because the encoded
    // lines go to the file. In the multipart row the attachment is decoded and its Base64 stays in
    // the text too.
    const struct {
        const char* name;
        std::string article;
        const char* file;          // the decoded file, or none
        bool wholeText;            // the stored text is the article
    } cases[] = {
        {"plain", plainHeaders + "Some text.\r\n" + std::string(300, 'y') + "\r\nEnd.\r\n", nullptr, true},
        {"plain without a last line end", plainHeaders + "Text\r\n" + std::string(90, 'z'), nullptr, true},
        {"MIME text", mimeHeaders + "Body text.\r\n" + std::string(300, 'w') + "\r\n", nullptr, true},
        {"multipart", Multipart(NewsHeaders("files", longField), std::string(150, 'b'),
                                {MimePart("application/octet-stream", "data.bin", Base64(data)),
                                 MimePart("text/plain", "", "words\r\n", "7bit")}),
         "data.bin", true},
        {"yEnc", plainHeaders + "Intro\r\n" + YEncSingle("y.bin", data), "y.bin", false},
    };
    for (const auto& c : cases) {
        // The handler lives in an inner block, so it is gone before its results are read, here and
        // for the cut runs below.
        HandlerFixture whole;
        {
            TMessageHandler handler(&whole.article, false);
            Feed(handler, c.article);
        }
        if (c.wholeText) {
            EXPECT_EQ(whole.article.text, c.article) << c.name;
        }
        if (c.file) {
            EXPECT_EQ(whole.Read(c.file), data) << c.name;
        }
        // The long body lines have 300 characters, so a piece of 299 bytes cannot hold one whole.
        const std::size_t longest = 300;
        struct Schedule {
            std::size_t size;
            std::size_t first;
        };
        // Five bytes are fewer than "=ybegin" has, so that keyword is always split. The last
        // schedule makes the first piece end right after the empty line that closes the headers,
        // and the body then starts with a fresh chunk.
        for (const Schedule schedule : {Schedule{5, 0}, Schedule{64, 0}, Schedule{longest - 1, 0},
                                        Schedule{70, c.article.find("\r\n\r\n") + 4}}) {
            HandlerFixture h;
            {
                TMessageHandler handler(&h.article, false);
                FeedCut(handler, c.article, schedule.size, schedule.first);
                EXPECT_EQ(handler.ContentState(), c.file ? kContentDecodedFile : kContentBody) << c.name;
            }
            const std::string where = std::string(c.name) + " in pieces of " + std::to_string(schedule.size) +
                                      " after " + std::to_string(schedule.first);
            EXPECT_EQ(h.article.text.size(), whole.article.text.size()) << where;
            EXPECT_EQ(h.article.text, whole.article.text) << where;
            EXPECT_EQ(h.article.blocks, 1) << where;
            EXPECT_EQ(FilesUnder(h.downloads), FilesUnder(whole.downloads)) << where;
            if (c.file) {
                EXPECT_EQ(h.Read(c.file), data) << where;
            }
        }
    }
}

// The part files of a three-part post, assembled by the header through the
// program's assembly decoder.
TEST(BodyParser, AssemblyOfThreePartFilesGivesTheOriginal)
{
    HandlerFixture h("\"joined.bin\" yEnc (1/3)");
    // The total is 11877 bytes, so the parts hold 4000, 4000 and 3877 bytes and the last one is
    // short.
    const std::string data = BinaryData(3 * 4000 - 123);
    const fs::path parts = h.folder / "parts";
    fs::create_directories(parts);
    h.f.services.partialFolder = parts;
    // The downloads object lives only until the lambda returns, so the decoder it makes must be
    // able to work without it.
    h.f.services.decoderMaker = [](HeaderStoredArticle* article) {
        NetworkHeaderDownloads downloads;
        return downloads.MakeAssemblyDecoder(article);
    };
    CArticleHeader* header = h.header;
    // The part list is created before any part is set, and parts are numbered from 1.
    header->CreateParts(3);
    for (int i = 1; i <= 3; ++i) {
        header->SetPart(std::int16_t(i), 0, 0, 1000, &h.f.set, ("<p" + std::to_string(i) + "@x>").c_str());
        header->SetHasPart(std::int16_t(i));
        // The file name comes from the header, so that AssembleParts finds the file again. Each
        // part also has a signature after its encoded data, which must not get into the joined
        // file.
        WriteText(parts / header->GetPartFilename(std::int16_t(i)),
                  NewsHeaders("\"joined.bin\" yEnc (" + std::to_string(i) + "/3)") +
                      YEncPart("joined.bin", data, i, 3, 4000) + "-- \r\nsig\r\n");
    }
    header->SetStoredArticleID(5);
    TestStoredArticle* stored = h.f.set.AddArticle(5);
    (void)stored;
    // The set hands out its own article: make the handler's article the one
    // the header finds.
    header->SetStoredArticle(&h.article);
    ASSERT_TRUE(header->AssembleParts(false, false));
    EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"joined.bin"});
    EXPECT_EQ(h.Read("joined.bin"), data);
    EXPECT_EQ(header->GetContent(), kContentDecodedFile);
    EXPECT_TRUE(FilesUnder(parts).empty()) << "part files go after a clean decode";
    EXPECT_TRUE(h.errors.entries.empty());
    // The article belongs to the fixture, so the header lets go of it once the checks are done.
    header->SetStoredArticle(nullptr);
}

// Writes the part files of a header and assembles them with the program's
// decoder into the fixture's article.
bool AssembleFromParts(HandlerFixture& h, const std::vector<std::string>& partTexts)
{
    const fs::path parts = h.folder / "parts";
    fs::create_directories(parts);
    h.f.services.partialFolder = parts;
    h.f.services.decoderMaker = [](HeaderStoredArticle* article) {
        NetworkHeaderDownloads downloads;
        return downloads.MakeAssemblyDecoder(article);
    };
    CArticleHeader* header = h.header;
    const auto total = std::int16_t(partTexts.size());
    header->CreateParts(total);
    for (std::int16_t i = 1; i <= total; ++i) {
        header->SetPart(i, 0, 0, 1000, &h.f.set, ("<p" + std::to_string(i) + "@x>").c_str());
        header->SetHasPart(i);
        // Part numbers start at 1 and the vector at 0, so part 1 gets partTexts[0].
        WriteText(parts / header->GetPartFilename(i), partTexts[std::size_t(i - 1)]);
    }
    header->SetStoredArticleID(5);
    h.f.set.AddArticle(5);
    header->SetStoredArticle(&h.article);
    // The result is kept in a variable so that the header gives up the fixture's article whether
    // assembly worked or not.
    const bool assembled = header->AssembleParts(false, false);
    header->SetStoredArticle(nullptr);
    return assembled;
}

// The Base64 lines of data cut into count nearly equal runs of whole lines.
std::vector<std::string> Base64Runs(const std::string& data, std::size_t count)
{
    const std::string encoded = Base64(data);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < encoded.size();) {
        // Base64 ends its output with a line end, so the search always finds one. Without it, npos
        // + 1 would be 0 and the loop would start over.
        const std::size_t end = encoded.find('\n', at) + 1;
        lines.push_back(encoded.substr(at, end - at));
        at = end;
    }
    std::vector<std::string> runs(count);
    for (std::size_t i = 0; i < lines.size(); ++i)
        runs[i * count / lines.size()] += lines[i];
    return runs;
}

// The three articles are pieces of one enclosed message. Joining the Base64 behind the headers of
// each piece must give the single file back, with none of the outer headers in it.
TEST(BodyParser, AMessagePartialPostAssemblesIntoTheEnclosedFile)
{
    HandlerFixture h("whole.bin (1/3)");
    const std::string data = BinaryData(9000, 3);
    const std::vector<std::string> runs = Base64Runs(data, 3);
    std::vector<std::string> partTexts;
    for (int i = 1; i <= 3; ++i) {
        std::string text = NewsHeaders("whole.bin (" + std::to_string(i) + "/3)",
                                       "MIME-Version: 1.0\r\nContent-Type: message/partial; id=\"w@x\"; number=" +
                                           std::to_string(i) + "; total=3\r\n");
        // Only the first piece holds the header fields of the enclosed message, after its own
        // header block. Pieces 2 and 3 go straight on with Base64 lines.
        if (i == 1)
            text += "Content-Type: application/octet-stream; name=\"whole.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n";
        partTexts.push_back(text + runs[std::size_t(i - 1)]);
    }
    ASSERT_TRUE(AssembleFromParts(h, partTexts));
    EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"whole.bin"});
    EXPECT_EQ(h.Read("whole.bin"), data);
    EXPECT_TRUE(h.errors.entries.empty());
}

TEST(BodyParser, AMIMEPostOverPartFilesReadsEachPartFilesOwnMessage)
{
    // Each part file is a MIME message of its own: its block is the new top
    // block, so a multipart and a single attachment both decode, and no
    // file runs on into the next part file.
    HandlerFixture h("pictures (1/3)");
    // The three files differ in length and content, so bytes that run from one into the next would
    // show in the comparisons.
    const std::string a = BinaryData(5000, 11);
    const std::string b = BinaryData(3000, 13);
    const std::string c = BinaryData(700, 17);
    // The first and last part files are multiparts with different boundaries, and the middle one
    // is a single attachment without any boundary. The "(1/3)" subjects look like one split file,
    // yet three separate files must come out.
    const std::vector<std::string> partTexts = {
        Multipart(NewsHeaders("pictures (1/3)"), "cut-1",
                  {MimePart("application/octet-stream", "a.bin", Base64(a)),
                   MimePart("text/plain", "", "between the files\r\n", "7bit")}),
        NewsHeaders("pictures (2/3)",
                    "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"b.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n") +
            Base64(b),
        Multipart(NewsHeaders("pictures (3/3)"), "cut-3", {MimePart("application/octet-stream", "c.bin", Base64(c))}),
    };
    ASSERT_TRUE(AssembleFromParts(h, partTexts));
    EXPECT_EQ(FilesUnder(h.downloads), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    EXPECT_EQ(h.Read("a.bin"), a);
    EXPECT_EQ(h.Read("b.bin"), b);
    EXPECT_EQ(h.Read("c.bin"), c);
}

std::string Unstuffed(const std::string& response)
{
    // A raw server response: the terminating "." line goes, doubled dots
    // at line starts are undone.
    std::string out;
    std::size_t at = 0;
    while (at < response.size()) {
        // A last line without a line end runs to the end of the response.
        std::size_t end = response.find('\n', at);
        end = end == std::string::npos ? response.size() : end + 1;
        std::string line = response.substr(at, end - at);
        at = end;
        // This test comes before the dots are undone: a line "..\r\n" is data that becomes ".\r\n"
        // and must not count as the end. Whatever follows the terminator is dropped.
        if (line == ".\r\n" || line == ".\n")
            break;
        // One dot goes from a doubled pair, so "..abc" becomes ".abc". A line that starts with a
        // single dot stays as it is.
        if (line.size() > 1 && line[0] == '.' && line[1] == '.')
            line.erase(0, 1);
        out += line;
    }
    return out;
}

TEST(BodyParser, HostileYEncWritesOnlyWhatIsThere)
{
    const fs::path dir = fs::path(VARNHOLT_FIXTURES_DIR) / "yenc-hostile";
    if (!fs::exists(dir))
        GTEST_SKIP() << "no fixtures";
    for (const auto& item : fs::directory_iterator(dir)) {
        if (item.path().extension() != ".yenc")
            continue;
        HandlerFixture h;
        const std::string text = Unstuffed(ReadText(item.path()));
        TMessageHandler handler(&h.article, false);
        // An OSErr is noted as a failure under the file's name, and the loop still goes on to the
        // other fixtures.
        try {
            FeedInChunks(handler, text, 65536);
        } catch (OSErr code) {
            ADD_FAILURE() << item.path().filename() << " threw " << code;
        }
        std::uintmax_t total = 0;
        for (const std::string& name : FilesUnder(h.downloads))
            total += fs::file_size(h.downloads / name);
        // yEnc uses at least one character for each byte, so the files together can never be
        // larger than the article, whatever sizes its headers claim.
        EXPECT_LE(total, text.size()) << item.path().filename();
        // Walks the whole fixture folder, not just the downloads, so a file name that leads out of
        // the download folder but stays inside the fixture is noticed. Headers.lst is the one file
        // expected elsewhere.
        for (const auto& other : fs::recursive_directory_iterator(h.folder.Path())) {
            if (other.is_regular_file() && other.path().filename() != "Headers.lst") {
                EXPECT_TRUE(PathStaysUnder(other.path(), h.downloads)) << other.path();
            }
        }
    }
    // The range and size claims change nothing: nine bytes of data, one file.
    for (const char* name : {"test_ypart_invalid_range.yenc", "test_part_exceeds_limit.yenc",
                             "test_huge_size_1TiB.yenc"}) {
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        Feed(handler, Unstuffed(ReadText(dir / name)));
        // A failed check ends the test here, since the size of a missing file could not be read on
        // the next line.
        ASSERT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"test.bin"}) << name;
        EXPECT_EQ(fs::file_size(h.downloads / "test.bin"), 9u) << name;
    }
}

// ---- plain bodies ------------------------------------------------------------------------

TEST(BodyParser, UUEncodedFilesAmidText)
{
    {
        HandlerFixture h("hello there");
        TMessageHandler handler(&h.article, false);
        // The begin line looks genuine, but the next line starts with 't', code 116, while
        // uuencoded characters stop at the backquote, code 96. The words must therefore stay in
        // the text and no file may appear.
        const std::string body = "Look:\r\nbegin 644 notes.txt\r\nthis is not uuencode at all, just words\r\n";
        Feed(handler, NewsHeaders("hello there") + body);
        EXPECT_TRUE(FilesUnder(h.downloads).empty());
        EXPECT_FALSE(handler.DecodedFile());
        EXPECT_NE(h.article.text.find(body), std::string::npos);
    }
    {
        HandlerFixture h("two files");
        TMessageHandler handler(&h.article, false);
        Feed(handler, NewsHeaders("two files") + UUEncode("one.txt", "first file\n") + "Some text between.\r\n" +
                          UUEncode("two.txt", "second file\n") + "The end.\r\n");
        EXPECT_EQ(FilesUnder(h.downloads), (std::vector<std::string>{"one.txt", "two.txt"}));
        EXPECT_EQ(h.Read("two.txt"), "second file\n");
        EXPECT_NE(h.article.text.find("Some text between."), std::string::npos);
        EXPECT_NE(h.article.text.find("The end."), std::string::npos);
    }
    {
        HandlerFixture h("hello");
        TMessageHandler handler(&h.article, false);
        std::string encoded = UUEncode("", "nameless\n");
        // Replaces everything before the first line end, so the line is "begin 644" with neither a
        // name nor the space before it. The file then gets the name "untitled".
        encoded.replace(0, encoded.find("\r\n"), "begin 644");
        Feed(handler, NewsHeaders("hello") + encoded);
        EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"untitled"});
    }
}

TEST(BodyParser, ALineEndAndOneByteAreTheEndOfTheData)
{
    // After a file, the rest of the chunk is read as text unless all that
    // is left is a line end and one byte.
    for (const std::string& tail : {std::string("\r\nX"), std::string("\r\nXY")}) {
        HandlerFixture h("tail");
        TMessageHandler handler(&h.article, false);
        Feed(handler, NewsHeaders("tail") + UUEncode("t.txt", "data\n") + tail);
        EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"t.txt"});
        // The 3-byte tail must be missing from the stored text and the 4-byte one must be there,
        // so the expected value is simply whether the tail is longer than 3.
        EXPECT_EQ(h.article.text.ends_with(tail), tail.size() > 3) << tail.size();
    }
}

TEST(BodyParser, NulBytesNeitherEndNorStallTheParse)
{
    HandlerFixture h("nul");
    TMessageHandler handler(&h.article, false);
    // The NUL bytes are added as counted strings, because a literal would end at its first NUL
    // when appended. One sits inside a line and three make up a line of their own; the uuencoded
    // file behind them shows that parsing got past both.
    std::string text = NewsHeaders("nul") + "a line with a " + std::string(1, '\0') + " byte\r\n" +
                       std::string(3, '\0') + "\r\n" + UUEncode("after.txt", "still found\n");
    Feed(handler, text);
    EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"after.txt"});
}

TEST(BodyParser, BinHexIsReportedAsNotDecoded)
{
    HandlerFixture h("mac file");
    TMessageHandler handler(&h.article, false);
    Feed(handler, NewsHeaders("mac file") + "(This file must be converted with BinHex 4.0)\r\n"
                                            ":#'0TEh*PFR0dD@aX,R0TG!\"6593e8dP8)3#3\"!%%!!!!!G$!!!!\r\n"
                                            "!*!$rrrr!:\r\nText after.\r\n");
    // The failure is reported in three ways: the flag is set, no decoded file is claimed, and one
    // error is logged.
    EXPECT_TRUE(handler.MacDecodeFailure());
    EXPECT_FALSE(handler.DecodedFile());
    EXPECT_TRUE(FilesUnder(h.downloads).empty());
    ASSERT_EQ(h.errors.entries.size(), 1u);
    EXPECT_EQ(h.errors.entries[0].code, OSErr('Binh'));
}

// ---- MIME -----------------------------------------------------------------------------------

TEST(BodyParser, MailTakesOnlyNZBAttachmentsOfAllowedSenders)
{
    const std::string nzb = "<?xml version=\"1.0\"?>\n<nzb></nzb>\n";
    // One mail serves both cases: a text, a picture and an NZB file. The picture is written in
    // neither case, even when the sender is allowed.
    const std::string mail =
        Multipart(MailHeaders(), "B1",
                  {MimePart("text/plain", "", "Hello\r\n", "7bit"), MimePart("image/jpeg", "p.jpg", Base64("JPEGDATA")),
                   MimePart("application/x-nzb", "get.nzb", Base64(nzb))});
    {
        HandlerFixture h;
        TMessageHandler handler(&h.article, true);
        Feed(handler, mail);
        EXPECT_TRUE(FilesUnder(h.downloads).empty()) << "no sender is allowed by default";
        ASSERT_EQ(h.errors.entries.size(), 1u);
        EXPECT_EQ(h.errors.entries[0].area, kErrorAreaMailReceiving);
        EXPECT_EQ(h.article.text, mail) << "the mail itself is kept";
    }
    {
        HandlerFixture h;
        // The allowed address is written in capitals and the From field has it in small letters
        // inside angle brackets, so the match must ignore case and pick the address out of the
        // field.
        TMessageHandler handler(&h.article, true, {"FRIEND@example.com"});
        Feed(handler, mail);
        EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"get.nzb"});
        EXPECT_EQ(h.Read("get.nzb"), nzb);
        EXPECT_EQ(h.article.mailBlocks, 1);
    }
}

// Two rules for a repeated name meet here: the second picture gets a new name, while the second
// zip part is appended to the first. Four parts therefore give three files.
TEST(BodyParser, AttachmentsOfTheSameName)
{
    HandlerFixture h;
    TMessageHandler handler(&h.article, false);
    Feed(handler, Multipart(NewsHeaders("pictures"), "xyz",
                            {MimePart("image/jpeg", "a.jpg", Base64("first")),
                             MimePart("image/jpeg", "a.jpg", Base64("second")),
                             MimePart("application/zip", "a.zip", Base64("zip one,")),
                             MimePart("application/zip", "a.zip", Base64("zip two"))}));
    EXPECT_EQ(FilesUnder(h.downloads), (std::vector<std::string>{"a.jpg", "a.zip", "a_1.jpg"}));
    EXPECT_EQ(h.Read("a_1.jpg"), "second");
    EXPECT_EQ(h.Read("a.zip"), "zip one,zip two") << "Base64 pieces of one name make one file";
    EXPECT_EQ(h.article.files.size(), 3u);
}

TEST(BodyParser, AppleDoubleAndTextPartsWriteNothing)
{
    {
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        // A multipart inside a multipart, with its own boundary "in" within "out". Neither the
        // header half nor the data half may become a file.
        const std::string inner = "Content-Type: multipart/appledouble; boundary=\"in\"\r\n\r\n--in\r\n" +
                                  MimePart("application/applefile", "f", Base64("header")) + "--in\r\n" +
                                  MimePart("application/octet-stream", "f.bin", Base64("data")) + "--in--\r\n";
        Feed(handler, Multipart(NewsHeaders("mac"), "out", {inner}));
        EXPECT_TRUE(FilesUnder(h.downloads).empty());
        EXPECT_FALSE(handler.DecodedFile());
    }
    {
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        Feed(handler, Multipart(NewsHeaders("uu inside"), "b",
                                {MimePart("text/plain", "", "Text\r\n" + UUEncode("x.txt", "data\n"), "7bit")}));
        EXPECT_TRUE(FilesUnder(h.downloads).empty()) << "only single-part text bodies carry embedded data";
    }
}

TEST(BodyParser, SinglePartTextWithYEncDecodesAsPlain)
{
    HandlerFixture h;
    TMessageHandler handler(&h.article, false);
    const std::string data = BinaryData(3000);
    // The body is declared as MIME but has a single text part, so the yEnc data in it is decoded,
    // unlike the uuencoded data inside a multipart's text part.
    Feed(handler, NewsHeaders("post", "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n") +
                      "Here it is:\r\n" + YEncSingle("inside.bin", data));
    EXPECT_EQ(FilesUnder(h.downloads), std::vector<std::string>{"inside.bin"});
    EXPECT_EQ(h.Read("inside.bin"), data);
}

TEST(BodyParser, QuotedPrintableKeepsBinaryBytesAndTextLineEnds)
{
    HandlerFixture h;
    TMessageHandler handler(&h.article, false);
    Feed(handler, Multipart(NewsHeaders("qp"), "q",
                            {MimePart("application/octet-stream", "raw.bin", "A=0D=0AB=00C\r\n", "quoted-printable"),
                             MimePart("text/x-nzb", "list.nzb", "line one\r\nline two=3D\r\n", "quoted-printable")}));
    // The length 8 is given because the expected bytes contain a NUL, which would otherwise end
    // the string at "A\r\nB". The encoded line end and the real one both stay as CR LF.
    EXPECT_EQ(h.Read("raw.bin"), std::string("A\r\nB\0C\r\n", 8));
    // For a text type each CR LF becomes a single LF, and "=3D" turns back into '='.
    EXPECT_EQ(h.Read("list.nzb"), "line one\nline two=\n");
}

TEST(BodyParser, DeepOrUnclosedMultipartsEndInBoundedTime)
{
    std::string deep = NewsHeaders("deep") + "MIME-Version: 1.0\r\n";
    // Every level names its own boundary, b0 to b999, and writes its opening line; no closing line
    // is ever written.
    for (int i = 0; i < 1000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    deep += MimePart("application/zip", "deep.zip", Base64("payload"));
    // The boundary "never" does not occur in the body, which is one line of 200000 characters and
    // so spans several chunks of 32768 bytes.
    const std::string unclosed = NewsHeaders("open") +
                                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"never\"\r\n\r\n" +
                                 std::string(200000, 'x') + "\r\n";
    for (const std::string* text : std::vector<const std::string*>{&deep, &unclosed}) {
        HandlerFixture h;
        TMessageHandler handler(&h.article, false);
        const auto start = std::chrono::steady_clock::now();
        FeedInChunks(handler, *text, 32768);
        // Twenty seconds is a wide limit, meant to catch work that grows out of hand with depth or
        // length and not to measure speed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Whatever is made of the structure, the stored text must equal the input byte for byte.
        EXPECT_EQ(h.article.text, *text);
    }
}

}  // namespace
}  // namespace varn::test
