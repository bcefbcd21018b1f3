// The readers of lsar's listings: sizes and offsets stay in range, and an
// archive whose every entry the unrar command accepts puts nothing outside
// its destination.  The check resolves each accepted name and link target
// through the archive's own links, as the file system would once they are
// extracted, and fails when a path leaves the destination.
#include "FuzzSupport.h"

#include "postprocess/unrar/LsarListing.h"
#include "postprocess/unrar/UnrarCommand.h"

#include <map>
#include <set>
#include <vector>

using namespace varn;
using namespace varn::fuzz;
using namespace varn::unrar;

namespace {

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

// Walks steps from folder (components inside the destination), following
// links; false when the walk leaves the destination.
bool Inside(std::vector<std::string> at, const std::vector<std::string>& steps,
            const std::map<std::string, std::pair<std::vector<std::string>, std::string>>& links, int depth)
{
    if (depth > 40)
        return true;  // a loop of links: the file system refuses it
    for (const std::string& step : steps) {
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        at.push_back(step);
        const auto link = links.find(Join(at));
        if (link != links.end()) {
            const std::string& target = link->second.second;
            if (!target.empty() && target.front() == '/')
                return false;
            std::vector<std::string> folder = link->second.first;
            if (!Inside(folder, Split(target), links, depth + 1))
                return false;
            // The rest of the walk goes on from the target, which lies
            // inside; its exact place matters only for further "..".
            std::vector<std::string> resolved = folder;
            for (const std::string& s : Split(target)) {
                if (s.empty() || s == ".")
                    continue;
                if (s == "..") {
                    if (!resolved.empty())
                        resolved.pop_back();
                } else {
                    resolved.push_back(s);
                }
            }
            at = resolved;
        }
    }
    return true;
}

void CheckListing(const Listing& listing)
{
    for (const Entry& entry : listing.entries) {
        Check(entry.size >= 0, "a negative entry size");
        for (std::int64_t offset : entry.offsets)
            Check(offset >= 0, "a negative piece offset");
    }
    const std::set<std::string> linkNames = LinkPaths(listing.entries);
    for (const Entry& entry : listing.entries)
        if (!UnsafeEntryReason(entry, linkNames).empty())
            return;  // the whole archive is refused
    // Every entry accepted: resolve them as the file system will.
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> links;
    for (const Entry& entry : listing.entries) {
        if (!entry.link)
            continue;
        std::vector<std::string> path;
        for (const std::string& part : Split(entry.name))
            if (!part.empty() && part != ".")
                path.push_back(part);
        if (path.empty())
            continue;
        const std::string key = Join(path);
        path.pop_back();
        links[key] = {path, entry.linkTarget};
    }
    for (const Entry& entry : listing.entries) {
        Check(Inside({}, Split(entry.name), links, 0), "an accepted entry lies outside the destination", entry.name);
        if (entry.link) {
            std::vector<std::string> folder;
            const std::vector<std::string> parts = Split(entry.name);
            for (std::size_t i = 0; i + 1 < parts.size(); ++i)
                if (!parts[i].empty() && parts[i] != ".")
                    folder.push_back(parts[i]);
            Check(Inside(folder, Split(entry.linkTarget), links, 0), "an accepted link leads outside the destination",
                  entry.name + " -> " + entry.linkTarget);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(Text(data + 1, size - 1));
    if (data[0] & 1) {
        std::vector<std::string> lines;
        std::string line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        lines.push_back(line);
        CheckListing(ParseLongListing(lines));
    } else {
        CheckListing(ParseListing(text));
    }
    return 0;
}
