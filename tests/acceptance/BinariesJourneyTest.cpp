// The binaries journey, as a person walks it: three news servers are typed
// into the servers pane (one primary, two fill servers), NZB files are
// opened with File > Open NZB... (or handed over by a second start of the
// program) and downloaded with Download > Download.
// The servers are NServ instances, each holding only some segments, so
// that every segment comes through fail-over, some from the first server
// after a later one was asked.  The journey checks the files by their
// bytes on disk and by what each server was asked:
//  - an NZB spread over the three servers arrives whole, no repair needed;
//  - an NZB of RAR volumes and PAR2 files with one segment no server holds:
//    the segment is asked of every server and reported missing in the
//    Errors window, par2 repairs the volume and the archive is extracted;
//  - an NZB of a ZIP archive is expanded.
// The closing table of each NZB (printed) tells which server answered
// which segment.
#include "acceptance/support/ProgramDriver.h"
#include "support/InnServer.h"
#include "support/LocalServerTools.h"
#include "support/NServServer.h"
#include "support/NewsPoster.h"
#include "support/StoredRarWriter.h"

#include "app/engine/SingleInstance.h"
#include "bodies/Crc32.h"
#include "platform/UserDefaultsStore.h"
#include "ui/browser/SetProgressView.h"
#include "ui/groups/GroupTableView.h"
#include "ui/kit/Toolbar.h"
#include "ui/shell/ShellController.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace varn::acceptance {
namespace {

namespace fs = std::filesystem;

constexpr int kServers = 3;

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Bytes that are not text: every byte value, and yEnc's escapes.
std::string binaryData(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned v = seed;
    for (std::size_t i = 0; i < size; ++i) {
        v = v * 1103515245u + 12345u;
        data[i] = char(i % 3 == 0 ? i & 0xFF : (v >> 16) & 0xFF);
    }
    return data;
}

// Whether some file named name below root holds exactly bytes.
bool foundBelow(const fs::path& root, const std::string& name, const std::string& bytes)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename() == name && readFile(it->path()) == bytes)
            return true;
    return false;
}

// One segment of an NZB: the NServ Message-ID (folder/file?N=offset:size,
// "!k" when only server k holds it) and its size.
struct Segment {
    std::string id;
    std::size_t bytes = 0;
    // The server that holds it (0: every server, kServers + 1: none).
    int holder = 0;
};

struct NZBFile {
    std::string name;
    std::vector<Segment> segments;
};

// The segments of a file in the data folder's folder, segmentSize bytes
// each; holderOf(n) names the server that holds segment n (0-based).
NZBFile segmentsOf(const fs::path& file, const std::string& folder, std::size_t segmentSize,
                   const std::function<int(int)>& holderOf)
{
    NZBFile nzbFile;
    nzbFile.name = file.filename().string();
    const std::size_t size = fs::file_size(file);
    for (std::size_t offset = 0, n = 0; offset < size; offset += segmentSize, ++n) {
        Segment segment;
        segment.bytes = std::min(segmentSize, size - offset);
        segment.holder = holderOf(int(n));
        segment.id = folder + "/" + nzbFile.name + "?" + std::to_string(n + 1) + "=" + std::to_string(offset) + ":" +
                     std::to_string(segment.bytes);
        if (segment.holder != 0)
            segment.id += "!" + std::to_string(segment.holder);
        nzbFile.segments.push_back(segment);
    }
    return nzbFile;
}

std::string makeNZB(const std::vector<NZBFile>& files, const std::string& label)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.0//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.0.dtd\">\n"
           "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
    int number = 0;
    for (const NZBFile& file : files) {
        ++number;
        char series[96];
        std::snprintf(series, sizeof series, "%s [%02d/%02zu] - ", label.c_str(), number, files.size());
        out << " <file poster=\"poster@example.com\" date=\"1300000000\" subject=\"" << series << "&quot;"
            << file.name << "&quot; yEnc (1/" << file.segments.size()
            << ")\">\n  <groups><group>alt.binaries.test</group></groups>\n  <segments>\n";
        int n = 0;
        for (const Segment& segment : file.segments)
            out << "   <segment bytes=\"" << segment.bytes << "\" number=\"" << ++n << "\">" << segment.id
                << "</segment>\n";
        out << "  </segments>\n </file>\n";
    }
    out << "</nzb>\n";
    return out.str();
}

