/*
 * Extracts a RAR archive by driving lsar and unar, and prints the progress and error lines that
 * the RAR task reads. RunUnrarCommand turns the arguments into a Request; Command::Run then reads
 * the archive's header, collects its volumes, links them in a work folder inside the destination
 * and has lsar list them. The listed names are checked before unar starts, so one unsafe entry
 * refuses the whole archive. ExtractAll lets unar write into the work folder and renames the files
 * that match the listing to their final places. The work folder disappears when Run returns, on
 * success and on failure alike.
 */
#include "postprocess/unrar/UnrarCommand.h"

#include "platform/AtomicFile.h"
#include "postprocess/ToolRunner.h"
#include "postprocess/ToolTaskSupport.h"
#include "postprocess/unrar/LsarListing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varn::unrar {

namespace fs = std::filesystem;

namespace {

constexpr int kExitOK = 0;
constexpr int kExitFatal = 2;
constexpr int kExitCRC = 3;
constexpr int kExitNoFiles = 10;
// Answered for a password that is missing as well as for one that is wrong.
constexpr int kExitPassword = 11;

constexpr const char* kLsar = "/usr/bin/lsar";
constexpr const char* kUnar = "/usr/bin/unar";
// Longer passwords are cut to this many bytes, whether they come from the switch or from the
// input.
constexpr std::size_t kMaxPassword = 1023;
// Bounds the search for volumes, which otherwise ends at the first name not on disk.
constexpr int kMaxVolumes = 10000;

// ---- the command line ---------------------------------------------------------------

struct Request {
    fs::path archive;
    fs::path destination;
    std::optional<std::string> password;  // none: "-p-" or no switch
    // Set by a bare "-p"; RunUnrarCommand then reads the password from its input before the
    // command runs.
    bool passwordFromInput = false;
    // Also moves a regular file that failed its check to the destination; the failure is still
    // reported and counted.
    bool keepBroken = false;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- what the first header says -------------------------------------------------------

struct ArchiveHead {
    // Also true when only the first four bytes match, so a file with a damaged header goes on to
    // lsar instead of being called no RAR archive.
    bool signature = false;
    bool rar5 = false;
    bool readable = false;          // the main header could be read
    bool volume = false;            // part of a volume set
    bool headersEncrypted = false;  // names need the password
};

// Reads a RAR 5 number: seven bits a byte, lowest first, with the top bit set while more bytes
// follow. The bytes 0x85 0x01 give 5 + (1 << 7) = 133. Answers false at the end of the file, or
// when the tenth byte still asks for another.
bool ReadVint(std::ifstream& in, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const int byte = in.get();
        if (byte < 0)
            return false;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Fills in as much as the header gives and returns early where it stops making sense. A caller has
// to test readable before it trusts volume, because false can also mean that the header was not
// reached.
ArchiveHead ReadHead(const fs::path& file)
{
    ArchiveHead head;
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    if (!in.read(signature, 7) || std::memcmp(signature, "Rar!\x1A\x07", 6) != 0) {
        head.signature = in.gcount() >= 4 && std::memcmp(signature, "Rar!", 4) == 0;
        return head;
    }
    head.signature = true;
    if (signature[6] == 0) {
        // RAR 4: CRC16, type 0x73, flags.
        unsigned char block[5];
        if (in.read(reinterpret_cast<char*>(block), 5) && block[2] == 0x73) {
            // The two flag bytes are stored low byte first.
            const unsigned flags = block[3] | (block[4] << 8);
            head.readable = true;
            head.volume = flags & 0x0001;
            head.headersEncrypted = flags & 0x0080;
        }
        return head;
    }
    // The RAR 5 signature has eight bytes: a 1 here and then a 0.
    if (signature[6] != 1 || in.get() != 0)
        return head;
    head.rar5 = true;
    // RAR 5: CRC32, size, type, flags, [extra size], [data size], archive flags.
    char crc[4];
    std::uint64_t size, type, flags, skip, archiveFlags;
    if (!in.read(crc, 4) || !ReadVint(in, size) || !ReadVint(in, type))
        return head;
    // An encryption header comes before the main header and hides it, so readable stays false and
    // volume stays unknown.
    if (type == 4) {
        head.headersEncrypted = true;
        return head;
    }
    if (type != 1 || !ReadVint(in, flags))
        return head;
    // The extra size and the data size are read only to step over them; their bits in flags say
    // whether they are present.
    if ((flags & 1) && !ReadVint(in, skip))
        return head;
    if ((flags & 2) && !ReadVint(in, skip))
        return head;
    if (!ReadVint(in, archiveFlags))
        return head;
    head.readable = true;
    head.volume = archiveFlags & 1;
    return head;
}

// How a volume ends: with the archive, with more volumes to follow, cut
// short, or unknown (encrypted headers).  The blocks are walked by their
// sizes; a volume without an end block ends as its last file piece says.
enum class VolumeEnd { kLast, kMore, kTruncated, kUnknown };

// Answers kUnknown for a file it cannot open or whose signature it does not know, and Run lets
// such a volume pass on to the tools.
VolumeEnd ReadVolumeEnd(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    char signature[8] = {};
    if (ec || !in.read(signature, 7) || std::memcmp(signature, "Rar!\x1A\x07", 6) != 0)
        return VolumeEnd::kUnknown;
    bool continues = false;
    if (signature[6] == 0) {
        // The first block follows the seven signature bytes.
        std::uint64_t at = 7;
        while (at < size) {
            // Zeroed for each block because the read near the end of the file is short: an end
            // block of seven bytes leaves the rest of the buffer at 0.
            unsigned char block[36] = {};
            in.seekg(std::streamoff(at));
            in.read(reinterpret_cast<char*>(block), sizeof block);
            if (at + 7 > size)
                return VolumeEnd::kTruncated;
            const unsigned type = block[2], flags = block[3] | (block[4] << 8), headSize = block[5] | (block[6] << 8);
            // A block head has at least seven bytes. A size of 0 would also keep the walk at the
            // same place forever.
            if (headSize < 7)
                return VolumeEnd::kTruncated;
            if (type == 0x7B)
                return (flags & 0x0001) ? VolumeEnd::kMore : VolumeEnd::kLast;
            std::uint64_t total = headSize;
            if ((flags & 0x8000) || type == 0x74) {
                // Blocks with data carry its size in bytes 7 to 10, low byte first. Large files
                // add the upper 32 bits from bytes 32 to 35. A head of 50 bytes with 1000 bytes of
                // data puts the next block 1050 bytes further on.
                std::uint64_t added = block[7] | (block[8] << 8) | (block[9] << 16) | (std::uint64_t(block[10]) << 24);
                if (type == 0x74 && (flags & 0x0100))
                    added |= std::uint64_t(block[32] | (block[33] << 8) | (block[34] << 16) |
                                           (std::uint64_t(block[35]) << 24))
                             << 32;
                total += added;
            }
            // Each file block overwrites the answer, so after the loop it tells whether the last
            // file goes on in the next volume.
            if (type == 0x74)
                continues = flags & 0x0002;
            at += total;
        }
        // The last block claims more bytes than the file has.
        if (at > size)
            return VolumeEnd::kTruncated;
        return continues ? VolumeEnd::kMore : VolumeEnd::kLast;
    }
    if (signature[6] != 1 || in.get() != 0)
        return VolumeEnd::kUnknown;
    std::uint64_t at = 8;
    while (at < size) {
        in.clear();
        // Skips the four bytes of the header's CRC32.
        in.seekg(std::streamoff(at + 4));
        std::uint64_t headerSize, type, flags, extra = 0, data = 0;
        if (!ReadVint(in, headerSize))
            return VolumeEnd::kTruncated;
        // The header size counts from the byte after the size field, so that position is kept. A
        // block at 8 with a one-byte size field has its body at 13; with a header size of 10 and
        // 100 bytes of data the next block is at 123.
        const std::uint64_t body = std::uint64_t(in.tellg());
        if (!ReadVint(in, type) || !ReadVint(in, flags))
            return VolumeEnd::kTruncated;
        // What follows an encryption header cannot be walked without the password.
        if (type == 4)
            return VolumeEnd::kUnknown;
        // extra is read only to reach the next field, because the header size already includes the
        // extra area. The data size is not included and is added below.
        if ((flags & 1) && !ReadVint(in, extra))
            return VolumeEnd::kTruncated;
        if ((flags & 2) && !ReadVint(in, data))
            return VolumeEnd::kTruncated;
        if (type == 5) {
            std::uint64_t endFlags;
            if (!ReadVint(in, endFlags))
                return VolumeEnd::kTruncated;
            return (endFlags & 1) ? VolumeEnd::kMore : VolumeEnd::kLast;
        }
        if (type == 2)
            continues = flags & 0x0010;
        at = body + headerSize + data;
    }
    if (at > size)
        return VolumeEnd::kTruncated;
    return continues ? VolumeEnd::kMore : VolumeEnd::kLast;
}

// ---- the volumes of a set ---------------------------------------------------------------

struct VolumeSet {
    // In the order of the series, beginning with the archive that was given.
    std::vector<fs::path> volumes;
    // Set for a complete set too, where it is simply the name after the last volume. It counts as
    // missing only when that last volume says more follow.
    fs::path missing;  // the first name of the series not on disk
};

// Follows links, and answers false on an error as well as for folders.
bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// name.partN.rar: the names of the following volumes, same width.
bool NewStyleSeries(const fs::path& first, VolumeSet& set)
{
    const std::string name = first.filename().string();
    const std::string lower = Lower(name);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".rar") != 0)
        return false;
    // Finds the digits before ".rar" by walking backwards. In "show.part01.rar" end is 11 and
    // start is 9, so the width is 2.
    std::size_t end = lower.size() - 4, start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(lower[start - 1])))
        --start;
    // Testing start < 5 first keeps start - 5 from wrapping below zero. False leaves set
    // untouched, so the caller can try the old naming.
    if (start == end || start < 5 || lower.compare(start - 5, 5, ".part") != 0)
        return false;
    // Cut from the original name, not the lowered one, because the file system may tell upper and
    // lower case apart. Lowering keeps the length, so the positions fit both.
    const std::string prefix = name.substr(0, start), suffix = name.substr(end);
    const std::size_t width = end - start;
    long number = std::stol(name.substr(start, width));
    for (int i = 0; i < kMaxVolumes; ++i, ++number) {
        std::string digits = std::to_string(number);
        // Pads to the width of the first name: with width 2, 9 becomes "09", while 100 stays as it
        // is.
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        const fs::path candidate = first.parent_path() / (prefix + digits + suffix);
        if (!Exists(candidate)) {
            set.missing = candidate;
            break;
        }
        set.volumes.push_back(candidate);
    }
    return true;
}

