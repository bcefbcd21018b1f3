// Overview lines shaped like those of a binaries group: yEnc segments of
// multi-file releases posted interleaved by several posters at once (the
// bulk of the group), and a small share of discussion posts whose
// References name their ancestry.  The same seed gives the same lines.
//
// A line holds the overview fields separated by tabs: article number,
// subject, From, Date, Message-ID, References, bytes, lines and Xref.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace varn::bench {

// The number of overview lines the scale benchmarks use: 1,000,000, or
// VARNHOLT_BENCH_LINES (say 5000000) when set.
inline std::size_t BenchLineCount()
{
    // An unset or empty variable, text that does not start with a number, zero and negative values
    // all end in the default, because atoll answers 0 when it finds no digits.
    if (const char* text = std::getenv("VARNHOLT_BENCH_LINES"); text && *text) {
        const long long value = std::atoll(text);
        if (value > 0)
            return std::size_t(value);
    }
    return 1000000;
}

// One string holds the lines and offsets mark their starts. Offsets stay right while text grows
// and moves during generation, which views into it would not.
struct OverviewCorpus {
    // All lines, each ended by '\n'.
    std::string text;
    // Where each line starts in text.
    std::vector<std::size_t> starts;
    std::size_t Count() const { return starts.size(); }
    std::string_view Line(std::size_t i) const
    {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size() - 1;
        return std::string_view(text).substr(starts[i], end - starts[i]);
    }
    std::vector<std::string_view> Lines() const
    {
        // The views borrow from text, so the corpus has to outlive them and must not be changed
        // meanwhile.
        std::vector<std::string_view> lines(Count());
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = Line(i);
        return lines;
    }
};

// Both the random sequence and the list of past discussion posts carry over from call to call.
// Repeating a corpus therefore takes a fresh generator with the same seed and the same calls; a
// second Generate on one object gives different lines, whose replies may name posts of the first
// corpus.
class OverviewGenerator {
public:
    explicit OverviewGenerator(std::uint32_t seed = 20261214) : fRandom(seed) {}

    // One subject of the shapes the generator posts: a yEnc segment of a
    // release file, or a discussion subject.  For the analyzer corpus.
    std::string Subject()
    {
        if (Pick(25) == 0)
            return DiscussionSubject();
        Release release = NewRelease();
        release.file = 1 + Pick(release.files);
        release.part = 1 + Pick(release.parts);
        return SegmentSubject(release);
    }

    OverviewCorpus Generate(std::size_t count)
    {
        OverviewCorpus corpus;
        // 310 bytes a line is only a capacity estimate that spares reallocations; longer lines
        // still fit, since the string grows.
        corpus.text.reserve(count * 310);
        corpus.starts.reserve(count);
        std::vector<Release> open;
        std::int64_t number = 400000000;
        std::int64_t date = 1796000000;  // seconds since 1970, December 2026
        for (std::size_t i = 0; i < count; ++i) {
            ++number;
            // The clock moves one second for about one article in four, so dates never run
            // backwards and many neighbours share one. A million lines span roughly 250,000
            // seconds, just under three days.
            if (Pick(4) == 0)
                ++date;
            corpus.starts.push_back(corpus.text.size());
            if (Pick(25) == 0) {
                AppendDiscussion(corpus.text, number, date);
                continue;
            }
            // Six releases are kept in progress. A finished one is replaced here, before the next
            // segment is chosen and before a reference into the vector is taken, as push_back
            // could invalidate it.
            while (open.size() < 6)
                open.push_back(NewRelease());
            const std::size_t which = std::size_t(Pick(int(open.size())));
            Release& release = open[which];
            AppendSegment(corpus.text, release, number, date);
            // The release is its own cursor: file and part name the next segment to post, so they
            // advance after the line is written. With 9 files of 12 parts, part 12 of file 9 moves
            // part to 13 and file to 10, and the release is finished.
            if (++release.part > release.parts) {
                release.part = 1;
                // The last file of a release is often shorter.
                if (++release.file > release.files) {
                    // The last release fills the gap, which avoids shifting the others; their
                    // order means nothing, since the choice is random. The reference release must
                    // not be used past this point.
                    open[which] = open.back();
                    open.pop_back();
                }
            }
        }
        return corpus;
    }

private:
    struct Release {
        std::string name;
        std::string poster;
        std::string obfuscation;
        int style = 0;
        int files = 1;
        int file = 1;
        int parts = 1;
        int part = 1;
        int pars = 0;
    };