// One yEnc part of data (parts of partSize bytes), ready for POST: lines
// of 128 encoded bytes, dots at line starts doubled.  With damaged one
// byte of the part's data is changed after its checksum was taken, as a
// part damaged on its way.
std::string yEncPart(const std::string& name, const std::string& data, int number, int total, std::size_t partSize,
                     bool damaged = false)
{
    const std::size_t begin = std::size_t(number - 1) * partSize;
    std::string piece = data.substr(begin, partSize);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32Update(0, piece.data(), piece.size()));
    if (damaged)
        piece[piece.size() / 2] = char(piece[piece.size() / 2] ^ 0x5A);
    std::string body = "=ybegin part=" + std::to_string(number) + " total=" + std::to_string(total) +
                       " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n=ypart begin=" +
                       std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()) + "\r\n";
    std::string line;
    auto endLine = [&] {
        // A line never ends in a space or a tab.
        if (line.back() == ' ' || line.back() == '\t') {
            const char last = line.back();
            line.back() = '=';
            line += char(last + 64);
        }
        if (line.front() == '.')
            line.insert(line.begin(), '.');
        body += line + "\r\n";
        line.clear();
    };
    for (const char byte : piece) {
        const unsigned char c = static_cast<unsigned char>(byte + 42);
        const bool edge = line.empty() && (c == ' ' || c == '\t');
        if (c == 0 || c == '\n' || c == '\r' || c == '=' || edge) {
            line += '=';
            line += char(c + 64);
        } else {
            line += char(c);
        }
        if (line.size() >= 128)
            endLine();
    }
    if (!line.empty())
        endLine();
    return body + "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(number) + " pcrc32=" +
           crc + "\r\n";
}

// Three news servers: NServ processes of their own (so that each keeps its
// own log of what it was asked), server k answering as NServ's instance k,
// so that a Message-ID ending "!k" is held by server k only.
class NewsServers {
public:
    // options: NServ's switches for every server (a throttle).
    NewsServers(const fs::path& data, const fs::path& logs, const std::vector<std::string>& options = {})
    {
        for (int k = 1; k <= kServers; ++k) {
            fLogs.push_back(logs / ("server" + std::to_string(k) + ".log"));
            fServers.push_back(std::make_unique<test::NServServer>(data, k, fLogs.back(), options));
        }
    }
    bool running() const
    {
        return std::all_of(fServers.begin(), fServers.end(), [](const auto& server) { return server->Running(); });
    }
    std::uint16_t port(int k) const { return fServers[std::size_t(k - 1)]->Port(k); }

    // The Message-IDs server k was asked for, in order.
    std::vector<std::string> asked(int k) const
    {
        std::vector<std::string> ids;
        std::ifstream in(fLogs[std::size_t(k - 1)]);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t received = line.find("Received: ");
            if (received == std::string::npos)
                continue;
            const std::size_t open = line.find('<', received);
            const std::size_t close = line.find('>', open);
            if (open != std::string::npos && close != std::string::npos)
                ids.push_back(line.substr(open + 1, close - open - 1));
        }
        return ids;
    }
    bool wasAsked(int k, const std::string& id) const
    {
        const std::vector<std::string> ids = asked(k);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // Per segment of the files: which servers were asked, and which one
    // answered it (NServ answers a segment when it holds it).
    std::string table(const std::string& title, const std::vector<NZBFile>& files) const
    {
        std::ostringstream out;
        out << title << ": segment / servers asked / answered by\n";
        for (const NZBFile& file : files)
            for (std::size_t n = 0; n < file.segments.size(); ++n) {
                const Segment& segment = file.segments[n];
                std::string askedOf, answeredBy;
                for (int k = 1; k <= kServers; ++k)
                    if (wasAsked(k, segment.id)) {
                        askedOf += (askedOf.empty() ? "" : ",") + std::to_string(k);
                        if (segment.holder == 0 || segment.holder == k)
                            answeredBy += (answeredBy.empty() ? "" : ",") + std::to_string(k);
                    }
                out << "  " << file.name << " #" << n + 1 << "  asked " << (askedOf.empty() ? "-" : askedOf)
                    << "  answered " << (answeredBy.empty() ? "none" : answeredBy) << "\n";
            }
        return out.str();
    }

private:
    std::vector<fs::path> fLogs;
    std::vector<std::unique_ptr<test::NServServer>> fServers;
};

// Answers the program's file dialogs (modal ones too, which run their own
// loop): a file panel with the file to open (once), a folder chooser with
// the folder to choose (each time it asks).
class FileDialogAnswerer {
public:
    FileDialogAnswerer()
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            for (QWidget* window : shownWindows())
                if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
                    const bool folder = dialog->fileMode() == QFileDialog::Directory;
                    QString& path = folder ? fFolder : fFile;
                    if (path.isEmpty())
                        continue;
                    dialog->selectFile(path);
                    // As the panel's Open (Choose) button.
                    QMetaObject::invokeMethod(dialog, "accept");
                    if (!folder)
                        path.clear();
                    ++(folder ? fFolders : fFiles);
                    return;
                }
        });
        fTimer.start(50);
    }
    void openFile(const fs::path& path) { fFile = QString::fromStdString(path.string()); }
    void chooseFolder(const fs::path& path) { fFolder = QString::fromStdString(path.string()); }
    int filesOpened() const { return fFiles; }
    int foldersChosen() const { return fFolders; }