// name.rar, name.r00 ... name.r99, name.s00 ...
void OldStyleSeries(const fs::path& first, VolumeSet& set)
{
    const std::string name = first.filename().string();
    const std::string lower = Lower(name);
    std::size_t dot = lower.rfind('.');
    // The given archive belongs to the set whatever its name looks like, so the set is never empty
    // here.
    set.volumes.push_back(first);
    if (dot == std::string::npos)
        return;
    const std::string base = name.substr(0, dot);
    // The first letter of the extension decides the case of the names tried: "a.RAR" is followed
    // by "a.R00".
    const bool upper = name.size() > dot + 1 && std::isupper(static_cast<unsigned char>(name[dot + 1]));
    char letter = 'r';
    int number = 0;
    if (lower.compare(dot, std::string::npos, ".rar") != 0) {
        // Started from name.rNN.
        if (lower.size() != dot + 4 || !std::isdigit(static_cast<unsigned char>(lower[dot + 2])))
            return;
        letter = lower[dot + 1];
        // The given file is already in the set, so the search goes on with the next number: after
        // "name.r04" it looks for "name.r05".
        number = std::stoi(lower.substr(dot + 2)) + 1;
    }
    for (int i = 0; i < kMaxVolumes; ++i) {
        // After r99 comes s00, and the series ends once the letter passes z.
        if (number > 99) {
            number = 0;
            if (++letter > 'z')
                return;
        }
        char extension[16];
        std::snprintf(extension, sizeof extension, ".%c%02d", upper ? std::toupper(letter) : letter, number % 100);
        const fs::path candidate = first.parent_path() / (base + extension);
        if (!Exists(candidate)) {
            set.missing = candidate;
            return;
        }
        set.volumes.push_back(candidate);
        ++number;
    }
}

