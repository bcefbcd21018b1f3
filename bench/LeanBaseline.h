// The lean baseline the header benchmarks measure the program against: the
// least a reader must do with a group's overview lines, written plainly.
// Records are views into the overview text; threading is one hash map from
// Message-ID to record; grouping and the multi-part merge are one hash map
// each; sorting is std::sort of an index on an extracted key; loading is a
// plain read of the file.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace varn::bench {

struct LeanRecord {
    std::string_view subject;
    std::string_view from;
    std::string_view messageID;
    std::string_view references;
    std::int64_t number = 0;
    std::int64_t date = 0;
    std::int32_t bytes = 0;
    std::int32_t lines = 0;
};

// Splits an overview line at its tabs; answers the number of fields (at
// most max).
inline std::size_t SplitOverview(std::string_view line, std::string_view* fields, std::size_t max)
{
    std::size_t count = 0;
    while (count < max) {
        const std::size_t tab = line.find('\t');
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos)
            break;
        line.remove_prefix(tab + 1);
    }
    return count;
}

template <typename T>
T LeanNumber(std::string_view text)
{
    T value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "Thu, 14 Dec 2026 19:15:54 +0000" as seconds since 1970 (UTC offsets are
// applied; no other layouts).
inline std::int64_t LeanDate(std::string_view text)
{
    if (const std::size_t comma = text.find(", "); comma != std::string_view::npos)
        text.remove_prefix(comma + 2);
    if (text.size() < 20)
        return 0;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const int day = LeanNumber<int>(text.substr(0, 2));
    const char* month = std::strstr(kMonths, std::string(text.substr(3, 3)).c_str());
    int m = month ? int(month - kMonths) / 3 + 1 : 1;
    int y = LeanNumber<int>(text.substr(7, 4));
    const int hh = LeanNumber<int>(text.substr(12, 2));
    const int mm = LeanNumber<int>(text.substr(15, 2));
    const int ss = LeanNumber<int>(text.substr(18, 2));
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t(era) * 146097 + doe - 719468;
    std::int64_t seconds = days * 86400 + hh * 3600 + mm * 60 + ss;
    if (text.size() >= 26) {
        const int zone = LeanNumber<int>(text.substr(22, 4));
        const std::int64_t offset = (zone / 100) * 3600 + (zone % 100) * 60;
        seconds += text[21] == '-' ? offset : -offset;
    }
    return seconds;
}

inline std::vector<LeanRecord> LeanParse(const std::vector<std::string_view>& lines)
{
    std::vector<LeanRecord> records;
    records.reserve(lines.size());
    std::string_view f[9];
    for (std::string_view line : lines) {
        if (SplitOverview(line, f, 9) < 8)
            continue;
        LeanRecord r;
        r.number = LeanNumber<std::int64_t>(f[0]);
        r.subject = f[1];
        r.from = f[2];
        r.date = LeanDate(f[3]);
        r.messageID = f[4];
        r.references = f[5];
        r.bytes = LeanNumber<std::int32_t>(f[6]);
        r.lines = LeanNumber<std::int32_t>(f[7]);
        records.push_back(r);
    }
    return records;
}

// The parent of each record: the last of its References that is in the
// group (-1: none).
inline std::vector<std::int32_t> LeanThread(const std::vector<LeanRecord>& records)
{
    std::unordered_map<std::string_view, std::int32_t> byID;
    std::vector<std::int32_t> parents(records.size(), -1);
    for (std::size_t i = 0; i < records.size(); ++i)
        byID.emplace(records[i].messageID, std::int32_t(i));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view refs = records[i].references;
        while (!refs.empty()) {
            const std::size_t blank = refs.rfind(' ');
            const std::string_view last = blank == std::string_view::npos ? refs : refs.substr(blank + 1);
            if (auto found = byID.find(last); found != byID.end()) {
                parents[i] = found->second;
                break;
            }
            refs = blank == std::string_view::npos ? std::string_view() : refs.substr(0, blank);
        }
    }
    return parents;
}

// The quoted name of a subject, or the word before " yEnc".
inline std::string_view LeanFileName(std::string_view subject)
{
    const std::size_t open = subject.find('"');
    if (open != std::string_view::npos) {
        const std::size_t close = subject.find('"', open + 1);
        if (close != std::string_view::npos)
            return subject.substr(open + 1, close - open - 1);
    }
    const std::size_t yenc = subject.find(" yEnc");
    if (yenc == std::string_view::npos)
        return {};
    const std::size_t blank = subject.rfind(' ', yenc - 1);
    return subject.substr(blank == std::string_view::npos ? 0 : blank + 1, yenc - (blank + 1));
}

// Groups the file posts by poster and file-name stem (the name without its
// volume and extension); answers the number of groups.
inline std::size_t LeanGroup(const std::vector<LeanRecord>& records, std::vector<std::int32_t>& groupOf)
{
    std::unordered_map<std::string, std::int32_t> groups;
    groupOf.assign(records.size(), -1);
    std::string key;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view name = LeanFileName(records[i].subject);
        if (name.empty())
            continue;
        std::size_t stem = name.find(".part");
        if (stem == std::string_view::npos)
            stem = name.find(".vol");
        if (stem == std::string_view::npos)
            stem = name.rfind('.');
        key.assign(records[i].from);
        key += '\n';
        key.append(name.substr(0, stem));
        groupOf[i] = groups.emplace(key, std::int32_t(groups.size())).first->second;
    }
    return groups.size();
}