private:
    QTimer fTimer;
    QString fFile, fFolder;
    int fFiles = 0, fFolders = 0;
};

QString errorsText()
{
    auto* text = shownChild<QPlainTextEdit>(QString(), shownWindow(QStringLiteral("Errors")));
    return text != nullptr ? text->toPlainText() : QString();
}

// The texts the Activity window shows now.
QString activityText()
{
    QStringList texts;
    if (QWidget* window = shownWindow(QStringLiteral("Activity")))
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
    return texts.join(QLatin1Char('|'));
}

// The main texts of the progress area's rows shown now, between bars.
std::string progressAreaText()
{
    std::string text;
    for (QWidget* window : shownWindows())
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (auto* row = dynamic_cast<ui::browser::SetProgressView*>(widget); row != nullptr && row->isVisible())
                text += row->mainText() + "|";
    return text;
}

// The files list's rows as drawn, one line each, cells between bars.
std::string filesText()
{
    auto* table = shownChild<QAbstractItemView>(QStringLiteral("HeaderTableView"));
    if (table == nullptr || table->model() == nullptr)
        return {};
    std::string text;
    QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            text += model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString() + "|";
        text += "\n";
    }
    return text;
}

// The status images of the files list's rows (its first column).
QStringList rowStatuses()
{
    QStringList statuses;
    auto* table = shownChild<QAbstractItemView>(QStringLiteral("HeaderTableView"));
    if (table == nullptr || table->model() == nullptr)
        return statuses;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        statuses << table->model()->data(table->model()->index(row, 0), Qt::UserRole).toString();
    return statuses;
}

// The browser window's Stop All toolbar item; none when not shown.
ui::kit::ToolbarItem* stopAllButton(ProgramRun& run)
{
    QWidget* browser = run.browserWindow();
    auto* toolbar = browser != nullptr ? browser->findChild<ui::kit::Toolbar*>() : nullptr;
    return toolbar != nullptr ? toolbar->itemWithIdentifier(QStringLiteral("Toolbar Stop All")) : nullptr;
}

// Whether Stop All can be chosen now: the browser window's toolbar button
// (as last refreshed) or the Download menu's item (validated as the menu
// opens).
bool stopAllEnabled(ProgramRun& run)
{
    ui::kit::ToolbarItem* button = stopAllButton(run);
    return (button != nullptr && button->isEnabled()) ||
           run.menuItemEnabled(QStringLiteral("Download"), QStringLiteral("Stop All"));
}

class BinariesJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::NServServer::Available())
            GTEST_SKIP() << "nzbget (NServ) is not installed";
        if (!fs::exists("/usr/bin/par2") || !fs::exists("/usr/bin/zip"))
            GTEST_SKIP() << "par2 or zip is not installed";
        char pattern[] = "/tmp/varnholt-binaries-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        fScratch = made;
        fs::create_directories(data() / "posts");
        fs::create_directories(fScratch / "logs");
        fs::create_directories(fScratch / "source");
        fs::create_directories(fScratch / "nzb");
    }
    void TearDown() override
    {
        if (!fScratch.empty() && std::getenv("VARNHOLT_KEEP_PROFILE") == nullptr) {
            std::error_code ec;
            fs::remove_all(fScratch, ec);
        }
    }

    fs::path data() const { return fScratch / "data"; }
    fs::path source() const { return fScratch / "source"; }

    // A file of the post: written into NServ's data folder (which serves
    // it) and kept in the source folder to compare with.
    fs::path post(const std::string& name, const std::string& bytes)
    {
        writeFile(data() / "posts" / name, bytes);
        writeFile(source() / name, bytes);
        return data() / "posts" / name;
    }

    fs::path writeNZB(const std::string& name, const std::vector<NZBFile>& files)
    {
        const fs::path file = fScratch / "nzb" / name;
        writeFile(file, makeNZB(files, fs::path(name).stem().string()));
        return file;
    }

    // The three servers typed into the servers pane the first start shows:
    // server 1 primary, servers 2 and 3 fill servers; saved as the
    // preferences window closes.
    void addServers(NewsServers& servers, int count = kServers)
    {
        QWidget* pane = nullptr;
        ASSERT_EVENTUALLY((pane = shownChild<QWidget>(QStringLiteral("ServersPane"))) != nullptr);
        for (int k = 1; k <= count; ++k) {
            if (k > 1) {
                click(buttonTitled(pane, QStringLiteral("+")));
                ASSERT_EVENTUALLY(shownChild<QLineEdit>(QStringLiteral("ServerHost"), pane)->text().isEmpty());
            }
            typeInto(shownChild<QLineEdit>(QStringLiteral("ServerDescription"), pane),
                     QStringLiteral("Server %1").arg(k));
            typeInto(shownChild<QLineEdit>(QStringLiteral("ServerHost"), pane), QStringLiteral("127.0.0.1"));
            typeInto(shownChild<QLineEdit>(QStringLiteral("ServerPort"), pane), QString::number(servers.port(k)));
            if (k > 1) {
                auto* usage = shownChild<QComboBox>(QStringLiteral("ServerUsage"), pane);
                ASSERT_NE(usage, nullptr) << describeScreen();
                usage->setCurrentIndex(usage->findText(QStringLiteral("Fill server")));
            }
        }
        QWidget* preferences = pane->window();
        preferences->close();
        ASSERT_EVENTUALLY(!shownAlerts().empty());
        ASSERT_TRUE(answerAlert(QStringLiteral("Save"))) << describeScreen();
        ASSERT_EVENTUALLY(!preferences->isVisible());
    }

    // File > Open NZB..., the file chosen in the panel.
    void openNZB(ProgramRun& run, FileDialogAnswerer& dialogs, const fs::path& nzb)
    {
        const int before = dialogs.filesOpened();
        dialogs.openFile(nzb);
        run.chooseMenuItem(QStringLiteral("File"), QStringLiteral("Open NZB..."));
        ASSERT_EVENTUALLY(dialogs.filesOpened() > before);
    }

    // A second start of the program with the NZB file as its argument:
    // it finds the running program and hands the file over, as a start
    // from a file manager or a browser does.
    void handOver(const fs::path& nzb)
    {
        SingleInstance second;
        ASSERT_EQ(second.Claim(), SingleInstance::Role::kSecondary);
        std::atomic<int> taken{-1};
        std::thread start([&] { taken = second.HandOver({nzb.string()}) ? 1 : 0; });
        const bool answered = waitUntil([&] { return taken.load() >= 0; });
        start.join();
        ASSERT_TRUE(answered);
        ASSERT_EQ(taken.load(), 1) << "the running program did not take " << nzb;
    }

    // Download > Download, once the opened set shows (its files are
    // listed: the set shown before is gone) with its queued files.
    void download(ProgramRun& run, const std::string& setName)
    {
        ASSERT_TRUE(waitUntil([&] { return filesText().find(setName) != std::string::npos; }))
            << setName << " is not shown\n" << filesText() << describeScreen();
        chooseDownload(run);
    }

    // Download > Download, with the browser window in front.
    void chooseDownload(ProgramRun& run)
    {
        // The browser window in front, as a person clicks it first.
        QWidget* browser = run.browserWindow();
        ASSERT_NE(browser, nullptr);
        browser->raise();
        browser->activateWindow();
        QApplication::setActiveWindow(browser);
        ASSERT_TRUE(waitUntil([&] { return browser->isActiveWindow(); }));
        ASSERT_TRUE(waitUntil([&] { return run.menuItemEnabled(QStringLiteral("Download"), QStringLiteral("Download")); }))
            << describeScreen();
        run.chooseMenuItem(QStringLiteral("Download"), QStringLiteral("Download"));
    }

    fs::path fScratch;
};

