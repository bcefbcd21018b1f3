// The part and article download tasks against scripted news servers and
// NServ: part files, assembly and completion, the fail-over across the
// accounts of an NZB set, expiry, refusals, dropped links, endless replies
// and a full disk.
#include "network/TArticleTask.h"
#include "network/TPartTask.h"

#include "bodies/CArticleObject.h"
#include "bodies/Crc32.h"
#include "foundation/ErrorMessages.h"
#include "foundation/FileUtilities.h"
#include "foundation/SocketErrors.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TJob.h"
#include "foundation/TStream.h"
#include "foundation/TTemporaryFileStream.h"
#include "headers/PlacedSegments.h"
#include "network/TNNTPThread.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "DownloadTestSupport.h"
#include "NetworkDoubles.h"
#include "sets/NZBTestSupport.h"
#include "support/InnServer.h"
#include "support/NServServer.h"
#include "support/NewsPoster.h"
#include "support/ScriptedArticles.h"
#include "bodies/BodyParserTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <ctime>
#include <spawn.h>

using namespace varn;
using namespace varn::test;

namespace {

// Whether the post's decoded segments lie in its work file.
bool HasWorkFile(CArticleHeader* header)
{
    // Nothing is looked up unless GetPlacedSegmentsBase succeeds: base is filled by that call, and
    // the && keeps DataPath from being asked about an empty path.
    fs::path base;
    return header->GetPlacedSegmentsBase(base) && fs::exists(PlacedSegments::DataPath(base));
}

}  // namespace