// Picks the naming by which the other volumes are found. The new naming is tried first, since a
// ".partN.rar" name would otherwise be taken for the first file of an old series.
VolumeSet FindVolumes(const fs::path& archive, const ArchiveHead& head)
{
    VolumeSet set;
    const std::string lower = Lower(archive.filename().string());
    // A header that says the archive stands alone ends the search, so neighbours with similar
    // names are not drawn in.
    if (head.readable && !head.volume) {
        set.volumes.push_back(archive);
        return set;
    }
    if (NewStyleSeries(archive, set))
        return set;
    OldStyleSeries(archive, set);
    if (!head.readable && set.volumes.size() == 1)
        set.missing.clear();  // an unreadable single archive names no next volume
    return set;
}

// ---- the listing ---------------------------------------------------------------------------

void PlaceInVolumes(Listing& listing, const std::vector<fs::path>& volumes)
{
    // Running totals of the volume sizes, so that an offset in the joined volumes can be looked
    // up. This matches only when volumes has the order in which lsar joined them.
    std::vector<std::int64_t> ends;
    std::int64_t total = 0;
    for (const fs::path& volume : volumes) {
        std::error_code ec;
        total += std::int64_t(fs::file_size(volume, ec));
        ends.push_back(total);
    }
    auto volumeOf = [&](std::int64_t offset) {
        // Finds the first volume that ends after the offset. With volumes of 100 and 50 bytes the
        // ends are 100 and 150: offset 99 lies in volume 0, offset 100 in volume 1, and 150 or
        // more is held at volume 1.
        const auto it = std::upper_bound(ends.begin(), ends.end(), offset);
        return int(std::min<std::ptrdiff_t>(it - ends.begin(), std::ptrdiff_t(ends.size()) - 1));
    };
    int previous = 0;
    for (Entry& entry : listing.entries) {
        if (entry.offsets.empty()) {
            // An entry without pieces is put where the one before it ended, so it does not make
            // the report jump to another volume.
            entry.firstVolume = entry.lastVolume = previous;
            continue;
        }
        // The pieces may be listed in any order, so the lowest and highest offsets are taken, not
        // the first and last.
        const auto [low, high] = std::minmax_element(entry.offsets.begin(), entry.offsets.end());
        entry.firstVolume = volumeOf(*low);
        entry.lastVolume = volumeOf(*high);
        previous = entry.lastVolume;
    }
}