TEST_F(BinariesJourney, NZBDownloadsOverThreeServersWithFailOverRepairAndExtraction)
{
    // (a) Two files whose segments each only one server holds, in turns
    //     that make every connection move on and come back to server 1.
    const std::vector<int> turns{2, 3, 1, 3, 1, 2, 1};
    std::vector<NZBFile> spread;
    std::map<std::string, std::string> spreadBytes;
    for (int f = 0; f < 2; ++f) {
        const std::string name = "spread" + std::to_string(f) + ".bin";
        const std::string bytes = binaryData(7 * 3000 - 500 * f, 11 + f);
        spreadBytes[name] = bytes;
        spread.push_back(segmentsOf(post(name, bytes), "posts", 3000,
                                    [&](int n) { return turns[std::size_t(n + f) % turns.size()]; }));
    }

    // (b) A file in three RAR volumes with PAR2 files; one segment of the
    //     second volume is held by no server.
    const std::string movie = binaryData(48000, 5);
    std::vector<fs::path> volumes = test::StoredRarWriter(test::RarFormat::kRar5)
                                        .Write(source(), "show", {{"show.mkv", movie}}, 17000);
    ASSERT_EQ(volumes.size(), 3u);
    std::vector<std::string> par2 = {"/usr/bin/par2", "create", "-q", "-s1024", "-r12", "-n1",
                                     (source() / "show.par2").string()};
    for (const fs::path& volume : volumes)
        par2.push_back(volume.string());
    ASSERT_EQ(test::RunProgram(par2), 0);
    std::vector<fs::path> showFiles = volumes;
    for (const auto& entry : fs::directory_iterator(source()))
        if (entry.path().extension() == ".par2")
            showFiles.push_back(entry.path());
    std::sort(showFiles.begin() + 3, showFiles.end());
    ASSERT_GE(showFiles.size(), 5u);
    std::vector<NZBFile> show;
    std::string missingID;
    for (const fs::path& file : showFiles) {
        fs::copy_file(file, data() / "posts" / file.filename(), fs::copy_options::overwrite_existing);
        const bool second = file.filename() == volumes[1].filename();
        show.push_back(segmentsOf(data() / "posts" / file.filename(), "posts", 4000, [&](int n) {
            if (second && n == 2)
                return kServers + 1;
            return turns[std::size_t(n) % turns.size()];
        }));
        if (second)
            missingID = show.back().segments[2].id;
    }
    ASSERT_FALSE(missingID.empty());

    // (c) A ZIP archive of two files.
    const std::string notes = "Notes of the journey.\n";
    const std::string picture = binaryData(9000, 23);
    writeFile(source() / "notes.txt", notes);
    writeFile(source() / "picture.dat", picture);
    ASSERT_EQ(test::RunProgram({"/usr/bin/zip", "-q", "-j", (data() / "posts" / "bundle.zip").string(),
                                (source() / "notes.txt").string(), (source() / "picture.dat").string()}),
              0);
    const std::vector<NZBFile> bundle{
        segmentsOf(data() / "posts" / "bundle.zip", "posts", 3000, [&](int n) { return turns[std::size_t(n) % 3]; })};

    NewsServers servers(data(), fScratch / "logs");
    ASSERT_TRUE(servers.running());

    Profile profile;
    // The default download folder is the desktop's.
    const fs::path downloads = profile.home() / "Downloads";
    fs::create_directories(downloads);
    {
        ProgramRun run(profile);
        addServers(servers);
        ASSERT_FALSE(HasFatalFailure());
        FileDialogAnswerer dialogs;
        dialogs.chooseFolder(downloads);

        // (a) Opened and downloaded: the download folder is confirmed once.
        openNZB(run, dialogs, writeNZB("spread.nzb", spread));
        ASSERT_FALSE(HasFatalFailure());
        download(run, "spread");
        ASSERT_FALSE(HasFatalFailure());
        for (const auto& [name, bytes] : spreadBytes)
            ASSERT_TRUE(waitUntil([&] { return foundBelow(downloads, name, bytes); }))
                << name << "\n" << describeScreen();
        std::cout << servers.table("spread.nzb", spread);
        // The files list follows the work without another set shown:
        // every file gets its check mark; Stop All goes out once no
        // connection works.
        EXPECT_EVENTUALLY(!rowStatuses().isEmpty() &&
                          rowStatuses().filter(QStringLiteral("Checkmark")).size() == rowStatuses().size())
            << rowStatuses().join(QLatin1Char(',')).toStdString();
        ASSERT_NE(stopAllButton(run), nullptr) << describeScreen();
        EXPECT_EVENTUALLY(!stopAllEnabled(run)) << describeScreen();
        for (const NZBFile& file : spread)
            for (const Segment& segment : file.segments)
                EXPECT_TRUE(servers.wasAsked(segment.holder, segment.id)) << segment.id;

        // (c) The ZIP archive, handed over by a second start, is expanded.
        handOver(writeNZB("bundle.nzb", bundle));
        ASSERT_FALSE(HasFatalFailure());
        download(run, "bundle");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] {
            return foundBelow(downloads, "notes.txt", notes) && foundBelow(downloads, "picture.dat", picture);
        })) << describeScreen() << activityText().toStdString() << "\n" << filesText()
                                      << errorsText().toStdString();
        std::cout << servers.table("bundle.nzb", bundle);

        // (b) One segment no server holds: asked of every server, reported
        //     missing; par2 repairs and the archive is extracted.
        openNZB(run, dialogs, writeNZB("show.nzb", show));
        ASSERT_FALSE(HasFatalFailure());
        download(run, "show");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return foundBelow(downloads, "show.mkv", movie); })) << describeScreen();
        std::cout << servers.table("show.nzb", show);
        for (int k = 1; k <= kServers; ++k)
            EXPECT_TRUE(servers.wasAsked(k, missingID)) << "server " << k << " was not asked for " << missingID;
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Errors"));
        EXPECT_EVENTUALLY(errorsText().contains(QStringLiteral("Segment missing on every server")) &&
                          errorsText().contains(QString::fromStdString(volumes[1].filename().string())))
            << errorsText().toStdString();
        // The entry names the servers that were asked.
        EXPECT_TRUE(errorsText().contains(QStringLiteral("servers asked:")) &&
                    errorsText().contains(QStringLiteral("Server 1")) &&
                    errorsText().contains(QStringLiteral("Server 2")) &&
                    errorsText().contains(QStringLiteral("Server 3")))
            << errorsText().toStdString();

        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

