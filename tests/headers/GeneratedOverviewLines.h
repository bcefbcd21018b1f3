// The overview lines of the generated binaries group as the tree tests feed
// them to header lists: the fields split, numbers and the date parsed.
#pragma once

#include "foundation/ProgramDate.h"

#include "../../bench/LeanBaseline.h"
#include "../../bench/OverviewGenerator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

struct OverviewLine {
    std::string subject, from, messageID, references;
    std::int64_t number;
    std::int32_t bytes, lines;
    ProgramDate date;
    bool read = false;
    bool deleted = false;
};

// The count generated lines of seed that have every overview field.
inline std::vector<OverviewLine> GeneratedOverviewLines(std::size_t count, std::uint32_t seed)
{
    bench::OverviewGenerator generator(seed);
    const bench::OverviewCorpus corpus = generator.Generate(count);
    std::vector<OverviewLine> lines;
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        std::string_view f[9];
        if (bench::SplitOverview(corpus.Line(i), f, 9) < 8)
            continue;
        lines.push_back({std::string(f[1]), std::string(f[2]), std::string(f[4]), std::string(f[5]),
                         std::stoll(std::string(f[0])), std::stoi(std::string(f[6])), std::stoi(std::string(f[7])),
                         MsgDateToDate(std::string(f[3]).c_str())});
    }
    return lines;
}

}  // namespace varn::test
