// Group as Collection in the article list: the selected files and series
// become one series.  The first item names the target: a series row is the
// target itself, a file leaves its series and founds a new one.  Every
// further file moves into the target, every further series merges into it,
// and a series left without files goes with its collection.
#pragma once

#include <vector>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileTreeEntry;
}  // namespace varn

namespace varn::ui {

struct SeriesGroupItem {
    CArticleHeader* header = nullptr;   // a file row
    CFileTreeEntry* series = nullptr;   // a series row (its root)
};

// Groups the items in the full list's file tree; answers the target's root,
// none when nothing changed (also when every item already lies in one
// series).  A failure ends the walk; what moved stays moved and is logged.
CFileTreeEntry* GroupIntoOneSeries(CArticleHeaderList& full, const std::vector<SeriesGroupItem>& items);

}  // namespace varn::ui