TEST_F(BinariesJourney, AnNZBThatStartsOnItsOwnInAFreshProfileAsksForTheDownloadFolder)
{
    // A home without a download or desktop folder, and opened NZB files
    // set to start downloading at once.
    const std::string bytes = binaryData(9000, 31);
    const std::vector<NZBFile> files{
        segmentsOf(post("first.bin", bytes), "posts", 3000, [](int) { return 0; })};
    NewsServers servers(data(), fScratch / "logs");
    ASSERT_TRUE(servers.running());
    Profile profile;
    {
        platform::UserDefaultsStore defaults(profile.config() / "Varnholt" / "Varnholt.plist");
        ASSERT_TRUE(defaults.SetObjectForKey("AutoStartDownloads", platform::PropertyValue(true)));
        ASSERT_TRUE(defaults.Synchronize());
    }
    {
        ProgramRun run(profile);
        addServers(servers, 1);
        ASSERT_FALSE(HasFatalFailure());
        // The download folder is asked for; once chosen, the set starts.
        FileDialogAnswerer dialogs;
        const fs::path chosen = profile.home() / "Chosen";
        fs::create_directories(chosen);
        dialogs.chooseFolder(chosen);
        openNZB(run, dialogs, writeNZB("first.nzb", files));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return dialogs.foldersChosen() > 0; }))
            << "no folder was asked for\n" << describeScreen();
        EXPECT_TRUE(waitUntil([&] { return foundBelow(chosen, "first.bin", bytes); })) << describeScreen();
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Errors"));
        EXPECT_FALSE(errorsText().contains(QStringLiteral("internal error"))) << errorsText().toStdString();

        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