// ---- safety of names ------------------------------------------------------------------------

// The name with control characters shown as "?", for messages.
std::string Printable(std::string name)
{
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return name;
}

}  // namespace

// Gathers the links of the whole listing up front, so that UnsafeEntryReason also catches a path
// through a link that is listed later.
std::set<std::string> LinkPaths(const std::vector<Entry>& entries)
{
    std::set<std::string> links;
    for (const Entry& entry : entries) {
        if (!entry.link)
            continue;
        // The path the link takes on the disk: "./link", "a//link" and
        // "a/link/" all make the link "a/link" or "link", and a later name
        // through it is compared with that path.
        std::string path;
        for (const std::string& part : PathComponents(entry.name))
            if (!part.empty() && part != ".")
                path += (path.empty() ? "" : "/") + part;
        if (!path.empty())
            links.insert(path);
    }
    return links;
}

// Answers why an entry must not be extracted, or an empty string when nothing speaks against it.
// It judges by text alone and does not look at the disk; links has to come from LinkPaths over the
// same listing.
std::string UnsafeEntryReason(const Entry& entry, const std::set<std::string>& links)
{
    if (entry.name.empty())
        return "an entry without a name";
    if (entry.name.front() == '/')
        return "an absolute path";
    // A line break in a name would forge lines of the output the RAR task
    // reads (a false "Extracting from" names a file it deletes later).
    if (std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "a name with control characters";
    std::string prefix;
    const std::vector<std::string> parts = PathComponents(entry.name);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (parts[i] == "..")
            return "a path with \"..\"";
        // The last component is left out, since a link's own path is in links and would refuse
        // itself. For "a/b/c" the prefixes "a" and "a/b" are looked up.
        if (i + 1 < parts.size() && !parts[i].empty() && parts[i] != ".") {
            prefix += (prefix.empty() ? "" : "/") + parts[i];
            if (links.count(prefix))
                return "a path through a link";
        }
    }
    if (!entry.link)
        return {};
    if (entry.linkTarget.empty())
        return "a link whose target cannot be checked";
    if (entry.linkTarget.front() == '/')
        return "a link to an absolute path";
    // Resolve the target by its text from the link's folder; it must stay
    // inside and never pass through another link.
    std::vector<std::string> at;
    // Starts in the folder that holds the link. For "a/b/l" that is a, b: the target "../../x"
    // ends at "x" inside the destination, while "../../../x" finds nothing left to remove and is
    // refused.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!parts[i].empty() && parts[i] != ".")
            at.push_back(parts[i]);
    for (const std::string& step : PathComponents(entry.linkTarget)) {
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            if (at.empty())
                return "a link leading out of the destination";
            at.pop_back();
            continue;
        }
        at.push_back(step);
        // Compared after each step, the last one included, so a link that points straight at
        // another link is refused too.
        std::string joined;
        for (const std::string& part : at)
            joined += (joined.empty() ? "" : "/") + part;
        if (links.count(joined))
            return "a link through another link";
    }
    return {};
}

