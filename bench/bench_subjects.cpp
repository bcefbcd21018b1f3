// Speed of the subject analysis that runs for every header of a header
// download, and of the MIME table look-ups.
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"
#include "subjects/SubjectNames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Realistic binary-post subjects in the shapes posters use, with varying
// names, counters and suffixes.  The same seed gives the same subjects.
std::vector<std::string> MakeSubjects(std::size_t count)
{
    static const char* const kWords[] = {"Holiday", "Beach", "Concert", "Archive", "Family",
                                         "Season", "Trip", "Garden", "Project", "Backup"};
    static const char* const kSuffixes[] = {"rar", "par2", "nfo", "jpg", "mp3", "mkv",
                                            "avi", "zip", "sfv", "nzb", "flac", "r07"};
    // The raw generator output is specified by the C++ standard, so this seed yields the same
    // number sequence with any standard library.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1 by remainder. n must be at least 1, since zero would divide by zero; the
    // callers pass array sizes, fixed ranges or a total that starts at 1.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<std::string> subjects;
    subjects.reserve(count);
    char buffer[512];
    for (std::size_t i = 0; i < count; ++i) {
        const char* w1 = kWords[pick(10)];
        const char* w2 = kWords[pick(10)];
        const char* suffix = kSuffixes[pick(12)];
        // Each total is drawn before its counter, and the counter is drawn from 1 up to that
        // total. With files = 12, file lies in 1 to 12, so no subject claims file 13 of 12.
        const int files = 1 + pick(60);
        const int file = 1 + pick(files);
        const int parts = 1 + pick(200);
        const int part = 1 + pick(parts);
        switch (pick(6)) {
        case 0:
            // With file 3 of 12 and part 5 of 40 this gives [03/12] - "Beach.Trip.2007.part03.rar"
            // yEnc (5/40): a quoted name between two counters of the same look.
            std::snprintf(buffer, sizeof buffer, "[%02d/%02d] - \"%s.%s.%d.part%02d.%s\" yEnc (%d/%d)", file,
                          files, w1, w2, 2000 + pick(25), file, suffix, part, parts);
            break;
        case 1:
            // Here the file counter has the same round brackets as the part counter, and the name
            // is unquoted: Beach Trip (3/12) - Trip_0042.jpg yEnc (5/40).
            std::snprintf(buffer, sizeof buffer, "%s %s (%d/%d) - %s_%04d.%s yEnc (%d/%d)", w1, w2, file,
                          files, w2, pick(9999), suffix, part, parts);
            break;
        case 2:
            // The name contains a space and has neither quotes nor yEnc around it, as in Beach -
            // Trip - 03 - Trip Beach.mp3 (5/40), so its start is not marked.
            std::snprintf(buffer, sizeof buffer, "%s - %s - %02d - %s %s.%s (%d/%d)", w1, w2, file, w2, w1,
                          suffix, part, parts);
            break;
        case 3:
            // The part counter is not the last thing in this shape: a six-digit number follows it,
            // and several bracketed groups come before the name.
            std::snprintf(buffer, sizeof buffer,
                          "[PRiVATE]-[%s.%s.S%02dE%02d.1080p]-[%d/%d] - \"%s.%s.vol%02d+%02d.%s\" yEnc (%d/%d) %d",
                          w1, w2, 1 + pick(9), 1 + pick(20), file, files, w1, w2, file, file + 1, suffix, part,
                          parts, 100000 + pick(900000));
            break;
        case 4:
            // No part counter at all, but date numbers that could be taken for one. Days stop at
            // 28, so the date exists in every month.
            std::snprintf(buffer, sizeof buffer, "%s %d-%02d-%02d File %d of %d %s.%s", w1, 2000 + pick(25),
                          1 + pick(12), 1 + pick(28), file, files, w2, suffix);
            break;
        default:
            // A discussion reply without file name or counters, for the case where there is
            // nothing to extract.
            std::snprintf(buffer, sizeof buffer, "Re: %s %s question about %s", w1, w2, w2);
            break;
        }
        subjects.emplace_back(buffer);
    }
    return subjects;
}

const std::vector<std::string>& Subjects()
{
    // Built on the first call and then shared, so later calls cost only the look-up of the static.
    static const std::vector<std::string> subjects = MakeSubjects(100000);
    return subjects;
}

void BM_SubjectAnalysis(benchmark::State& state)
{
    // Fetched ahead of the timed loop; inside it, the first iteration would also pay for making
    // 100,000 strings.
    const std::vector<std::string>& subjects = Subjects();
    char name[varn::kSubjectNameBufferSize];
    char series[varn::kSubjectNameBufferSize];
    varn::PartInfo info;
    for (auto _ : state) {
        for (const std::string& subject : subjects) {
            // This call comes first because name, uninitialised until then, is the input of
            // GetFileTypeFromName below. Both buffers are reused for every subject, without
            // clearing in between.
            varn::MimeSubtypeCode kind = varn::ExtractFileInfoFromSubject(subject.c_str(), name, series);
            bool found = varn::GetPartInfo(subject.c_str(), &info);
            varn::MimeSubtypeCode nameKind = varn::GetFileTypeFromName(name);
            // The results are not used otherwise, so without these calls the compiler could drop
            // work whose outcome nobody reads.
            benchmark::DoNotOptimize(kind);
            benchmark::DoNotOptimize(found);
            benchmark::DoNotOptimize(nameKind);
        }
    }
    // One iteration covers the whole list, so multiplying by its size makes the reported rate one
    // of subjects, not of passes.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(subjects.size()));
    state.SetLabel("subjects");
}
BENCHMARK(BM_SubjectAnalysis)->Unit(benchmark::kMillisecond);

void BM_FindBySuffix(benchmark::State& state)
{
    // Mixes plain suffixes with numbered ones such as .r17 and .001 and one in upper case. An
    // iteration looks up all of them, so its time is the sum for the set.
    static const char* const kKeys[] = {".jpg", ".rar", ".r17", ".par2", ".nzb", ".mkv", ".xyz", ".001",
                                        ".TIFF", ".flac", ".webm", ".q01"};
    for (auto _ : state) {
        for (const char* key : kKeys) {
            benchmark::DoNotOptimize(varn::FindBySuffix(key));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(std::size(kKeys)));
}
BENCHMARK(BM_FindBySuffix);

void BM_GetMimeTypeFromFileName(benchmark::State& state)
{
    // The number stands last in movie.avi.001 but before the suffix in clip.001.ts, and one name
    // has no dot at all.
    static const char* const kNames[] = {"movie.avi.001", "x.7z.003", "clip.001.ts", "Holiday.Beach.part07.rar",
                                         "Season.S01E02.mkv", "notes.nfo", "archive.unknown.bin",
                                         "no_suffix_here", "Some.Name.vol03+04.par2", "track 01.mp3"};
    std::uint8_t split = 0;
    std::uint16_t number = 0;
    for (auto _ : state) {
        for (const char* name : kNames) {
            benchmark::DoNotOptimize(varn::GetMimeTypeFromFileName(name, &split, &number));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(std::size(kNames)));
}
BENCHMARK(BM_GetMimeTypeFromFileName);

}  // namespace

BENCHMARK_MAIN();