// A set that cannot be made whole (more segments missing on every server
// than its recovery files can repair) shows as failed, never complete.
TEST_F(BinariesJourney, ASetThatCannotBeRepairedShowsAsFailed)
{
    const std::string movie = binaryData(40000, 7);
    std::vector<fs::path> volumes = test::StoredRarWriter(test::RarFormat::kRar5)
                                        .Write(source(), "broken", {{"broken.mkv", movie}}, 14000);
    ASSERT_EQ(volumes.size(), 3u);
    std::vector<std::string> par2 = {"/usr/bin/par2", "create", "-q", "-s1024", "-r3", "-n1",
                                     (source() / "broken.par2").string()};
    for (const fs::path& volume : volumes)
        par2.push_back(volume.string());
    ASSERT_EQ(test::RunProgram(par2), 0);
    std::vector<fs::path> brokenFiles = volumes;
    for (const auto& entry : fs::directory_iterator(source()))
        if (entry.path().extension() == ".par2")
            brokenFiles.push_back(entry.path());
    std::vector<NZBFile> broken;
    for (const fs::path& file : brokenFiles) {
        fs::copy_file(file, data() / "posts" / file.filename(), fs::copy_options::overwrite_existing);
        // Two whole segments of the first two volumes are held by no server.
        const bool damaged = file.filename() == volumes[0].filename() || file.filename() == volumes[1].filename();
        broken.push_back(segmentsOf(data() / "posts" / file.filename(), "posts", 4000,
                                    [&](int n) { return damaged && n == 1 ? kServers + 1 : 0; }));
    }
    NewsServers servers(data(), fScratch / "logs");
    ASSERT_TRUE(servers.running());
    Profile profile;
    const fs::path downloads = profile.home() / "Downloads";
    fs::create_directories(downloads);
    {
        ProgramRun run(profile);
        addServers(servers, 1);
        ASSERT_FALSE(HasFatalFailure());
        FileDialogAnswerer dialogs;
        dialogs.chooseFolder(downloads);
        openNZB(run, dialogs, writeNZB("broken.nzb", broken));
        ASSERT_FALSE(HasFatalFailure());
        download(run, "broken");
        ASSERT_FALSE(HasFatalFailure());
        // The set's collection row: failed once repair gave up.
        EXPECT_TRUE(waitUntil([&] {
            const QStringList statuses = rowStatuses();
            return !statuses.isEmpty() && statuses.front().startsWith(QStringLiteral("Failed"));
        }, std::chrono::seconds(120))) << rowStatuses().join(QLatin1Char(',')).toStdString() << "\n" << filesText();
        EXPECT_FALSE(rowStatuses().join(QLatin1Char(',')).contains(QStringLiteral("Checkmark")))
            << rowStatuses().join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(foundBelow(downloads, "broken.mkv", movie));
        // The progress area names it as failed too.
        EXPECT_TRUE(waitUntil([&] { return progressAreaText().find("Failed: broken") != std::string::npos; }))
            << progressAreaText();
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Errors"));
        EXPECT_EVENTUALLY(errorsText().contains(QStringLiteral("Segment missing on every server")))
            << errorsText().toStdString();
        std::cout << servers.table("broken.nzb", broken);
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

// (d) A group's multi-part yEnc post of RAR volumes and PAR2 files, posted
// to a group on INN with one part damaged on its way (its data no longer
// matches its checksum): the group is subscribed, its headers come in and
// gather into one collection, which is downloaded from the group (not from
// an NZB).  The CRC error is reported, par2 repairs the volume, and the
// archive is extracted whole.
TEST_F(BinariesJourney, AGroupsPostWithADamagedPartIsReportedRepairedAndExtracted)
{
    std::string why;
    test::InnServer* inn = test::InnServer::Get(&why);
    if (inn == nullptr)
        GTEST_SKIP() << why;
    const std::string group =
        "varn.accept.binaries.t" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    ASSERT_TRUE(inn->CreateGroups({group}));

    const std::string movie = binaryData(48000, 13);
    std::vector<fs::path> volumes = test::StoredRarWriter(test::RarFormat::kRar5)
                                        .Write(source(), "film", {{"film.mkv", movie}}, 17000);
    ASSERT_EQ(volumes.size(), 3u);
    std::vector<std::string> par2 = {"/usr/bin/par2", "create", "-q", "-s1024", "-r12", "-n1",
                                     (source() / "film.par2").string()};
    for (const fs::path& volume : volumes)
        par2.push_back(volume.string());
    ASSERT_EQ(test::RunProgram(par2), 0);
    std::vector<fs::path> files = volumes;
    for (const auto& entry : fs::directory_iterator(source()))
        if (entry.path().extension() == ".par2")
            files.push_back(entry.path());
    std::sort(files.begin() + 3, files.end());

    // Posted in parts of 4000 bytes; the second part of the second volume
    // is damaged.
    constexpr std::size_t kPartSize = 4000;
    {
        test::NewsPoster poster(inn->readerPort);
        int number = 0;
        for (const fs::path& file : files) {
            ++number;
            const std::string name = file.filename().string();
            const std::string data = readFile(file);
            const int total = int((data.size() + kPartSize - 1) / kPartSize);
            char series[64];
            std::snprintf(series, sizeof series, "Film [%02d/%02zu] - ", number, files.size());
            std::vector<test::TestArticle> parts;
            for (int i = 1; i <= total; ++i) {
                test::TestArticle part;
                part.subject = std::string(series) + "\"" + name + "\" yEnc (" + std::to_string(i) + "/" +
                               std::to_string(total) + ")";
                part.messageID = "<" + group + "-" + name + "-" + std::to_string(i) + "@accept.test>";
                part.body = yEncPart(name, data, i, total, kPartSize, file == volumes[1] && i == 2);
                parts.push_back(part);
            }
            ASSERT_EQ(poster.Post(group, parts), total) << name;
        }
    }

    Profile profile;
    const fs::path downloads = profile.home() / "Downloads";
    fs::create_directories(downloads);
    {
        ProgramRun run(profile);
        // The server typed into the servers pane the first start shows.
        QWidget* pane = nullptr;
        ASSERT_EVENTUALLY((pane = shownChild<QWidget>(QStringLiteral("ServersPane"))) != nullptr);
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerDescription"), pane), QStringLiteral("Local INN"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerHost"), pane), QStringLiteral("127.0.0.1"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerPort"), pane), QString::number(inn->readerPort));
        QWidget* preferences = pane->window();
        preferences->close();
        ASSERT_EVENTUALLY(!shownAlerts().empty());
        ASSERT_TRUE(answerAlert(QStringLiteral("Save"))) << describeScreen();
        ASSERT_EVENTUALLY(!preferences->isVisible());
        FileDialogAnswerer dialogs;
        dialogs.chooseFolder(downloads);

        // The group list is fetched; the group is subscribed.
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
        ASSERT_TRUE(waitUntil([&] {
            return !shownAlerts().empty() || shownChild<ui::groups::GroupTableView>(QString()) != nullptr;
        })) << describeScreen();
        if (!shownAlerts().empty())
            ASSERT_TRUE(answerAlert(shownAlerts().front().buttons.front())) << describeScreen();
        QAbstractItemView* groupTable = nullptr;
        ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                          rowWithText(groupTable, 0, QString::fromStdString(group)) >= 0);
        clickRow(groupTable, rowWithText(groupTable, 0, QString::fromStdString(group)));
        click(buttonTitled(groupTable->window(), QStringLiteral("+")));
        QPointer<QWidget> editor;
        ASSERT_EVENTUALLY((editor = shownChild<QWidget>(QStringLiteral("EditNewsSet"))) != nullptr);
        typeInto(shownChild<QLineEdit>(QStringLiteral("descriptionField"), editor), QStringLiteral("Films"));
        click(buttonTitled(editor, QStringLiteral("Save")));
        ASSERT_EVENTUALLY(!editor || !editor->isVisible());

        // The headers come in and the post's files are listed; all of
        // them are selected and downloaded.
        run.chooseMenuItem(QStringLiteral("View"), QStringLiteral("Downloads"));
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
        ASSERT_TRUE(waitUntil([&] { return filesText().find("film.part1.rar") != std::string::npos ||
                                           filesText().find("Film") != std::string::npos; },
                              std::chrono::seconds(120)))
            << filesText() << describeScreen();
        auto* table = shownChild<QAbstractItemView>(QStringLiteral("HeaderTableView"));
        ASSERT_NE(table, nullptr) << describeScreen();
        // Every file of the post listed (or their collection), then all
        // of it selected.
        ASSERT_EVENTUALLY(filesText().find("film.vol0+6.par2") != std::string::npos || table->model()->rowCount() == 1)
            << filesText();
        std::cout << "group files list:\n" << filesText();
        // Clicked on their names (a click in a mark column would change
        // the mark).
        int nameColumn = 0;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            if (table->model()->data(table->model()->index(0, column)).toString().contains(QStringLiteral("ilm")))
                nameColumn = column;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            clickRow(table, row, row == 0 ? Qt::NoModifier : Qt::ControlModifier, nameColumn);
        ASSERT_EQ(int(selectedRows(table).size()), table->model()->rowCount());
        chooseDownload(run);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return foundBelow(downloads, "film.mkv", movie); }))
            << describeScreen() << filesText() << errorsText().toStdString();
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Errors"));
        EXPECT_EVENTUALLY(errorsText().contains(QStringLiteral("checksum does not match")) &&
                          errorsText().contains(QString::fromStdString(volumes[1].filename().string())))
            << errorsText().toStdString();
        // Repaired and extracted: the subscription is done, not failed
        // (the progress area names a failed set, as the set list marks
        // it), and its files show their check marks.
        EXPECT_EVENTUALLY(!rowStatuses().isEmpty() &&
                          rowStatuses().filter(QStringLiteral("Checkmark")).size() == rowStatuses().size())
            << rowStatuses().join(QLatin1Char(',')).toStdString();
        EXPECT_EVENTUALLY(progressAreaText().find("Failed") == std::string::npos)
            << progressAreaText() << "\n" << rowStatuses().join(QLatin1Char(',')).toStdString();

        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