    // Answers 0 to n - 1; n must be above zero. Each call uses up one random value, so adding,
    // dropping or moving a call changes what a seed produces from there on.
    int Pick(int n) { return int(fRandom() % std::uint32_t(n)); }

    std::string Letters(int n, bool upper = false)
    {
        std::string text;
        // With upper set, each letter is a capital about half the time, not every time.
        for (int i = 0; i < n; ++i)
            text += char((upper && Pick(2) ? 'A' : 'a') + Pick(26));
        return text;
    }

    Release NewRelease()
    {
        static const char* const kWords[] = {"Winter", "Harbour", "Night", "Garden", "Empire", "Silent", "River",
                                             "Copper", "Lantern", "Orchard", "Falcon", "Meadow", "Signal", "Atlas",
                                             "Quarry", "Velvet", "Summit", "Hollow", "Beacon", "Tundra"};
        static const char* const kKinds[] = {"1080p.WEB.h264", "2160p.BluRay.x265", "720p.HDTV.x264", "FLAC.2024",
                                             "MP3.320", "PDF.eBook", "DVDRip.XviD", "REPACK.1080p.AMZN"};
        Release r;
        // Names are joined with dots and hold no blanks, so LeanFileName can take the unquoted
        // file name of the last subject style as the one word before " yEnc".
        r.name = std::string(kWords[Pick(20)]) + "." + kWords[Pick(20)] + "." + Letters(4, true);
        if (Pick(2))
            r.name += ".S0" + std::to_string(1 + Pick(9)) + "E" + std::to_string(10 + Pick(80));
        r.name += std::string(".") + kKinds[Pick(8)] + "-" + Letters(3, true);
        r.poster = "Poster" + std::to_string(Pick(40)) + " <poster" + Letters(5) + "@example.com>";
        r.obfuscation = Letters(12, true);
        r.style = Pick(4);
        // A release has 8 to 57 files, 1 to 6 of them recovery volumes. The lower bound matters to
        // FileName: 8 - 6 - 2 leaves 0 rar volumes, never a negative number.
        r.files = 8 + Pick(50);
        r.pars = 1 + Pick(6);
        r.parts = 10 + Pick(17);
        return r;
    }

    // The file name of file number k of a release: rar volumes, then
    // recovery volumes, an nfo and an sfv.
    std::string FileName(const Release& r, int k) const
    {
        char buffer[64];
        // The 2 stands for the nfo and the sfv. With 12 files and 3 recovery volumes, files 1 to 7
        // are rar volumes, 8 to 10 are vol01+02, vol03+04 and vol05+06, 11 is the nfo and 12 the
        // sfv.
        const int rars = r.files - r.pars - 2;
        if (k <= rars) {
            std::snprintf(buffer, sizeof buffer, ".part%02d.rar", k);
        } else if (k <= rars + r.pars) {
            const int index = k - rars;
            std::snprintf(buffer, sizeof buffer, ".vol%02d+%02d.par2", index * 2 - 1, index * 2);
        } else if (k == r.files - 1) {
            return r.name + ".nfo";
        } else {
            return r.name + ".sfv";
        }
        return r.name + buffer;
    }