// One file of the multi-part merge: its segments by part number.
struct LeanFile {
    std::int32_t first = 0;
    std::int32_t total = 0;
    std::vector<std::pair<std::int32_t, std::string_view>> parts;
};

// Merges the segments "(k/n)" of each file into one entry keyed by the
// subject without the part counter and the total; other posts stay single.
inline std::vector<LeanFile> LeanMerge(const std::vector<LeanRecord>& records)
{
    std::unordered_map<std::string, std::int32_t> byBase;
    std::vector<LeanFile> files;
    std::string key;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view subject = records[i].subject;
        const std::size_t open = subject.rfind('(');
        const std::size_t slash = open == std::string_view::npos ? open : subject.find('/', open);
        const std::size_t close = slash == std::string_view::npos ? slash : subject.find(')', slash);
        if (close == std::string_view::npos) {
            files.push_back({std::int32_t(i), 0, {}});
            continue;
        }
        const auto part = LeanNumber<std::int32_t>(subject.substr(open + 1, slash - open - 1));
        const auto total = LeanNumber<std::int32_t>(subject.substr(slash + 1, close - slash - 1));
        key.assign(subject.substr(0, open));
        key.append(subject.substr(close + 1));
        key += '\n';
        key += std::to_string(total);
        auto [it, added] = byBase.emplace(key, std::int32_t(files.size()));
        if (added)
            files.push_back({std::int32_t(i), total, {}});
        files[std::size_t(it->second)].parts.emplace_back(part, records[i].messageID);
    }
    return files;
}

// An index of the records sorted by an extracted key, stable.
template <typename Key>
std::vector<std::uint32_t> LeanSort(const std::vector<LeanRecord>& records, Key key)
{
    using K = decltype(key(records[0]));
    std::vector<std::pair<K, std::uint32_t>> keyed(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        keyed[i] = {key(records[i]), std::uint32_t(i)};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
    return order;
}

// Reads the whole file into memory in big chunks; answers the bytes read.
inline std::size_t PlainRead(const char* path, std::string& into)
{
    into.clear();
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    into.resize(std::size_t(size > 0 ? size : 0));
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::read(fd, into.data() + done, std::min<std::size_t>(into.size() - done, 1 << 22));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    ::close(fd);
    into.resize(done);
    return done;
}

}  // namespace varn::bench