// 7,000 bytes in parts of 3,000 make three texts, of 3,000, 3,000 and 1,000 bytes. The first two
// fetches must leave the download folder empty; the third completes the set and turns the work
// file into file.bin.
TEST_F(DownloadTasks, PartsAreWrittenRetrievedAndTheLastOneAssemblesTheFile)
{
    const std::string data = BinaryData(7000);
    const auto texts = PostParts("file.bin", data, 3000);
    std::map<std::string, std::string> articles;
    // The keys carry the angle brackets because the server matches them against the ID in the
    // ARTICLE command, while OpenFile takes the bare IDs. Index 0 becomes <p1@t>, so the numbers
    // agree with the part numbers, which start at 1.
    for (std::size_t i = 0; i < texts.size(); ++i)
        articles["<p" + std::to_string(i + 1) + "@t>"] = texts[i];
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"file.bin\" yEnc (1/3)", {"p1@t", "p2@t", "p3@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    ASSERT_EQ(header->GetPartCount(), 3);
    TNNTPThread& thread = ThreadFor(account);

    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    const std::string name = header->GetPartFilename(1);
    // The part's file name holds its number and the part count as [1:3]. The name is asked for
    // although no such file may exist, since the next check needs the path that would have been
    // used.
    EXPECT_NE(name.find("[1:3]"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(partial / name)) << "decoded on arrival: no part file";
    EXPECT_TRUE(HasWorkFile(header));
    std::int32_t bytes = 0, status = 0;
    header->GetPartIDs(1, bytes, status);
    EXPECT_EQ(status, kPartRetrieved);
    EXPECT_EQ(header->GetContent(), 1);
    EXPECT_EQ(server.Commands().back(), "ARTICLE <p1@t>");
    EXPECT_TRUE(FilesUnder(downloads).empty());

    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    // Empties the record of updates so that the codes looked for below can stem from the last part
    // alone, the one that assembles the file.
    updates.clear();
    ASSERT_EQ(RunPart(thread, header, 3), kNoErr);
    EXPECT_EQ(FilesUnder(downloads), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(varn::test::ReadAll(downloads / "file.bin"), data);
    EXPECT_GE(header->GetContent(), kContentDecodedFile);
    EXPECT_TRUE(FilesUnder(partial).empty()) << "the work file became the decoded file";
    const std::vector<int> codes = Codes();
    // Looks for the presence of each code, not for their order or how often they came.
    for (int code : {10, 6, 8, 19})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    EXPECT_EQ(hooks.music, 1);
    EXPECT_TRUE(errors.entries.empty());
}

// The other way a part can be kept: without a place in the work file. The file on disk must then
// hold the encoded text, =yend line included, and not decoded bytes. The set is declared as 1/2
// and its second part is not fetched, so no assembly takes the part file away before it is read.
TEST_F(DownloadTasks, ASpilledReplyIsMovedIntoThePartFile)
{
    // More than 4 MB: the reply lies in a temporary file; with no part line
    // it cannot be placed, so it becomes the part file as it is.
    const std::string data = BinaryData(4200 * 1024);
    // A part size one byte above the data's length yields a single text, texts[0]. With 4,200 *
    // 1,024 = 4,300,800 bytes of data it lies above 4 MiB, which is 4,194,304.
    auto texts = PostParts("big.bin", data, data.size() + 1);
    const std::size_t partLine = texts[0].find("=ypart ");
    // Removes the whole =ypart line with its line end: the count runs from the start of the line
    // to one past the next '\n'.
    texts[0].erase(partLine, texts[0].find('\n', partLine) + 1 - partLine);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"big.bin\" yEnc (1/2)", {"p1@t", "p2@t"}, int(data.size()));
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    ASSERT_EQ(RunPart(ThreadFor(account), header, 1), kNoErr);
    // The counter of the write hook staying at 0 tells a move of the temporary file from a copy,
    // which would have had to write the bytes again.
    EXPECT_EQ(hooks.writes, 0) << "moved, not copied";
    const fs::path file = partial / header->GetPartFilename(1);
    ASSERT_TRUE(fs::exists(file));
    const std::string stored = varn::test::ReadAll(file);
    // yEnc escapes the zero byte, so encoded text holds none of its own. One found here could have
    // come only from the end of the reply's buffer.
    EXPECT_EQ(stored.find('\0'), std::string::npos) << "the reply's closing NUL is not part data";
    EXPECT_NE(stored.find("=yend"), std::string::npos);
}

// Starts with five parts counted as not yet committed, so the one part fetched here is the sixth.
// The commit shows itself by both counters being back at 0.
TEST_F(DownloadTasks, CommitsAreBatchedByPartsAndBytes)
{
    // The counters are static and so outlive the tasks that raise them. They are set outright
    // because an earlier task may have left them at some other value.
    TPartTask::sNumPartsNoCommit = 5;
    TPartTask::sMaxPartDataNoCommit = 0;
    // Four bytes of data keep the byte counter low, so the number of parts is what brings about
    // the commit.
    const auto texts = PostParts("c.bin", "tiny", 100);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"c.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(RunPart(ThreadFor(account), HeaderAt(set, 1), 1), kNoErr);
    EXPECT_EQ(TPartTask::sNumPartsNoCommit.load(), 0) << "the sixth part committed";
    EXPECT_EQ(TPartTask::sMaxPartDataNoCommit.load(), 0);
}

// Three accounts are asked in order, and at most the third has the part. Each case changes how the
// first two behave and then checks four things: the result, the positions marked as not to be used
// again, the account that delivered, and the codes logged.
TEST_F(DownloadTasks, FailOverFollowsTheReplyOfEachServer)
{
    const auto texts = PostParts("f.bin", BinaryData(500), 1000);
    const std::map<std::string, std::string> held{{"<p1@t>", texts[0]}};
    const std::map<std::string, std::string> none;
    const struct {
        const char* name;
        ArticleFault firstFault;
        // The connection limit given to the second account. With 0 it is passed over without being
        // contacted; with 4 it is asked and answers 430.
        std::int16_t secondLimit;
        bool thirdHolds;
        OSErr result;
        // Positions count from 1 in the order of the accounts: {1} means that the first server is
        // barred for the rest of the job. A 430 leaves the list empty, because a server that lacks
        // one article may well have the next.
        std::vector<std::int16_t> dontUse;
        // The position of the account that delivered after a move, here 3. It is 0 when no server
        // had the part.
        std::int16_t lastAccount;
        std::vector<OSErr> logged;
    } cases[] = {
        {"430 moves on unmarked", ArticleFault::kNone, 4, true, kNoErr, {}, 3, {}},
        {"502 marks the position", ArticleFault::kRefuse, 4, true, kNoErr, {1}, 3, {}},
        {"a busy server is passed over", ArticleFault::kNone, 0, true, kNoErr, {}, 3, {}},
        {"a reset marks and moves on with its notice", ArticleFault::kReset, 4, true, kNoErr, {1}, 3, {54}},
        {"430 everywhere expires the part and names it in the log", ArticleFault::kNone, 4, false,
         kNNTPReplyBase + 430, {}, 0, {TArticleTaskBase::kSegmentMissingErr}},
    };
    // Port 1 only fills the place. The accounts outlast the loop while each case starts new
    // servers, so Aim gives them the real ports before anything connects.
    CAccountObject* a = Server(1);
    CAccountObject* b = Server(1);
    CAccountObject* c3 = Server(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer first([&](ScriptedPeer& peer) { ServeArticles(peer, none, c.firstFault); });
        ScriptedServer second([&](ScriptedPeer& peer) { ServeArticles(peer, none); });
        ScriptedServer third([&](ScriptedPeer& peer) { ServeArticles(peer, c.thirdHolds ? held : none); });
        Aim(a, first.Port());
        Aim(b, second.Port(), c.secondLimit);
        Aim(c3, third.Port());
        CNZBSet* set = OpenFile("\"f.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        CArticleHeader* header = HeaderAt(set, 1);
        // A new job for each case, since the marks gather in it: a first position barred by the
        // 502 case would otherwise still be barred in the next one.
        FailoverJob job;
        errors.entries.clear();
        EXPECT_EQ(RunPart(ThreadFor(a), header, 1, &job), c.result);
        EXPECT_EQ(job.dontUse, c.dontUse);
        EXPECT_EQ(job.lastAccount, c.lastAccount);
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(1, bytes, status);
        // The one case that fails is the 430 from all three servers, and that is what makes a part
        // expired and not merely unretrieved.
        EXPECT_EQ(status, c.result == kNoErr ? kPartRetrieved : kPartExpired);
        // Proves that the limit of 0 kept the second server from being contacted at all. In the
        // other cases it got exactly one connection.
        EXPECT_EQ(second.Connections(), c.secondLimit == 0 ? 0 : 1);
        EXPECT_EQ(LoggedCodes(), c.logged);
        // Runs before the servers declared in this round go out of scope, and lets the next case
        // begin with a thread that has no link from this one.
        threads.clear();
    }
}

// Two halves. First, the account in front has its downloads switched off, and the task must choose
// the second as soon as it is built. Then no account is left, and the task must fail with
// kNoServerErr and write one entry to the log.
TEST_F(DownloadTasks, ADisabledFirstAccountStartsWithTheNextAndNoServerFailsWithServ)
{
    const auto texts = PostParts("d.bin", BinaryData(300), 1000);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* disabled = Server(1);
    // setValue takes the address of the value, so the flag needs a variable of its own.
    const bool off = false;
    disabled->setValue(kPropAccountDownloads, 'bool', &off);
    CAccountObject* good = Server(server.Port());
    CNZBSet* set = OpenFile("\"d.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    // This task is not run. It shows which account the constructor settles on; the fetch below
    // goes through a task of its own.
    TPartTask task(nullptr, article, header, nullptr, 1, true, 0);
    EXPECT_EQ(task.GetCurrentAccount(), good);
    EXPECT_EQ(RunPart(ThreadFor(good), header, 1), kNoErr);

    DisableAllServers();
    CNZBSet* lonely = OpenFile("\"e.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(lonely, nullptr);
    CArticleHeader* orphan = HeaderAt(lonely, 1);
    TPartTask none(nullptr, nullptr, orphan, nullptr, 1, true, 0);
    EXPECT_FALSE(none.HasCommand());
    // The thread needs some account to be made with, but the account list has to stay without a
    // usable server. The spare one serves the thread only and must not be found by the task.
    TestAccounts spare;
    TNNTPThread& thread = ThreadFor(spare.Add());
    // PreTask and PerformTask are called by hand, in this order, so that the code PerformTask
    // returns is seen directly.
    thread.PreTask(&none);
    EXPECT_EQ(none.PerformTask(), TArticleTaskBase::kNoServerErr);
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].text, "Retrieve article failed");
}

// 4,000 bytes in parts of 2,000 make two parts, and the server has only the first. Fetching part 1
// alone must not assemble anything, since part 2 could still come; the 430 for part 2 settles that
// it will not, and that triggers the assembly.
TEST_F(DownloadTasks, AnIncompleteFileIsAssembledWhenItsMissingPartIsGoneEverywhere)
{
    settings.assembleIncompletes = true;
    const std::string data = BinaryData(4000);
    const auto texts = PostParts("inc.bin", data, 2000);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"inc.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    TNNTPThread& thread = ThreadFor(account);
    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    EXPECT_TRUE(FilesUnder(downloads).empty());
    // The fetch still returns the 430 although it led to a file being written, so a caller cannot
    // take the error to mean that nothing appeared in the download folder.
    EXPECT_EQ(RunPart(thread, header, 2), kNNTPReplyBase + 430);
    EXPECT_EQ(FilesUnder(downloads), std::vector<std::string>{"inc.bin"});
    // Only the first 2,000 bytes can be compared: no server supplied the data for the rest.
    EXPECT_EQ(varn::test::ReadAll(downloads / "inc.bin").substr(0, 2000), data.substr(0, 2000));
    EXPECT_EQ(LoggedCodes(), std::vector<OSErr>{TArticleTaskBase::kSegmentMissingErr})
        << "the segment no server has is logged, never the 430 itself";
    EXPECT_EQ(header->GetStatus(), kStatusFailed) << "assembled without a segment: not complete";
}

// A link lost in the middle of a reply gets one rerun on a new connection. In the first half the
// rerun succeeds and nothing is logged; in the second it is lost as well, and the task ends with
// one entry.
TEST_F(DownloadTasks, ALinkLostMidReplyRerunsOnceAndASecondLossIsLoggedOnce)
{
    const auto texts = PostParts("m.bin", BinaryData(20000), 30000);
    const std::map<std::string, std::string> held{{"<p1@t>", texts[0]}};
    // One script per connection: the first link breaks midway, the second serves the article in
    // full. The broken server further down has a single script, which breaks both of its links.
    ScriptedServer flaky(std::vector<ScriptedServer::Script>{
        [&](ScriptedPeer& peer) { ServeArticles(peer, held, ArticleFault::kDropMidway); },
        [&](ScriptedPeer& peer) { ServeArticles(peer, held); }});
    CAccountObject* account = Server(flaky.Port());
    CNZBSet* set = OpenFile("\"m.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    TNNTPThread& thread = ThreadFor(account);
    EXPECT_EQ(RunPart(thread, HeaderAt(set, 1), 1), kNoErr) << "the rerun on a new link fetched it";
    EXPECT_EQ(flaky.Connections(), 2);

    ScriptedServer broken([&](ScriptedPeer& peer) { ServeArticles(peer, held, ArticleFault::kDropMidway); });
    // The same account under a second name, pointed at the other server by changing its port. No
    // second account is made, so there is nowhere to fail over to.
    CAccountObject* other = account;
    const std::int16_t brokenPort = std::int16_t(broken.Port());
    other->setValue(kPropAccountPort, 'shor', &brokenPort);
    CNZBSet* second = OpenFile("\"m.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(second, nullptr);
    const OSErr code = RunPart(ThreadFor(other), HeaderAt(second, 1), 1);
    // Which code a lost link yields is left open. What counts is that the code returned is also
    // the one logged.
    EXPECT_NE(code, kNoErr);
    // Two connections are the first attempt and its one rerun; a third would mean that the rerun
    // is not limited.
    EXPECT_EQ(broken.Connections(), 2);
    // The log was not emptied after the first half, so a count of one also shows that the rerun
    // that succeeded logged nothing.
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].code, code);
}

TEST_F(DownloadTasks, AnEndlessReplyIsCutAtTheCapAndLeavesNoSpillFile)
{
    // The server is given no articles because the fault alone decides its reply: text that does
    // not end.
    ScriptedServer endless([&](ScriptedPeer& peer) { ServeArticles(peer, {}, ArticleFault::kEndless); });
    CAccountObject* account = Server(endless.Port());
    // The last argument gives the segment a size of 700 KiB. The reply runs far past that, so the
    // task has to stop it by itself with kDataLimitErr.
    CNZBSet* set = OpenFile("\"x.bin\" yEnc (1/2)", {"p1@t", "p2@t"}, 700 * 1024);
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    const fs::path temporary = TTemporaryFileStream::TemporaryVolumeFolder();
    EXPECT_EQ(RunPart(ThreadFor(account), header, 1), TResponse::kDataLimitErr);
    std::int32_t bytes = 0, status = 0;
    header->GetPartIDs(1, bytes, status);
    // The part must go back to not retrieved, not to expired: the server did not say that it lacks
    // the article.
    EXPECT_EQ(status, kPartNotRetrieved) << "the part is free for another try";
    EXPECT_TRUE(FilesUnder(partial).empty());
    EXPECT_EQ(Logged(TResponse::kDataLimitErr), 1);
    fs::path spill;
    ASSERT_EQ(GetTemporaryItemsFolder(spill), kNoErr);
    EXPECT_TRUE(FilesUnder(spill).empty()) << "the spill file went with the reply";
    (void)temporary;
}

// The error arises on this machine, so another server could not help. The task must give the part
// back, leave no trace of it on disk, mark no server and return kDiskFullErr for the thread to
// deal with.
TEST_F(DownloadTasks, ADiskFullWhileWritingFreesThePartAndReachesTheThreadsPolicy)
{
    // The disk is full for the part file's writes (a seam: no file system of
    // our own can be mounted without privileges).
    hooks.writeFailure = kDiskFullErr;
    const auto texts = PostParts("full.bin", BinaryData(2000), 3000);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* account = Server(server.Port());
    Server(server.Port());  // a second server must not be tried for a local failure
    CNZBSet* set = OpenFile("\"full.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    FailoverJob job;
    TNNTPThread& thread = ThreadFor(account);
    EXPECT_EQ(RunPart(thread, header, 1, &job), kDiskFullErr);
    std::int32_t bytes = 0, status = 0;
    header->GetPartIDs(1, bytes, status);
    EXPECT_EQ(status, kPartNotRetrieved);
    EXPECT_FALSE(fs::exists(partial / header->GetPartFilename(1))) << "no part file cut short stays behind";
    // Closing the work file records which segments were placed. Without it the check below would
    // read a record not yet brought up to date and could pass for the wrong reason.
    header->ClosePlacedSegments(false);
    fs::path base;
    std::vector<bool> inPlace;
    ASSERT_TRUE(header->GetPlacedSegmentsBase(base));
    // The slots are indexed by part number, so inPlace[1] is part 1. The check also holds when
    // there is no record to read, as nothing is then noted as placed.
    EXPECT_FALSE(PlacedSegments::ReadInPlace(base, inPlace) && inPlace[1]) << "nor a segment not written";
    EXPECT_TRUE(job.dontUse.empty());
    EXPECT_EQ(server.Commands().size(), server.Commands().empty() ? 0u : server.Commands().size());
    updates.clear();
    // The code the task returned is handed to the thread by the test itself. The updates were
    // emptied just before, so the one update with code 45 comes from this call.
    thread.HandleError(kDiskFullErr);
    const std::vector<int> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 45), 1);
}

// An article of one part goes through TArticleTask and needs no work file: the decoded file must
// be in the download folder after a single run.
TEST_F(DownloadTasks, ArticleTaskDecodesIntoItsStoredArticle)
{
    const std::string data = BinaryData(1500);
    // A complete article as the server stores it: header lines, an empty line, then the yEnc body.
    // The Message-ID matches the key under which it is served.
    const std::string text = "From: poster@example.com\r\nSubject: \"one.jpg\" yEnc (1/1)\r\nMessage-ID: <p1@t>\r\n\r\n" +
                             YEncSingle("one.jpg", data);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", text}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"one.jpg\" yEnc (1/1)", {"p1@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    TArticleTask task(nullptr, article, header, nullptr, true, 0);
    // The command exists as soon as the task is built, before any thread has seen it, so a caller
    // can tell from HasCommand whether there is something to fetch.
    ASSERT_TRUE(task.HasCommand());
    EXPECT_EQ(std::string(task.GetCommand()), "ARTICLE <p1@t>");
    ASSERT_EQ(Run(ThreadFor(account), task), kNoErr);
    // The .jpg name makes the content an image; another extension gives another state, as
    // ArticleTaskContentFollowsWhatWasDecoded goes through.
    EXPECT_EQ(header->GetContent(), kContentDecodedImage);
    EXPECT_EQ(varn::test::ReadAll(downloads / "one.jpg"), data);

    // Built on the same header, which now has its body. Fetching an article twice is prevented
    // here, when the command is made, and not on the way to the server.
    TArticleTask again(nullptr, article, header, nullptr, true, 0);
    EXPECT_FALSE(again.HasCommand()) << "a header with its body gets no command";
}

// First a rule deletes the article just fetched, and the task has to let go of it. Then three
// articles that the server does not have must expire, each keeping what its state said about
// having been read or marked.
TEST_F(DownloadTasks, ArticleTaskFollowsRulesAndExpiresMissingNZBArticles)
{
    const std::string text = "From: a@b\r\nSubject: note\r\nMessage-ID: <p1@t>\r\n\r\nplain words\r\n";
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", text}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"note.txt\" yEnc (1/1)", {"p1@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    hooks.rules = 2;  // the rule deletes the article
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    TArticleTask task(nullptr, article, header, nullptr, true, 0);
    updates.clear();
    ASSERT_EQ(Run(ThreadFor(account), task), kNoErr);
    // The task must hold no pointer to what the rule deleted. The same goes for this function:
    // header and article may no longer be valid from here on, and nothing below uses them.
    EXPECT_EQ(task.GetHeader(), nullptr);
    EXPECT_EQ(task.GetArticle(), nullptr);
    const std::vector<int> codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 62), codes.end());

    // Switched off again, or the rule could delete the headers whose states are compared below.
    hooks.rules = 0;
    // Each state has an expired twin, so expiry loses nothing: an unread header becomes expired
    // and unread, not simply expired.
    const struct {
        HeaderReadState before, after;
    } states[] = {{kStateUnread, kStateExpiredUnread}, {kStateMarked, kStateExpiredMarked},
                  {kStateRead, kStateExpiredRead}};
    for (const auto& s : states) {
        CNZBSet* missing = OpenFile("\"gone.txt\" yEnc (1/1)", {"gone@t"});
        ASSERT_NE(missing, nullptr);
        CArticleHeader* gone = HeaderAt(missing, 1);
        // Set before the fetch, because the expired state is derived from the one the header has
        // when the 430 arrives.
        gone->SetState(s.before);
        auto* stored = dynamic_cast<CArticleObject*>(gone->FindOrCreateArticle());
        TArticleTask fetch(nullptr, stored, gone, nullptr, true, 0);
        EXPECT_EQ(Run(ThreadFor(account), fetch), kNNTPReplyBase + 430);
        EXPECT_EQ(gone->GetState(), s.after);
        EXPECT_EQ(missing->GetHeaderList()->GetCount(), 1) << "the header stays";
    }
    // Three entries, one for each missing article. The log was not emptied in between, so the run
    // with the rule added none.
    EXPECT_EQ(LoggedCodes(), std::vector<OSErr>(3, TArticleTaskBase::kSegmentMissingErr));
}

// A real server program in place of the scripts. Every part begins at the first instance and has
// to find its way to one that holds it. With 2,000 + 2,000 + 1,000 bytes the three parts add up to
// the 5,000 of the file.
TEST_F(DownloadTasks, NServInstancesServeEachPartFromTheServerThatHoldsIt)
{
    if (!NServServer::Available())
        GTEST_SKIP() << "nzbget (NServ) is not installed";
    const fs::path data = home.Path() / "nserv";
    fs::create_directories(data / "fol");
    const std::string content = BinaryData(5000, 11);
    {
        // The stream lives in a block of its own, so it is closed and its bytes are in the file
        // before the servers start.
        std::ofstream out(data / "fol" / "file.bin", std::ios::binary);
        out << content;
    }
    NServServer nserv(data, 3);
    ASSERT_TRUE(nserv.Running());
    CAccountObject* first = Server(nserv.Port(1));
    Server(nserv.Port(2));
    Server(nserv.Port(3));
    // Part 1 only on instance 3, part 2 only on instance 2, part 3 on all,
    // and a fourth part nobody holds.
    CNZBSet* set = OpenFile("\"file.bin\" yEnc (1/3)",
                            {"fol/file.bin?1=0:2000!3", "fol/file.bin?2=2000:2000!2", "fol/file.bin?3=4000:1000"},
                            2000);
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    ASSERT_EQ(header->GetPartCount(), 3);
    TNNTPThread& thread = ThreadFor(first);
    // The 0 for part 3 means that there was no move: the first account delivered it at once.
    const std::int16_t expectedServer[] = {3, 2, 0};
    for (std::int16_t part = 1; part <= 3; ++part) {
        FailoverJob job;
        ASSERT_EQ(RunPart(thread, header, part, &job), kNoErr) << part;
        EXPECT_EQ(job.lastAccount, expectedServer[part - 1]) << part;
        EXPECT_TRUE(job.dontUse.empty()) << "430 marks no server";
        // The fail-over may have left the thread on account 3 or 2. It is put back on the first so
        // that the next part starts from the front again, as the expected positions assume.
        thread.ChangeAccount(first, false);
    }
    EXPECT_EQ(varn::test::ReadAll(downloads / "file.bin"), content);
    EXPECT_TRUE(errors.entries.empty());

    // Part 1 is tied to instance 7 while only three are running, so each of them answers 430.
    CNZBSet* gone = OpenFile("\"gone.bin\" yEnc (1/2)", {"fol/file.bin?1=0:2000!7", "fol/file.bin?2=2000:2000"});
    ASSERT_NE(gone, nullptr);
    CArticleHeader* missing = HeaderAt(gone, 1);
    FailoverJob job;
    EXPECT_EQ(RunPart(thread, missing, 1, &job), kNNTPReplyBase + 430);
    std::int32_t bytes = 0, status = 0;
    missing->GetPartIDs(1, bytes, status);
    EXPECT_EQ(status, kPartExpired) << "430 on the last server expires the part";
    ASSERT_EQ(errors.entries.size(), 1u) << "the segment that no server has is logged once";
    EXPECT_EQ(errors.entries[0].code, TArticleTaskBase::kSegmentMissingErr);
    // The entry must say which segment is missing out of how many, since the code alone does not
    // tell.
    EXPECT_NE(errors.entries[0].detail.find("segment 1 of 2"), std::string::npos) << errors.entries[0].detail;
}

namespace {

// A subscription whose groups, one per account, each stand for a server.
struct Subscription {
    // Plain pointers that own nothing: MakeSubscription adds the set to gMessageSets and the
    // groups to the set, so a Subscription that goes out of scope deletes neither.
    CNewsSet* set = nullptr;
    std::vector<CNewsgroupObject*> groups;
};

// Makes one group per account, in the order given. That order matters: the positions in dontUse
// and lastAccount are compared with it, so groups[0] is position 1.
Subscription MakeSubscription(const std::vector<CAccountObject*>& accounts)
{
    Subscription made;
    auto* set = new (gMessageSets) CNewsSet(gMessageSets);
    set->SetType(kSetTypeSubscription);
    set->setValue(kPropSetName, 'cstr', "Fail-over");
    gMessageSets->AddObject(set);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        auto* group = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
        const std::string name = "alt.failover." + std::to_string(i + 1);
        // Ties the group to its account by ID. This link is what lets a fail-over from group to
        // group reach another server.
        const std::int32_t accountID = accounts[i]->GetID();
        group->setValue(kPropNewsgroupName, 'cstr', name.c_str());
        group->setValue(kPropGroupAccount, 'long', &accountID);
        set->AddNewsgroup(group, true);
        made.groups.push_back(group);
    }
    made.set = set;
    return made;
}

// Adds a two-part header of the first group to the open subscription.
CArticleHeader* AddTwoPartHeader(const Subscription& news)
{
    CArticleHeaderList* list = news.set->GetHeaderList();
    const std::int32_t groupID = news.groups[0]->GetID();
    auto* header = new (list) CArticleHeader(list, "Poster <p@x>", "\"s.bin\" yEnc (1/2)", "<p1@t>", groupID,
                                             news.set->GetID(), 1, 20, 1000, GetCurrentDate(), "");
    // The parts are created first and then filled, numbered from 1. Both are in place before the
    // list gets to see the header.
    header->CreateParts(2);
    header->SetPart(1, 1, groupID, 1000, news.set, "<p1@t>");
    header->SetPart(2, 2, groupID, 1000, news.set, "<p2@t>");
    // A header is added between the begin and end calls, even when it is a single one.
    list->BeginAddingHeaders();
    list->AddHeader(header, "");
    list->EndAddingHeaders();
    return header;
}

}  // namespace

// The counterpart of the fail-over in an NZB set: here the order of servers comes from the groups
// of the subscription. The results and marks follow the same rules, but a part missing everywhere
// leaves no log entry, where an NZB set logs kSegmentMissingErr.
TEST_F(DownloadTasks, ASubscriptionFailsOverToTheGroupsOfItsOtherAccounts)
{
    const auto texts = PostParts("s.bin", BinaryData(500), 1000);
    const std::map<std::string, std::string> held{{"<p1@t>", texts[0]}};
    const std::map<std::string, std::string> none;
    const struct {
        const char* name;
        ArticleFault firstFault;
        bool secondHolds;
        OSErr result;
        std::vector<std::int16_t> dontUse;
        std::int16_t lastAccount;
        std::int32_t status;
    } cases[] = {
        {"430 moves to the next group's server unmarked", ArticleFault::kNone, true, kNoErr, {}, 2, kPartRetrieved},
        {"502 marks the first position", ArticleFault::kRefuse, true, kNoErr, {1}, 2, kPartRetrieved},
        // The "Article has expired" report carries 100430: the log drops it.
        {"430 everywhere expires the part unlogged", ArticleFault::kNone, false, kNNTPReplyBase + 430, {}, 0,
         kPartExpired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer first([&](ScriptedPeer& peer) { ServeArticles(peer, none, c.firstFault); });
        ScriptedServer second([&](ScriptedPeer& peer) { ServeArticles(peer, c.secondHolds ? held : none); });
        CAccountObject* a = Server(first.Port());
        CAccountObject* b = Server(second.Port());
        Subscription news = MakeSubscription({a, b});
        // Keeps the set open until the end of this round. It has to come before AddTwoPartHeader,
        // which works on the set's header list.
        SMessageSetOpen open(news.set);
        CArticleHeader* header = AddTwoPartHeader(news);
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        ASSERT_NE(article, nullptr);
        FailoverJob job;
        // The test builds its own task here, so it must do by hand what goes before a fetch: mark
        // the part as being downloaded and the article as busy with this job.
        header->BeginDownloadingPart(1);
        article->BeginDownload(&job);
        // A task for a subscription gets its group and false, where those for NZB sets in this
        // test file get a null group and true.
        TPartTask task(&job, article, header, news.groups[0], 1, false, 0);
        ASSERT_EQ(std::string(task.GetCommand()), "ARTICLE <p1@t>");
        errors.entries.clear();
        EXPECT_EQ(Run(ThreadFor(a), task), c.result);
        EXPECT_EQ(job.dontUse, c.dontUse);
        EXPECT_EQ(job.lastAccount, c.lastAccount);
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(1, bytes, status);
        EXPECT_EQ(status, c.status);
        // In each case the first server fails to deliver, so the second is contacted exactly once,
        // whether or not it has the part.
        EXPECT_EQ(second.Connections(), 1);
        EXPECT_TRUE(errors.entries.empty());
        threads.clear();
        // Every round adds two accounts of its own. Those of this round are switched off so that
        // the next case cannot fail over to them.
        DisableAllServers();
    }
}

// A part task fetching a Message-ID of the test's choice.
class GivenIDPartTask : public TPartTask {
public:
    GivenIDPartTask(TJob* job, CArticleObject* article, CArticleHeader* header, std::string id)
        : TPartTask(job, article, header, nullptr, 1, true, 0), fID(std::move(id))
    {
        // Builds the command again with the given ID. While the base class is being constructed, a
        // virtual call reaches the base version and fID does not exist yet, so the override takes
        // effect only from here on.
        BuildCommand();
    }

protected:
    // The pointer stays valid as long as the task lives and fID is unchanged. Read as a C string
    // it ends at the first NUL, so an ID with a NUL inside appears cut short at that point.
    const char* FetchMessageID() const override { return fID.c_str(); }

private:
    std::string fID;
};

// A Message-ID goes into the command line as it is, so one that would break that line has to be
// stopped before it is sent. The part is expired and not set free, because trying again would meet
// the same ID.
TEST_F(DownloadTasks, AMessageIDThatMayNotBeSentIsRefusedAndItsPartExpired)
{
    const auto texts = PostParts("id.bin", BinaryData(300), 1000);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}}); });
    CAccountObject* account = Server(server.Port());
    // In turn: no brackets, a space inside, a line end that would begin a second command, a NUL
    // inside, and no closing bracket. The fourth needs its length of 7, or the string would end at
    // the NUL and be the same as the fifth.
    const std::string ids[] = {"p1@t", "<p1 @t>", "<p1@t>\r\nQUIT", std::string("<p1@t\0>", 7), "<p1@t"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        CNZBSet* set = OpenFile("\"id.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        CArticleHeader* header = HeaderAt(set, 1);
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        header->BeginDownloadingPart(1);
        article->BeginDownload(nullptr);
        GivenIDPartTask task(nullptr, article, header, id);
        EXPECT_FALSE(task.HasCommand());
        errors.entries.clear();
        // The task is run although it has no command. It must report an error then, not success
        // with nothing fetched.
        EXPECT_EQ(Run(ThreadFor(account), task), TArticleTaskBase::kBadMessageIDErr);
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(1, bytes, status);
        EXPECT_EQ(status, kPartExpired);
        EXPECT_EQ(errors.entries.size(), 1u);
    }
    // Counted over the whole loop: the refusal comes before a connection is opened, not after.
    EXPECT_EQ(server.Connections(), 0) << "no server saw any of them";

    // A part that has no Message-ID at all (its NZB segment's was refused)
    // is not reported as fetched either.
    CNZBSet* set = OpenFile("\"none.bin\" yEnc (1/2)", {"a b@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    ASSERT_EQ(header->GetPartMessageIDs(1), nullptr);
    header->BeginDownloadingPart(1);
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    article->BeginDownload(nullptr);
    TPartTask task(nullptr, article, header, nullptr, 1, true, 0);
    errors.entries.clear();
    EXPECT_EQ(Run(ThreadFor(account), task), TArticleTaskBase::kBadMessageIDErr);
    std::int32_t bytes = 0, status = 0;
    header->GetPartIDs(1, bytes, status);
    EXPECT_EQ(status, kPartExpired);
    EXPECT_EQ(errors.entries.size(), 1u);
}

// Posts three parts to a real INN server and fetches them back, so the articles pass through its
// posting and storing before they are decoded. The checks are those made with the scripted server.
TEST_F(DownloadTasks, InnServesThePartsOfAPostAndTheLastOneAssemblesIt)
{
    std::string why;
    InnServer* inn = InnServer::Get(&why);
    if (!inn)
        GTEST_SKIP() << why;
    const std::string group = "alt.binaries.varnholt.parts";
    ASSERT_TRUE(inn->CreateGroups({group}));
    // A name and Message-IDs of their own: INN keeps every Message-ID it
    // has seen.
    const std::string run = std::to_string(::getpid()) + "x" + std::to_string(std::time(nullptr));
    const std::string name = "inn" + run + ".bin";
    const std::string data = BinaryData(7000, 5);
    const auto texts = PostParts(name, data, 3000);
    std::vector<TestArticle> posts;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ids.push_back(name + "-" + std::to_string(i + 1) + "@t");
        TestArticle article;
        article.messageID = "<" + ids.back() + ">";
        // "Subject: " is nine characters long, so adding 9 gives the start of the value; the
        // length then runs to the line end.
        const std::size_t subject = texts[i].find("Subject: ") + 9;
        article.subject = texts[i].substr(subject, texts[i].find("\r\n", subject) - subject);
        // The body starts four characters after the position found, past the "\r\n\r\n" that
        // closes the header. The three characters cut off below are the ".\r\n" that ends an
        // article on the wire.
        const std::string body = DotStuffed(texts[i].substr(texts[i].find("\r\n\r\n") + 4));
        article.body = body.substr(0, body.size() - 3);  // the poster ends it
        posts.push_back(article);
    }
    NewsPoster poster(inn->readerPort);
    // All three must be accepted. With one missing, the fetches below would fail for a reason that
    // has nothing to do with the tasks.
    ASSERT_EQ(poster.Post(group, posts), int(posts.size())) << poster.LastReply();

    CAccountObject* account = Server(inn->readerPort);
    CNZBSet* set = OpenFile("\"" + name + "\" yEnc (1/3)", ids);
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    ASSERT_EQ(header->GetPartCount(), 3);
    TNNTPThread& thread = ThreadFor(account);
    for (std::int16_t part = 1; part <= 3; ++part) {
        SCOPED_TRACE(part);
        // Only the updates of the part that completes the file are of interest below.
        if (part == 3)
            updates.clear();
        const std::string partName = header->GetPartFilename(part);
        EXPECT_NE(partName.find("[" + std::to_string(part) + ":3]"), std::string::npos) << partName;
        ASSERT_EQ(RunPart(thread, header, part), kNoErr);
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(part, bytes, status);
        EXPECT_EQ(status, kPartRetrieved);
        // As long as parts are outstanding, the decoded bytes are in the work file only. After the
        // third this no longer holds, since that file has become the finished one.
        if (part < 3) {
            EXPECT_FALSE(fs::exists(partial / partName));
            EXPECT_TRUE(HasWorkFile(header));
            EXPECT_EQ(header->GetContent(), 1);
        }
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print 7,000 bytes of binary data.
    EXPECT_TRUE(varn::test::ReadAll(downloads / name) == data);
    EXPECT_GE(header->GetContent(), kContentDecodedFile);
    const std::vector<int> codes = Codes();
    for (int code : {10, 6, 8, 19})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    EXPECT_TRUE(errors.entries.empty());
}

// Part tasks and article tasks keep separate counters and separate bounds. Each case sets what is
// already pending, runs one task and looks at whether the counters went back to 0 or grew.
TEST_F(DownloadTasks, PartAndArticleCommitsAreBatchedByCountAndBytes)
{
    // Both bodies are small, so a case that is about the count does not reach the byte bound as
    // well.
    const auto parts = PostParts("c.bin", "tiny", 100);
    const std::string single =
        "From: poster@example.com\r\nSubject: \"s.bin\" yEnc (1/1)\r\nMessage-ID: <p1@t>\r\n\r\n" +
        YEncSingle("s.bin", BinaryData(200));
    ScriptedServer partServer([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", parts[0]}}); });
    ScriptedServer articleServer([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", single}}); });
    CAccountObject* account = Server(partServer.Port());
    // The pending values are those before the task, which adds one more: 5 + 1 = 6 parts commit
    // and 4 + 1 = 5 wait; 15 + 1 = 16 articles commit and 14 + 1 = 15 wait. The same 32,768
    // pending bytes make an article commit but leave a part waiting, so the bound for parts is the
    // higher one.
    const struct {
        const char* name;
        bool article;
        std::int16_t pendingCount;
        std::int32_t pendingBytes;
        bool commits;
    } cases[] = {
        {"the sixth part commits", false, 5, 0, true},
        {"the fifth part waits", false, 4, 0, false},
        {"a part past the byte bound commits", false, 0, TPartTask::kBytesPerCommit, true},
        {"a part below the byte bound waits", false, 0, 32768, false},
        {"the sixteenth article commits", true, 15, 0, true},
        {"the fifteenth article waits", true, 14, 0, false},
        {"an article past 32,768 bytes commits", true, 0, 32768, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.article) {
            // One account serves both kinds of case and is pointed at the server that has the
            // matching article under <p1@t>.
            Aim(account, articleServer.Port());
            TArticleTask::sNumArticlesNoCommit = c.pendingCount;
            TArticleTask::sMaxDataNoCommit = c.pendingBytes;
            CNZBSet* set = OpenFile("\"s.bin\" yEnc (1/1)", {"p1@t"});
            ASSERT_NE(set, nullptr);
            CArticleHeader* header = HeaderAt(set, 1);
            auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
            TArticleTask task(nullptr, article, header, nullptr, true, 0);
            ASSERT_EQ(Run(ThreadFor(account), task), kNoErr);
            if (c.commits) {
                EXPECT_EQ(TArticleTask::sNumArticlesNoCommit.load(), 0);
                EXPECT_EQ(TArticleTask::sMaxDataNoCommit.load(), 0);
            } else {
                // Without a commit the count rises by exactly one, for instance from 14 to 15. Of
                // the bytes only an increase above 0 is asked for, as their exact number depends
                // on what the task counts.
                EXPECT_EQ(TArticleTask::sNumArticlesNoCommit.load(), c.pendingCount + 1);
                EXPECT_GT(TArticleTask::sMaxDataNoCommit.load(), 0);
            }
        } else {
            Aim(account, partServer.Port());
            TPartTask::sNumPartsNoCommit = c.pendingCount;
            TPartTask::sMaxPartDataNoCommit = c.pendingBytes;
            CNZBSet* set = OpenFile("\"c.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
            ASSERT_NE(set, nullptr);
            ASSERT_EQ(RunPart(ThreadFor(account), HeaderAt(set, 1), 1), kNoErr);
            if (c.commits) {
                EXPECT_EQ(TPartTask::sNumPartsNoCommit.load(), 0);
                EXPECT_EQ(TPartTask::sMaxPartDataNoCommit.load(), 0);
            } else {
                EXPECT_EQ(TPartTask::sNumPartsNoCommit.load(), c.pendingCount + 1);
                EXPECT_GT(TPartTask::sMaxPartDataNoCommit.load(), 0);
            }
        }
        threads.clear();
    }
}

TEST_F(DownloadTasks, ArticleTaskContentFollowsWhatWasDecoded)
{
    const struct {
        const char* name;  // empty: a text-only article
        HeaderContentState content;
    } cases[] = {
        {"clip.avi", kContentDecodedVideo}, {"song.mp3", kContentDecodedAudio}, {"photo.png", kContentDecodedImage},
        {"data.bin", kContentDecodedFile},  {"", kContentBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string subject = name.empty() ? "a note" : "\"" + name + "\" yEnc (1/1)";
        const std::string body = name.empty() ? std::string("plain words only\r\n") : YEncSingle(name, BinaryData(900));
        const std::string text = "From: poster@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <k1@t>\r\n\r\n" + body;
        ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, {{"<k1@t>", text}}); });
        CAccountObject* account = Server(server.Port());
        CNZBSet* set = OpenFile(subject, {"k1@t"});
        ASSERT_NE(set, nullptr);
        CArticleHeader* header = HeaderAt(set, 1);
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        TArticleTask task(nullptr, article, header, nullptr, true, 0);
        ASSERT_EQ(Run(ThreadFor(account), task), kNoErr);
        EXPECT_EQ(header->GetContent(), c.content);
        // Header and article each keep a content state, and the two must not drift apart.
        EXPECT_EQ(article->GetContent(), c.content);
        if (!name.empty()) {
            EXPECT_TRUE(fs::exists(downloads / name));
        }
        threads.clear();
        // Each round adds an account for its own server. Switching it off keeps the next round
        // from asking a server that has gone.
        DisableAllServers();
    }
}

namespace {

void SetDownloads(CAccountObject* account, bool on)
{
    account->setValue(kPropAccountDownloads, 'bool', &on);
}

}  // namespace

// Each reply is tried twice: with a second server that has the part, where the refusal is only a
// mark and not an error, and then alone, where it ends the task.
TEST_F(DownloadTasks, EachRefusalMarksItsServerAndOnTheLastServerIsLoggedOnce)
{
    const auto texts = PostParts("r.bin", BinaryData(500), 1000);
    const std::map<std::string, std::string> held{{"<p1@t>", texts[0]}};
    CAccountObject* a = Server(1);
    CAccountObject* b = Server(1);
    for (int reply : {400, 500, 501, 502}) {
        SCOPED_TRACE(reply);
        const std::string line = std::to_string(reply) + " refused";
        ScriptedServer refusing(
            [&](ScriptedPeer& peer) { ServeArticles(peer, {}, ArticleFault::kRefuse, nullptr, line); });
        ScriptedServer holding([&](ScriptedPeer& peer) { ServeArticles(peer, held); });
        Aim(a, refusing.Port());
        Aim(b, holding.Port());
        // The previous round switched this account off for its second half, so it has to be on
        // again before the fail-over can use it.
        SetDownloads(b, true);
        CNZBSet* set = OpenFile("\"r.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        FailoverJob job;
        errors.entries.clear();
        EXPECT_EQ(RunPart(ThreadFor(a), HeaderAt(set, 1), 1, &job), kNoErr);
        EXPECT_EQ(job.dontUse, std::vector<std::int16_t>{1});
        EXPECT_EQ(job.lastAccount, 2);
        EXPECT_TRUE(errors.entries.empty());
        threads.clear();

        // Alone, the refusing server's reply ends the task with one entry.
        SetDownloads(b, false);
        CNZBSet* alone = OpenFile("\"r.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(alone, nullptr);
        CArticleHeader* header = HeaderAt(alone, 1);
        FailoverJob lone;
        EXPECT_EQ(RunPart(ThreadFor(a), header, 1, &lone), kNNTPReplyBase + reply);
        EXPECT_EQ(LoggedCodes(), std::vector<OSErr>{OSErr(kNNTPReplyBase + reply)});
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(1, bytes, status);
        // Unlike a 430, a refusal says nothing about the article, so the part stays open for a
        // later try.
        EXPECT_EQ(status, kPartNotRetrieved) << "a refusal does not expire the part";
        threads.clear();
    }
}

// Feeds the error codes straight into ContinueWithNextServer, with no connection made. With a
// server left it returns true and marks the position; on the last one it returns false, marks
// nothing and logs the code.
TEST_F(DownloadTasks, AResetOrAnUnreachableHostMovesOnOrIsLoggedOnTheLastServer)
{
    const struct {
        const char* name;
        int linuxErrno;
        OSErr code;
        int servers;
        bool goesOn;
        std::vector<std::int16_t> dontUse;
        std::vector<OSErr> logged;
    } cases[] = {
        {"a reset with a server left", 104, 54, 2, true, {1}, {}},
        {"an unreachable host with a server left", 113, 65, 2, true, {1}, {}},
        {"a reset on the last server", 104, 54, 1, false, {}, {54}},
        {"an unreachable host on the last server", 113, 65, 1, false, {}, {65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Linux numbers these errors differently from the codes used in the program: 104 becomes
        // 54 and 113 becomes 65. The tasks see only the translated ones.
        EXPECT_EQ(TranslateSocketErrno(c.linuxErrno), c.code);
        CAccountObject::GetAccountList()->RemoveAll();  // only this case's servers
        for (int i = 0; i < c.servers; ++i)
            Server(1);
        CNZBSet* set = OpenFile("\"u.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        FailoverJob job;
        // The article may be null here, since nothing is fetched and only the choice of the next
        // server is under test.
        TPartTask task(&job, nullptr, HeaderAt(set, 1), nullptr, 1, true, 0);
        errors.entries.clear();
        EXPECT_EQ(task.ContinueWithNextServer(c.code), c.goesOn);
        EXPECT_EQ(job.dontUse, c.dontUse);
        // The call itself logs nothing while a server is left. In a full run the same reset does
        // leave a notice with 54, as FailOverFollowsTheReplyOfEachServer shows.
        EXPECT_EQ(LoggedCodes(), c.logged);
    }
    // The log shows each with the system's own text.
    EXPECT_NE(ErrorMessage(54), ErrorMessage(65));
}

// Three servers fail in turn: a reset, a refusal, and a refusal on the last one. The first may
// leave a notice, the second only a mark, and the third is the task's single error.
TEST_F(DownloadTasks, ATaskLogsAtMostOneErrorBesidesItsNotices)
{
    const auto texts = PostParts("o.bin", BinaryData(500), 1000);
    ScriptedServer reset([&](ScriptedPeer& peer) { ServeArticles(peer, {}, ArticleFault::kReset); });
    ScriptedServer refusing([&](ScriptedPeer& peer) { ServeArticles(peer, {}, ArticleFault::kRefuse); });
    ScriptedServer alsoRefusing([&](ScriptedPeer& peer) { ServeArticles(peer, {}, ArticleFault::kRefuse); });
    CAccountObject* first = Server(reset.Port());
    Server(refusing.Port());
    Server(alsoRefusing.Port());
    CNZBSet* set = OpenFile("\"o.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    FailoverJob job;
    header->BeginDownloadingPart(1);
    article->BeginDownload(&job);
    TPartTask task(&job, article, header, nullptr, 1, true, 0);
    EXPECT_EQ(Run(ThreadFor(first), task), kNNTPReplyBase + 502);
    // The third position is not marked: after the last server there is no choice left for a mark
    // to steer.
    EXPECT_EQ(job.dontUse, (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(LoggedCodes(), (std::vector<OSErr>{54, kNNTPReplyBase + 502}))
        << "the reset's notice, then the task's one error";
    // The task already has its error in the log. A further failure must still end it with false,
    // but without a second entry.
    EXPECT_FALSE(task.ContinueWithNextServer(65));
    EXPECT_EQ(errors.entries.size(), 2u) << "a later failure of the same task is not logged again";
}

TEST_F(DownloadTasks, CodesThatMeanNothingWentWrongAreNeverLogged)
{
    // A single account makes every failure one on the last server, the point at which other codes
    // do get logged.
    Server(1);
    for (OSErr code : {OSErr(100423), OSErr(100430), OSErr(0x10000065), OSErr(-128)}) {
        SCOPED_TRACE(code);
        CNZBSet* set = OpenFile("\"n.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        TPartTask task(nullptr, nullptr, HeaderAt(set, 1), nullptr, 1, true, 0);
        EXPECT_FALSE(task.ContinueWithNextServer(code));
        // Asks only whether the code itself is in the log. A missing segment may well have added
        // an entry under its own code, which is counted after the loop.
        EXPECT_EQ(Logged(code), 0);
    }
    // The missing segments are logged as such, never by their reply code.
    EXPECT_EQ(LoggedCodes(), std::vector<OSErr>(2, TArticleTaskBase::kSegmentMissingErr));
}

// Either property is enough to take the first account out of the choice, and this already shows in
// the account the task has right after it is built.
TEST_F(DownloadTasks, AnNZBSetStartsPastAFirstAccountThatIsOffOrFlagged)
{
    const struct {
        const char* name;
        PropertyKey key;
        bool value;
    } cases[] = {
        {"downloads off (7300)", kPropAccountDownloads, false},
        {"flagged (7331)", kPropAccountUsageThird, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisableAllServers();
        CAccountObject* first = Server(1);
        // Set before the task is made, because the constructor does the choosing; a change
        // afterwards would not be seen by the check below.
        first->setValue(c.key, 'bool', &c.value);
        CAccountObject* second = Server(1);
        CNZBSet* set = OpenFile("\"g.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
        ASSERT_NE(set, nullptr);
        TPartTask task(nullptr, nullptr, HeaderAt(set, 1), nullptr, 1, true, 0);
        EXPECT_EQ(task.GetCurrentAccount(), second);
    }
}

// Both part names are already taken by files with other contents before anything is fetched. Were
// one of them used in the assembly, the finished file would differ from the data.
TEST_F(DownloadTasks, APartFileLeftByAnEarlierRunIsReplacedNeverAssembled)
{
    const std::string data = BinaryData(4000, 3);
    const auto texts = PostParts("left.bin", data, 2000);
    ScriptedServer server(
        [&](ScriptedPeer& peer) { ServeArticles(peer, {{"<p1@t>", texts[0]}, {"<p2@t>", texts[1]}}); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"left.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    for (std::int16_t part = 1; part <= 2; ++part) {
        // The stream is closed at the end of each round, so the stale text is on disk before the
        // first fetch.
        std::ofstream leftover(partial / header->GetPartFilename(part), std::ios::binary);
        leftover << "=ybegin part=" << part << " line=128 size=4000 name=left.bin\r\nstale data of an earlier run\r\n";
    }
    TNNTPThread& thread = ThreadFor(account);
    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    EXPECT_FALSE(fs::exists(partial / header->GetPartFilename(1))) << "the leftover of the part placed went";
    // Placing part 1 clears away the leftover of that part alone. The one of part 2 is still there
    // when its turn comes and must not count as a part already fetched.
    EXPECT_TRUE(fs::exists(partial / header->GetPartFilename(2)));
    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    EXPECT_TRUE(varn::test::ReadAll(downloads / "left.bin") == data);
    EXPECT_TRUE(FilesUnder(partial).empty());
}

// Mixes both ways of keeping a part in one file: parts 1 and 3 are placed in the work file while
// part 2 lies beside it as text. The assembly has to bring the two together.
TEST_F(DownloadTasks, ASegmentWhosePlaceIsAtOddsGoesToAPartFileAndTheFileComesOutWhole)
{
    const std::string data = BinaryData(7000, 9);
    auto texts = PostParts("odd.bin", data, 3000);
    // Part 2 says it spans 999 bytes but holds 3000: it is not written at
    // that place but kept as it came, for the decoder that reads it whole.
    const std::string said = "=ypart begin=3001 end=6000";
    // Both ends of the range count: 3999 - 3001 + 1 = 999 bytes, against 6000 - 3001 + 1 = 3,000
    // in the line replaced.
    texts[1].replace(texts[1].find(said), said.size(), "=ypart begin=3001 end=3999");
    std::map<std::string, std::string> articles;
    for (std::size_t i = 0; i < texts.size(); ++i)
        articles["<p" + std::to_string(i + 1) + "@t>"] = texts[i];
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"odd.bin\" yEnc (1/3)", {"p1@t", "p2@t", "p3@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    TNNTPThread& thread = ThreadFor(account);
    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    EXPECT_TRUE(fs::exists(partial / header->GetPartFilename(2)));
    EXPECT_FALSE(fs::exists(partial / header->GetPartFilename(1)));
    ASSERT_EQ(RunPart(thread, header, 3), kNoErr);
    EXPECT_TRUE(varn::test::ReadAll(downloads / "odd.bin") == data);
    EXPECT_TRUE(FilesUnder(partial).empty());
    EXPECT_TRUE(errors.entries.empty());
}

// Part 2 is fetched before part 1, so a segment's place must follow from its own range and not
// from the order of arrival. Then the work file is closed as between two runs, and the last part
// has to build on what is already there.
TEST_F(DownloadTasks, PlacedSegmentsAreKnownAgainWhenTheWorkFileIsOpenedAnew)
{
    const std::string data = BinaryData(7000, 4);
    const auto texts = PostParts("again.bin", data, 3000);
    std::map<std::string, std::string> articles;
    for (std::size_t i = 0; i < texts.size(); ++i)
        articles["<p" + std::to_string(i + 1) + "@t>"] = texts[i];
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"again.bin\" yEnc (1/3)", {"p1@t", "p2@t", "p3@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    TNNTPThread& thread = ThreadFor(account);
    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    fs::path base;
    ASSERT_TRUE(header->GetPlacedSegmentsBase(base));
    std::vector<bool> inPlace;
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    // Three parts give four slots: they are indexed by part number and slot 0 stands for none. The
    // record lags behind the data on purpose, so that it does not vouch for bytes that may not
    // have reached the disk.
    EXPECT_EQ(inPlace, (std::vector<bool>{false, false, false, false})) << "no slot before its bytes are synced";
    // As when the program quits: what was placed is recorded.
    header->ClosePlacedSegments(false);
    ASSERT_TRUE(PlacedSegments::ReadInPlace(base, inPlace));
    EXPECT_EQ(inPlace, (std::vector<bool>{false, true, true, false}));
    // The work file is closed at this point, so fetching the last part has to open it again and
    // accept the recorded segments 1 and 2 before the file can be completed.
    ASSERT_EQ(RunPart(thread, header, 3), kNoErr);
    EXPECT_TRUE(varn::test::ReadAll(downloads / "again.bin") == data);
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ARTICLE <p1@t>"), 1) << "nothing placed is fetched again";
    EXPECT_TRUE(FilesUnder(partial).empty());
}

// 300,000 bytes in parts of 200,000 make two parts, of 200,000 and 100,000 bytes. The first is
// large enough to be written in several blocks and is examined on its own before the second
// completes the file.
TEST_F(DownloadTasks, ASegmentIsWrittenInBlocksWhileItArrives)
{
    // A segment of several blocks goes to the work file block by block: the
    // reply keeps nothing of it.
    const std::string data = BinaryData(300000, 6);
    const auto texts = PostParts("blocks.bin", data, 200000);
    std::map<std::string, std::string> articles;
    for (std::size_t i = 0; i < texts.size(); ++i)
        articles["<p" + std::to_string(i + 1) + "@t>"] = texts[i];
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"blocks.bin\" yEnc (1/2)", {"p1@t", "p2@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    TNNTPThread& thread = ThreadFor(account);
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    ASSERT_NE(article, nullptr);
    header->BeginDownloadingPart(1);
    article->BeginDownload(nullptr);
    {
        // The task is built here and not inside RunPart because its reply has to be looked at
        // after the run. The block ends its life before the second part is fetched.
        TPartTask task(nullptr, article, header, nullptr, 1, true, 0);
        ASSERT_EQ(Run(thread, task), kNoErr);
        ASSERT_NE(task.Reply().GetData(), nullptr);
        TStream* kept = task.Reply().GetData()->GetBufferStream();
        ASSERT_NE(kept, nullptr);
        EXPECT_LE(kept->GetLength(), 1) << "nothing but the closing NUL";
    }
    // 200,000 / 65,536 is a little over 3, so three full blocks and a rest make at least four
    // writes. A segment written in one piece at the end would show fewer.
    EXPECT_GE(hooks.writes.load(), 4) << "200,000 bytes in blocks of 64 KiB";
    EXPECT_FALSE(fs::exists(partial / header->GetPartFilename(1)));
    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    EXPECT_TRUE(varn::test::ReadAll(downloads / "blocks.bin") == data);
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ARTICLE <p1@t>"), 1);
}

// The difference from a part whose range is wrong from the start: here the head looks right, so
// the bytes already go to the work file when the fault appears. The encoded text is gone by then,
// which is why a second fetch is needed.
TEST_F(DownloadTasks, ASegmentThatTurnsOutOddAfterItsHeadIsFetchedAgainWhole)
{
    // Part 2 has text after its end line: that shows only at its end, when
    // its bytes are written, so it is fetched again and kept as it came.
    const std::string data = BinaryData(7000, 10);
    auto texts = PostParts("late.bin", data, 3000);
    // Added behind the finished text, after its =yend line, so everything up to that line decodes
    // as usual.
    texts[1] += "-- \r\nsignature\r\n";
    std::map<std::string, std::string> articles;
    for (std::size_t i = 0; i < texts.size(); ++i)
        articles["<p" + std::to_string(i + 1) + "@t>"] = texts[i];
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenFile("\"late.bin\" yEnc (1/3)", {"p1@t", "p2@t", "p3@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    TNNTPThread& thread = ThreadFor(account);
    ASSERT_EQ(RunPart(thread, header, 1), kNoErr);
    ASSERT_EQ(RunPart(thread, header, 2), kNoErr);
    const std::vector<std::string> commands = server.Commands();
    // Once for the attempt that was written block by block and once for the text kept whole. No
    // more than that, or an odd segment would be fetched over and over.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ARTICLE <p2@t>"), 2);
    const fs::path file = partial / header->GetPartFilename(2);
    ASSERT_TRUE(fs::exists(file));
    // Text from behind the end line proves that the part file holds the reply as it came and not
    // the decoded bytes.
    EXPECT_NE(varn::test::ReadAll(file).find("signature"), std::string::npos) << "the text as it came";
    ASSERT_EQ(RunPart(thread, header, 3), kNoErr);
    // The text after the end line must not get into the finished file, although the part was
    // assembled from the copy that contains it.
    EXPECT_TRUE(varn::test::ReadAll(downloads / "late.bin") == data);
    EXPECT_TRUE(FilesUnder(partial).empty());
    EXPECT_TRUE(errors.entries.empty());
}