    std::string SegmentSubject(const Release& r)
    {
        char buffer[400];
        const std::string file = FileName(r, r.file);
        // The style is fixed per release. In each layout the part counter is the last round
        // bracket, which LeanMerge relies on when it searches from the end; style 2 also opens
        // with a bracket around the name.
        switch (r.style) {
        case 0:
            std::snprintf(buffer, sizeof buffer, "[PRiVATE]-[%s]-[%s]-[%02d/%02d] - \"%s\" yEnc (%d/%d) %d",
                          r.obfuscation.c_str(), r.name.c_str(), r.file, r.files, file.c_str(), r.part, r.parts,
                          r.parts * 740000);
            break;
        case 1:
            std::snprintf(buffer, sizeof buffer, "%s [%02d/%02d] - \"%s\" yEnc (%d/%d)", r.name.c_str(), r.file,
                          r.files, file.c_str(), r.part, r.parts);
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "(%s) [%d/%d] - \"%s\" - %d,%03d KB yEnc (%d/%d)",
                          r.name.c_str(), r.file, r.files, file.c_str(), r.parts * 740, Pick(1000), r.part,
                          r.parts);
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "%s - File %d of %d - %s yEnc (%d/%d)", r.name.c_str(), r.file,
                          r.files, file.c_str(), r.part, r.parts);
            break;
        }
        return buffer;
    }

    std::string DiscussionSubject()
    {
        static const char* const kTopics[] = {"Missing parts of last week's post", "Request: old documentaries",
                                              "Server retention question", "Which par2 client?",
                                              "Posting schedule", "Thanks for the uploads",
                                              "Repost request", "Broken rar set", "New poster introduction",
                                              "Indexer recommendations"};
        std::string subject = kTopics[Pick(10)];
        // The bracketed number has no slash, so LeanMerge does not take it for a part counter and
        // leaves the post single.
        subject += " (" + std::to_string(Pick(300)) + ")";
        return Pick(3) ? "Re: " + subject : subject;
    }

    void AppendFields(std::string& out, std::int64_t number, const std::string& subject, const std::string& from,
                      std::int64_t date, const std::string& messageID, const std::string& references,
                      std::int64_t bytes, std::int64_t lines)
    {
        static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The civil date of the seconds (days from 1970-01-01, proleptic
        // Gregorian calendar).
        std::int64_t days = date / 86400;
        const std::int64_t seconds = date % 86400;
        // Day 0, 1 January 1970, was a Thursday, hence the order of kDays. This must be taken
        // before days is shifted below.
        const std::int64_t weekday = days % 7;
        // Counting now starts at 1 March of year 0, which puts the leap day at the end of a year.
        // The starting value 1796000000 is day 20787 and comes out as Mon, 30 Nov 2026 00:53:20.
        days += 719468;
        const std::int64_t era = days / 146097;
        const std::int64_t doe = days - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
        // January and February belong to the March-based year before, so they get one year more.
        const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        char dateText[64];
        // The zero padding matters: LeanDate reads day, month, year and time at fixed positions.
        std::snprintf(dateText, sizeof dateText, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[weekday],
                      int(day), kMonths[month - 1], int(year), int(seconds / 3600), int(seconds / 60 % 60),
                      int(seconds % 60));
        // MakeHeader and LeanParse pick the fields by position, so their order here is fixed and
        // no field may contain a tab.
        out += std::to_string(number);
        out += '\t';
        out += subject;
        out += '\t';
        out += from;
        out += '\t';
        out += dateText;
        out += '\t';
        out += messageID;
        out += '\t';
        out += references;
        out += '\t';
        out += std::to_string(bytes);
        out += '\t';
        out += std::to_string(lines);
        out += "\tXref: news.example.com alt.binaries.example:";
        out += std::to_string(number);
        out += '\n';
    }

    void AppendSegment(std::string& out, const Release& r, std::int64_t number, std::int64_t date)
    {
        const std::string messageID = "<" + Letters(10, true) + "-" + std::to_string(r.part) + "of" +
                                      std::to_string(r.parts) + "@powerpost." + Letters(4) + ".local>";
        // The last part of a file is the short one, 100,000 to 699,999 bytes; the others have
        // 790,000 to 791,999.
        const std::int64_t bytes = r.part == r.parts ? 100000 + Pick(600000) : 790000 + Pick(2000);
        AppendFields(out, number, SegmentSubject(r), r.poster, date, messageID, "", bytes, bytes / 130);
    }

    void AppendDiscussion(std::string& out, std::int64_t number, std::int64_t date)
    {
        const std::string messageID = "<" + Letters(8) + "." + std::to_string(number) + "@reader.example.org>";
        std::string references;
        // The first post starts a thread, as do about one in four later ones. The others answer
        // one of the latest 200 posts: with 500 posts so far, the index falls between 300 and 499.
        if (!fDiscussion.empty() && Pick(4) != 0) {
            const std::size_t parent = fDiscussion.size() - 1 - std::size_t(Pick(int(std::min<std::size_t>(
                                                                    fDiscussion.size(), 200))));
            references = fDiscussion[parent].second;
            // Seven blanks mean eight IDs, so the oldest goes before the parent's own ID is
            // appended, and References stays at eight or fewer. The direct parent comes last,
            // where LeanThread looks first.
            if (std::count(references.begin(), references.end(), ' ') >= 7)
                references = references.substr(references.find(' ') + 1);
            references += (references.empty() ? "" : " ") + fDiscussion[parent].first;
        }
        const std::string from = "Reader" + std::to_string(Pick(300)) + " <reader@example.org>";
        AppendFields(out, number, DiscussionSubject(), from, date, messageID, references, 1200 + Pick(3000),
                     10 + Pick(60));
        // Recorded only after its line is built, so a post cannot name itself as parent.
        fDiscussion.emplace_back(messageID, references);
    }

    std::mt19937 fRandom;
    // Message-ID and References of every discussion post so far.
    std::vector<std::pair<std::string, std::string>> fDiscussion;
};

}  // namespace varn::bench