namespace {

// ---- the work folder --------------------------------------------------------------------------

class WorkFolder {
public:
    // Made inside the destination so that finished files can normally be renamed into place, which
    // does not work across file systems. mkdtemp writes the chosen name into pattern; on failure
    // the path stays empty, which the caller has to test.
    explicit WorkFolder(const fs::path& destination)
    {
        std::string pattern = (destination / ".unrar-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~WorkFolder()
    {
        // The error code keeps a failed removal from throwing out of the destructor. Links are
        // removed and not followed, so the volumes linked in the folder remain.
        std::error_code ec;
        if (!fPath.empty())
            fs::remove_all(fPath, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

// Forces the file's data to disk before it gets its final name. O_NOFOLLOW makes the open fail on
// a link, so callers leave links out.
bool FlushFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// ---- output ---------------------------------------------------------------------------------------

class Printer {
public:
    // The stream is borrowed and is not closed here.
    explicit Printer(std::FILE* out) : fOut(out) {}
    void Line(const std::string& text)
    {
        std::fputs(text.c_str(), fOut);
        std::fputc('\n', fOut);
        // Flushed line by line so that a reader on a pipe sees the progress as it happens.
        std::fflush(fOut);
    }
    // The text, blanks up to a column, then "OK".
    void WithOK(const std::string& text)
    {
        std::string line = text;
        // Text of 60 characters gets 8 blanks, so "OK" starts after column 68; text of 68 or more
        // gets two.
        line.append(line.size() < 68 ? 68 - line.size() : 2, ' ');
        Line(line + "OK");
    }

private:
    std::FILE* fOut;
};

// ---- running the tools ------------------------------------------------------------------------------

constexpr const char* kPasswordPrompt = "Password (will not be shown):";
constexpr const char* kPasswordNeeded = "This archive requires a password to unpack.";

// Runs a tool and answers its output.  With a password the tool runs on a
// terminal of its own and the password is typed when it asks (unar asks
// only on a terminal), so the password never shows in its arguments.
std::string RunForOutput(const std::vector<std::string>& arguments, bool discardErrors,
                         std::vector<std::string>* lines, ToolRunResult* result = nullptr,
                         const std::string* password = nullptr)
{
    // Gathers the same output that goes to lines, so a caller can take it as one text or line by
    // line.
    std::string output;
    ToolRunOptions options;
    if (password) {
        options.terminalPrompt = kPasswordPrompt;
        options.terminalAnswer = *password;
    }
    options.discardStandardError = discardErrors;
    // lsar and unar stay in this command's process group: stopping the RAR
    // task stops them too.
    options.ownProcessGroup = false;
    options.maxLineLength = 1 << 20;
    const ToolRunResult run = RunTool(arguments.front(), arguments,
                                      [&](std::string_view line) {
                                          output.append(line);
                                          output += '\n';
                                          if (lines)
                                              lines->emplace_back(line);
                                          return true;
                                      },
                                      options);
    // Overwrites the copy of the password held in the options; the caller's own copy is not
    // touched.
    std::fill(options.terminalAnswer.begin(), options.terminalAnswer.end(), '\0');
    if (result)
        *result = run;
    return output;
}

// The question and the prompt interrupt the line of the entry being
// extracted ("name  (12 B)... " question, prompt, "OK."): they are taken
// out, so the entry's line reads as without a password.
std::vector<std::string> WithoutPasswordPrompts(const std::vector<std::string>& lines)
{
    // For example "a.txt  (12 B)... This archive requires a password to unpack.", then the prompt,
    // then "OK." becomes the single line "a.txt  (12 B)... OK.".
    std::vector<std::string> joined;
    bool continues = false;
    for (const std::string& line : lines) {
        // Dropped before continues is looked at, so the mark outlasts the prompt and the line
        // after it is still joined.
        if (line.compare(0, std::strlen(kPasswordPrompt), kPasswordPrompt) == 0)
            continue;
        if (continues && !joined.empty())
            joined.back() += line;
        else
            joined.push_back(line);
        continues = false;
        std::string& last = joined.back();
        const std::size_t asked = last.rfind(kPasswordNeeded);
        // Only a question at the very end of the line counts. It is cut off, and the next line
        // that is kept is added in its place.
        if (asked != std::string::npos && asked + std::strlen(kPasswordNeeded) == last.size()) {
            last.resize(asked);
            continues = true;
        }
    }
    return joined;
}

// What unar said about an entry ("name  (123 B)... Failed! (reason)").
std::map<std::string, std::string> FailureReasons(const std::vector<std::string>& lines, std::string& general)
{
    // Maps entry names to reasons. From "  a.txt  (12 B)... Failed! (Wrong checksum)" it takes the
    // name "a.txt" and the reason "Wrong checksum". A failure that belongs to no entry goes to
    // general, where a later one replaces an earlier one.
    std::map<std::string, std::string> reasons;
    for (const std::string& line : lines) {
        const std::size_t failed = line.find("Failed! (");
        if (failed == std::string::npos)
            continue;
        // 9 is the length of "Failed! (".
        std::string reason = line.substr(failed + 9);
        if (!reason.empty() && reason.back() == ')')
            reason.pop_back();
        std::size_t start = line.find_first_not_of(' ');
        // Searches backwards from the failure, so a name that itself contains "  (" is not cut
        // short.
        const std::size_t size = line.rfind("  (", failed);
        if (line.compare(0, 7, "Archive") == 0 || size == std::string::npos || size < start) {
            general = reason;
            continue;
        }
        reasons[line.substr(start, size - start)] = reason;
    }
    return reasons;
}

// An empty text gives false, so a run without a general failure does not count as a password
// problem.
bool MentionsPassword(const std::string& text)
{
    return Lower(text).find("password") != std::string::npos;
}

// Looks for phrases that tell of missing input, which the command reports as a missing volume or a
// cut archive instead of a checksum error.
bool MentionsShortInput(const std::string& text)
{
    const std::string lower = Lower(text);
    return lower.find("more data than was available") != std::string::npos ||
           lower.find("truncated") != std::string::npos || lower.find("end of file") != std::string::npos;
}

// ---- the command ---------------------------------------------------------------------------------------

class Command {
public:
    Command(Request request, std::FILE* out) : fRequest(std::move(request)), fPrint(out) {}

    int Run();

private:
    // Prints the line and hands the status back, so a check can report and leave in one statement.
    int Fail(const std::string& line, int status)
    {
        fPrint.Line(line);
        return status;
    }
    // The archive ran out of data: the next volume is missing when the last
    // one found says more follow, otherwise the archive is cut short.
    int FailShortInput(const VolumeSet& set)
    {
        if (!set.missing.empty() && !set.volumes.empty() && ReadVolumeEnd(set.volumes.back()) == VolumeEnd::kMore)
            return Fail("Cannot find volume " + set.missing.string(), kExitFatal);
        return Fail("Unexpected end of archive", kExitFatal);
    }
    int ExtractAll(const Listing& listing, const VolumeSet& set, const fs::path& linkedFirst, WorkFolder& work);
    std::string DestinationPath(const Entry& entry) const { return (fDestination / entry.name).string(); }

    Request fRequest;
    Printer fPrint;
    // Absolute and without a trailing "/", set by Run before the other methods use it.
    fs::path fDestination;
};

// Works from the cheapest check to the costliest: the file and its header, the destination, the
// volumes, the listing, the names, and only then the extraction. Later steps rely on the earlier
// ones, for instance ExtractAll on names that were already checked.
int Command::Run()
{
    std::error_code ec;
    const fs::path archive = fs::absolute(fRequest.archive, ec);
    if (ec || !Exists(archive)) {
        fPrint.Line("Cannot open " + fRequest.archive.string());
        return Fail("No files to extract", kExitNoFiles);
    }
    const ArchiveHead head = ReadHead(archive);
    if (!head.signature) {
        fPrint.Line(archive.string() + " is not RAR archive");
        return Fail("No files to extract", kExitNoFiles);
    }

    // The destination, with or without a trailing "/".
    std::string destination = fRequest.destination.empty() ? fs::current_path(ec).string()
                                                            : fs::absolute(fRequest.destination, ec).string();
    // Stops at one character so that "/" itself survives.
    while (destination.size() > 1 && destination.back() == '/')
        destination.pop_back();
    fDestination = destination;
    fs::create_directories(fDestination, ec);
    // Tests the outcome instead of the error code, so a folder that was already there is fine.
    if (!fs::is_directory(fDestination, ec))
        return Fail("ERROR: Cannot create folder " + fDestination.string(), kExitFatal);

    const VolumeSet set = FindVolumes(archive, head);
    // Needs the destination to exist. Its destructor clears up at each return below.
    WorkFolder work(fDestination);
    if (work.Path().empty())
        return Fail("ERROR: Cannot create a work folder in " + fDestination.string(), kExitFatal);
    // Every volume must be whole, and the last one found the last of the set.
    for (std::size_t i = 0; i < set.volumes.size(); ++i) {
        const VolumeEnd end = ReadVolumeEnd(set.volumes[i]);
        // A volume of unknown end passes, because encrypted headers cannot be walked. A volume
        // before the last may say that more follow; the last one may not.
        if (end == VolumeEnd::kTruncated || (end == VolumeEnd::kMore && i + 1 == set.volumes.size()))
            return FailShortInput(set);
    }
    // unar finds RAR 5 volumes only under ".partN.rar" names, so a RAR 5
    // set is linked under such names whatever its own naming.
    const fs::path in = work.Path() / "in";
    fs::create_directory(in, ec);
    const bool renumber = head.rar5 && set.volumes.size() > 1;
    fs::path linkedFirst;
    for (std::size_t i = 0; i < set.volumes.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // Pads to four digits, so the first link is named "volumes.part0001.rar".
        number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
        const std::string name = "volumes.part" + number + ".rar";
        // Otherwise the volumes keep their own names, by which the tools find the next one.
        const fs::path link = in / (renumber ? fs::path(name) : set.volumes[i].filename());
        // The volume paths are absolute because the archive's path was made so above. A relative
        // target would be looked up from the "in" folder.
        fs::create_symlink(set.volumes[i], link, ec);
        if (ec)
            return Fail("ERROR: Cannot read " + set.volumes[i].string(), kExitFatal);
        if (i == 0)
            linkedFirst = link;
    }

    // List, with the password only when the names are encrypted.
    if (head.headersEncrypted && !fRequest.password)
        return Fail("The specified password is incorrect.", kExitPassword);
    // lsar's JSON listing takes a password only on its command line; its
    // plain listing asks on a terminal, where the password is typed.
    Listing listing;
    if (head.headersEncrypted) {
        std::vector<std::string> lines;
        // Run on a terminal, with the password typed at the prompt. The password was checked just
        // above, so dereferencing it is valid here.
        RunForOutput({kLsar, "-L", linkedFirst.string()}, false, &lines, nullptr, &*fRequest.password);
        listing = ParseLongListing(lines);
        // Encrypted headers alone mean that unar will ask for the password, whatever the entries
        // say.
        listing.encrypted = true;
    } else {
        // Standard error is discarded here, since a message mixed into the output would make the
        // JSON unreadable.
        listing = ParseListing(RunForOutput({kLsar, "-j", linkedFirst.string()}, true, nullptr));
    }
    if (!listing.parsed)
        return Fail("ERROR: Cannot read the archive " + archive.string(), kExitFatal);
    if (listing.error == kListPasswordError)
        return Fail("The specified password is incorrect.", kExitPassword);
    // Other listing errors are treated as an archive that ran out of data.
    if (listing.error != 0)
        return FailShortInput(set);
    if (listing.entries.empty())
        return Fail("No files to extract", kExitNoFiles);

    const std::set<std::string> links = LinkPaths(listing.entries);
    // The whole listing is checked before unar runs, so one refused name means that no file is
    // extracted.
    for (const Entry& entry : listing.entries) {
        const std::string reason = UnsafeEntryReason(entry, links);
        if (!reason.empty())
            return Fail("ERROR: Refusing " + Printable(entry.name) + " (" + reason + "): nothing is extracted outside " +
                            fDestination.string(),
                        kExitFatal);
    }
    // Only the listing shows that files are encrypted while their names are readable, so this
    // cannot be asked earlier.
    if (listing.encrypted && !fRequest.password)
        return Fail("The specified password is incorrect.", kExitPassword);
    // Has to come before ExtractAll, which uses the volume numbers for its "Extracting from"
    // lines.
    PlaceInVolumes(listing, set.volumes);
    return ExtractAll(listing, set, linkedFirst, work);
}

// Unpacks into the work folder, decides first whether the run failed as a whole, and only then
// moves files one by one in the order of the listing. A whole failure therefore leaves no
// extracted files in the destination.
int Command::ExtractAll(const Listing& listing, const VolumeSet& set, const fs::path& linkedFirst, WorkFolder& work)
{
    const fs::path out = work.Path() / "out";
    // -D keeps unar from adding a folder of its own around the files, so each one is found under
    // out by its listed name. -f overwrites without asking, and -nr leaves archives inside the
    // archive packed.
    std::vector<std::string> unar{kUnar, "-o", out.string(), "-f", "-D", "-nr", "-k", "skip"};
    unar.push_back(linkedFirst.string());
    std::vector<std::string> lines;
    // A password given for an archive without encryption is not used, since unar would not ask for
    // it.
    const bool typePassword = listing.encrypted && fRequest.password;
    RunForOutput(unar, false, &lines, nullptr, typePassword ? &*fRequest.password : nullptr);
    if (typePassword)
        lines = WithoutPasswordPrompts(lines);
    std::string general;
    const std::map<std::string, std::string> reasons = FailureReasons(lines, general);

    // Whole-archive failures come first.
    bool passwordWrong = MentionsPassword(general);
    bool shortInput = MentionsShortInput(general);
    for (const auto& [name, reason] : reasons) {
        passwordWrong = passwordWrong || MentionsPassword(reason);
        shortInput = shortInput || MentionsShortInput(reason);
    }
    // RAR 4 keeps no password check: a wrong password shows only as an
    // encrypted file that fails to unpack.
    for (const Entry& entry : listing.entries)
        if (entry.encrypted && reasons.count(entry.name))
            passwordWrong = true;
    // Tested before the short input, because a wrong password can make the data look damaged in
    // other ways too.
    if (passwordWrong)
        return Fail("The specified password is incorrect.", kExitPassword);
    if (shortInput)
        return FailShortInput(set);

    // The number of the last volume announced. It only grows, so each volume is named once and in
    // order, also when an entry skips some: after volume 0, reaching volume 2 prints 1 and 2.
    int printedVolume = -1;
    auto reachVolume = [&](int volume) {
        while (printedVolume < volume && printedVolume + 1 < int(set.volumes.size())) {
            ++printedVolume;
            fPrint.Line("Extracting from " + set.volumes[std::size_t(printedVolume)].string());
        }
    };
    int crcErrors = 0, otherErrors = 0;
    // Holds each folder once, however many files went into it, for the flush at the end.
    std::set<fs::path> touchedFolders{fDestination};
    std::set<std::string> placed;  // a name listed twice is placed once
    for (const Entry& entry : listing.entries) {
        reachVolume(entry.firstVolume);
        const std::vector<std::string> parts = PathComponents(entry.name);
        const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
        const fs::path target = fDestination / entry.name;
        if (entry.directory) {
            if (!MakeFoldersInside(fDestination, parts)) {
                fPrint.Line("ERROR: Cannot create " + target.string());
                ++otherErrors;
                continue;
            }
            fPrint.WithOK("Creating    " + target.string());
            continue;
        }
        // The first entry of that name already moved the file away, so looking for it again would
        // report a false error.
        if (placed.count(entry.name)) {
            fPrint.WithOK("Extracting  " + target.string());
            continue;
        }
        // The file unar wrote must be what the listing says.
        const fs::path written = out / entry.name;
        struct stat info {};
        // lstat looks at the entry itself: stat would follow a link and describe its target.
        bool good = ::lstat(written.c_str(), &info) == 0 && reasons.count(entry.name) == 0;
        if (good && entry.link) {
            std::error_code ec;
            // The target on disk has to be the one UnsafeEntryReason judged.
            good = S_ISLNK(info.st_mode) && fs::read_symlink(written, ec).string() == entry.linkTarget;
        } else if (good) {
            good = S_ISREG(info.st_mode) && std::int64_t(info.st_size) == entry.size;
        }
        const bool present = ::lstat(written.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
        // A link that fails its check is not kept, even with -kb, since its target may differ from
        // the one that was checked.
        const bool keep = good || (fRequest.keepBroken && present && !entry.link);
        if (keep) {
            if (!MakeFoldersInside(fDestination, folders)) {
                fPrint.Line("ERROR: Cannot create the folder of " + target.string());
                ++otherErrors;
                continue;
            }
            // Data is flushed before the rename, so the final name does not appear for contents
            // that could still be lost. The rename replaces an existing file of that name.
            if ((!entry.link && !FlushFile(written)) || ::rename(written.c_str(), target.c_str()) != 0) {
                fPrint.Line("ERROR: Write error in " + target.string() + ": " + std::strerror(errno));
                fPrint.Line("Write error");
                ++otherErrors;
                continue;
            }
            touchedFolders.insert(target.parent_path());
            placed.insert(entry.name);
        }
        // Reached for a missing file, a wrong size or kind, and a failure unar named; all of them
        // are reported as a failed CRC. A broken file kept above passes here as well and is
        // counted.
        if (!good) {
            fPrint.Line("Extracting  " + target.string());
            fPrint.Line(target.string() + " - CRC failed");
            ++crcErrors;
            continue;
        }
        // An entry within one volume gets a single line with "OK".
        if (entry.lastVolume <= entry.firstVolume) {
            fPrint.WithOK("Extracting  " + target.string());
            continue;
        }
        fPrint.Line("Extracting  " + target.string());
        // An entry from volume 0 to 2 prints its own line, then volume 1 and a "..." line, then
        // volume 2 and a "..." line with "OK".
        for (int volume = entry.firstVolume + 1; volume <= entry.lastVolume; ++volume) {
            reachVolume(volume);
            const std::string continued = "...         " + parts.back();
            if (volume == entry.lastVolume)
                fPrint.WithOK(continued);
            else
                fPrint.Line(continued);
        }
    }
    // Names the volumes that no entry reached, so the report covers the whole set.
    reachVolume(int(set.volumes.size()) - 1);
    // Comes after the renames, because a new name is lasting only once its folder is on disk too.
    for (const fs::path& folder : touchedFolders)
        platform::SyncFolder(folder);
    if (crcErrors + otherErrors == 0) {
        fPrint.Line("All OK");
        return kExitOK;
    }
    fPrint.Line("Total errors: " + std::to_string(crcErrors + otherErrors));
    // A checksum error decides the status even when other errors occurred as well.
    return crcErrors ? kExitCRC : kExitFatal;
}

}  // namespace

// Expects the command first, then switches and names in any order: the first name is the archive,
// the second the destination. Unknown switches are passed over without a message.
int RunUnrarCommand(const std::vector<std::string>& arguments, std::FILE* in, std::FILE* out)
{
    Printer print(out);
    Request request;
    std::vector<std::string> names;
    std::string command;
    bool switchesEnded = false;
    for (const std::string& argument : arguments) {
        if (command.empty()) {
            command = Lower(argument);
            continue;
        }
        if (!switchesEnded && argument == "--") {
            // From here on an argument that begins with "-" is taken as a name.
            switchesEnded = true;
        } else if (!switchesEnded && argument.size() > 1 && argument[0] == '-') {
            // Tested before the general "-p" case, which would take it for the password "-". Among
            // several password switches a later "-p-" takes back the earlier ones.
            if (argument == "-p-") {
                request.password.reset();
                request.passwordFromInput = false;
            } else if (argument == "-p") {
                request.passwordFromInput = true;
            } else if (argument.compare(0, 2, "-p") == 0) {
                request.password = argument.substr(2, kMaxPassword);
                request.passwordFromInput = false;
            } else if (argument == "-kb") {
                request.keepBroken = true;
            }
            // -idp, -o+, -y and the like ask for what this command always does.
        } else {
            names.push_back(argument);
        }
    }
    if (command != "x") {
        print.Line("ERROR: Unknown command \"" + command + "\"; this command extracts with x");
        return kExitFatal;
    }
    if (names.empty()) {
        print.Line("ERROR: No archive given");
        return kExitFatal;
    }
    if (request.passwordFromInput) {
        std::string password;
        int c;
        // Reads to the end of the line even when the password is full, dropping the surplus
        // characters. A null stream reads as an empty line.
        while (in && (c = std::fgetc(in)) != EOF && c != '\n')
            if (password.size() < kMaxPassword)
                password += char(c);
        // Removes the carriage return of a line that ended in CR LF.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        // An empty line sets no password, so an encrypted archive is then answered as needing one.
        if (!password.empty())
            request.password = password;
    }
    request.archive = names[0];
    // Without a second name the destination stays empty, and Run uses the current folder.
    if (names.size() > 1)
        request.destination = names[1];
    return Command(std::move(request), out).Run();
}

}  // namespace varn::unrar