// (f) A download the quit stops goes on after the next start: the files
// come out whole, and what was fetched before the quit is not fetched
// again (but for the segments on their way as the quit came).
TEST_F(BinariesJourney, ADownloadAQuitStoppedGoesOnAfterTheNextStartWithoutFetchingAgain)
{
    const std::string first = binaryData(45000, 41);
    const std::string second = binaryData(30000, 43);
    const std::vector<NZBFile> files{segmentsOf(post("resume0.bin", first), "posts", 1500, [](int) { return 0; }),
                                     segmentsOf(post("resume1.bin", second), "posts", 1500, [](int) { return 0; })};
    std::size_t segments = 0;
    for (const NZBFile& file : files)
        segments += file.segments.size();
    // Slow servers, so that the quit comes in the middle.
    NewsServers servers(data(), fScratch / "logs", {"-r", "2"});
    ASSERT_TRUE(servers.running());
    Profile profile;
    const fs::path downloads = profile.home() / "Downloads";
    fs::create_directories(downloads);
    std::size_t askedBeforeQuit = 0;
    {
        ProgramRun run(profile);
        addServers(servers, 1);
        ASSERT_FALSE(HasFatalFailure());
        FileDialogAnswerer dialogs;
        dialogs.chooseFolder(downloads);
        openNZB(run, dialogs, writeNZB("resume.nzb", files));
        ASSERT_FALSE(HasFatalFailure());
        download(run, "resume");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return servers.asked(1).size() >= segments / 3; }, std::chrono::seconds(120)))
            << describeScreen();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
        askedBeforeQuit = servers.asked(1).size();
    }
    ASSERT_LT(askedBeforeQuit, segments) << "the download ended before the quit";
    {
        ProgramRun run(profile);
        FileDialogAnswerer dialogs;
        dialogs.chooseFolder(downloads);
        // The set shown as the quit came shows again, what is left of it
        // queued.
        ASSERT_TRUE(waitUntil([&] { return filesText().find("resume0") != std::string::npos; }))
            << filesText() << describeScreen();
        chooseDownload(run);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] {
            return foundBelow(downloads, "resume0.bin", first) && foundBelow(downloads, "resume1.bin", second);
        }, std::chrono::seconds(120))) << describeScreen() << filesText();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
    std::map<std::string, int> times;
    for (const std::string& id : servers.asked(1))
        ++times[id];
    std::size_t again = 0;
    for (const NZBFile& file : files)
        for (const Segment& segment : file.segments) {
            EXPECT_GE(times[segment.id], 1) << segment.id;
            again += times[segment.id] > 1 ? 1 : 0;
        }
    std::cout << "resume.nzb: " << askedBeforeQuit << " of " << segments << " segments asked before the quit, "
              << again << " asked again after it\n";
    // At most the segments of the connections that were fetching as the
    // quit came.
    EXPECT_LE(again, 4u);
}

}  // namespace
}  // namespace varn::acceptance
