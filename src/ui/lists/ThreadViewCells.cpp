// The article list's cell values: the text of each column and the names of
// the state, content and flag images, from the row's header (a series row
// reads its first header).  Header texts are UTF-8 cut to 255 bytes on a
// character boundary.
#include "ui/lists/ThreadViewController.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTreeEntry.h"
#include "ui/lists/ArticleListColumns.h"
#include "ui/lists/ListText.h"
#include "store/CColorObject.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

namespace varn::ui {

namespace {

constexpr std::size_t kArtlistCellBytes = 255;
// Program dates count seconds from 2001-01-01 00:00:00 GMT.
constexpr std::int64_t kArtlistProgramEpoch = 978307200;

// A null pointer gives an empty text here, so a header field with no C string shows as a blank
// cell; the std::string overload below needs no such test.
QString ArtlistText(const char* bytes) { return bytes ? PlainListText(bytes, kArtlistCellBytes) : QString(); }

QString ArtlistText(const std::string& bytes) { return PlainListText(bytes, kArtlistCellBytes); }

QString ArtlistTr(const char* text) { return QCoreApplication::translate("ArticleList", text); }

// Picks the size source in textOfItem: for these two types the Size column reads GetOutgoingSize
// instead of the estimated file size.
bool ArtlistOutgoingHeader(const CArticleHeader& header)
{
    return header.GetType() == kHeaderTypeOutgoing || header.GetType() == kHeaderTypeOutgoingSent;
}

}  // namespace

namespace {

// A colour ID as the colour table gives it; none for 0 or a colour that is
// gone (a deleted custom colour draws as none).
std::optional<QColor> ArtlistColour(std::int32_t id)
{
    // Negative IDs are turned away together with 0, before the colour table is asked.
    if (id <= 0)
        return std::nullopt;
    const RGBColor* colour = CColorObjectList::GetNSColorForID(id);
    if (!colour)
        return std::nullopt;
    return QColor::fromRgbF(static_cast<float>(colour->red), static_cast<float>(colour->green),
                            static_cast<float>(colour->blue), static_cast<float>(colour->alpha));
}

}  // namespace

// Starts from the facts rowFacts gathers and adds colours and the unread mark of a series. Without
// an item or a current list, or while the list is loading, the facts go back alone and the colours
// stay unset.
SubjectRow ThreadViewController::subjectRowOfItem(Item item) const
{
    SubjectRow row = rowFacts(item);
    if (!item || !fCurrent || fLoading)
        return row;
    CFileTreeEntry* entry = entryOfItem(item);
    CArticleHeader* header = headerItem(item);
    // A series of one file is coloured like a single article: the header found here makes colourOf
    // take its first branch. If none is found, colourOf falls back to the series entry.
    if (entry && row.seriesOfOneFile)
        header = firstPresentOfSeries(entry);
    // The header's own colour wins; the entry is asked when there is no header, and it needs the
    // current list to answer. Each kind is a single bit (1, 2, 4, 8, 16, 32), so each call asks
    // for one colour.
    const auto colourOf = [&](std::uint8_t kind) -> std::optional<QColor> {
        if (header)
            return ArtlistColour(header->GetColorIDForMask(kind));
        return entry ? ArtlistColour(entry->GetColorIDForMask(kind, fCurrent)) : std::nullopt;
    };
    row.backgroundColor = colourOf(1);
    row.labelTextColor = colourOf(2);
    row.highlightColor = colourOf(4);
    row.textColor = colourOf(8);
    // A row without a text colour of its own takes the label's text colour, which is why that one
    // is read first.
    if (!row.textColor)
        row.textColor = row.labelTextColor;
    row.authorHighlightColor = colourOf(16);
    row.authorTextColor = colourOf(32);
    if (entry && row.isSeries) {
        // If nothing is stored under the key, toInt gives 0, so HasUnreadBodyForCountType then
        // runs with count type 0.
        const auto countType = static_cast<std::int16_t>(fDefaults.objectForKey(QStringLiteral("CountInListType")).toInt());
        row.seriesUnread = entry->HasUnreadBodyForCountType(countType, fCurrent);
    }
    return row;
}

// Gives the date as a value rather than as text. A series answers with its last header here, while
// the Date text in textOfItem is taken from the header rowHeader picks, the first one.
std::optional<QDateTime> ThreadViewController::dateOfItem(Item item) const
{
    if (!item || !fSet || !fCurrent || fLoading)
        return std::nullopt;
    CArticleHeader* header = headerItem(item);
    if (CFileTreeEntry* entry = entryOfItem(item))
        header = entry->GetLastHeader();
    // Covers both a row that has no header and a series whose last header is null.
    if (!header)
        return std::nullopt;
    // The date is widened to 64 bits before the epoch is added, so the sum cannot overflow a
    // 32-bit type. A stored 0 becomes 978307200, which is midnight UTC on 2001-01-01.
    return QDateTime::fromSecsSinceEpoch(static_cast<std::int64_t>(header->GetDate()) + kArtlistProgramEpoch, Qt::UTC);
}

// The header that stands for a row in the text, state, content and flag lookups. The result can be
// null, so each caller tests it; the checks for a null item, a missing list or loading are also
// left to the callers.
CArticleHeader* ThreadViewController::rowHeader(Item item) const
{
    if (CFileTreeEntry* entry = entryOfItem(item))
        return entry->GetFirstHeader(false);
    return headerItem(item);
}

// Labels count from 1 and the table from 0, so label 1 gives flag_red and label 7 gives flag_gray.
// Label 0 and anything outside 1 to 7 give an empty name, which keeps the index inside the array.
QString ThreadViewController::flagImageName(int label)
{
    static const char* const kFlags[] = {"flag_red",  "flag_orange", "flag_yellow", "flag_green",
                                          "flag_blue", "flag_purple", "flag_gray"};
    return label >= 1 && label <= 7 ? QString::fromLatin1(kFlags[label - 1]) : QString();
}

// Compares the column identifier with one name after another and returns at the first match; an
// identifier that matches none gives an empty text. The identifiers must be spelled as in the
// column tables that initColumnsForSet installs.
QString ThreadViewController::textOfItem(Item item, const std::string& column) const
{
    if (!item || !fSet || !fCurrent || fLoading)
        return {};
    CArticleHeader* header = rowHeader(item);
    if (!header)
        return {};
    const bool series = entryOfItem(item) != nullptr;
    if (column == "Subject")
        return ArtlistText(header->GetSubject());
    if (column == "Author") {
        // In the files view an article row repeats its author only when its series has a single
        // header in the current list. With more than one, or with no series root, the cell stays
        // blank.
        if (rowView() == 1 && !series) {
            CFileTreeEntry* root = fileRootOf(header);
            if (!root || root->GetHeaderCount(fCurrent) > 1)
                return {};
        }
        return ArtlistText(header->GetDisplayAuthor());
    }
    if (column == "To")
        return ArtlistText(header->GetFrom());
    if (column == "Date") {
        // Built without a time spec, so the value is already in local time, unlike the UTC value
        // of dateOfItem.
        const QDateTime date =
            QDateTime::fromSecsSinceEpoch(static_cast<std::int64_t>(header->GetDate()) + kArtlistProgramEpoch);
        return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
    }
    if (column == "Newsgroup")
        return ArtlistText(header->GetGroupName());
    if (column == "Server")
        return ArtlistText(header->GetAccountName());
    // A series has no single score, so a dash stands in for the number.
    if (column == "Score")
        return series ? QStringLiteral("-") : QString::number(header->GetScore());
    if (column == "Lines")
        return QString::number(header->GetLines());
    if (column == "Files") {
        if (header->GetType() == kHeaderTypeNews)
            return {};
        // For types other than news the file count is read from the low 16 bits of the line count:
        // 0x10003 gives 3. The result is signed, so a low half of 0x8000 or more turns negative
        // and, like 0, leaves the cell blank.
        const auto files = static_cast<std::int16_t>(header->GetLines() & 0xFFFF);
        if (files < 1)
            return {};
        return files == 1 ? ArtlistTr("1 file") : ArtlistTr("%1 files").arg(files);
    }
    if (column == "Size") {
        // An outgoing article shows its own size in SI units with one decimal, so 1500000 reads
        // 1.5 MB in an English locale. A size of 0 shows nothing. This test comes before the
        // series test, so it also decides for a series whose first header is outgoing.
        if (ArtlistOutgoingHeader(*header)) {
            const std::int64_t size = header->GetOutgoingSize();
            return size == 0 ? QString() : QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
        }
        // A series shows the total its entry reports for the current list; an article row shows
        // the estimate from its own header.
        if (CFileTreeEntry* entry = entryOfItem(item))
            return ArticleListColumns::sizeText(entry->GetTotalSize(fCurrent));
        return ArticleListColumns::sizeText(header->GetEstimatedFileSize());
    }
    return {};
}

// Works in two stages. First a state number is taken from the header, then replaced by a summary
// for a series or a thread's root row; the switch at the end turns that number into an image name.
// A series with a collection can return early, before the switch.
QString ThreadViewController::stateImageName(Item item, bool highlighted) const
{
    if (!item || !fCurrent || fLoading)
        return {};
    CArticleHeader* header = rowHeader(item);
    if (!header)
        return {};
    // Adds the highlighted suffix, so Queued becomes Queued_s on a highlighted row. Names returned
    // without this helper are the same in both cases.
    const auto pick = [highlighted](const char* name) {
        return highlighted ? QString::fromLatin1(name) + QStringLiteral("_s") : QString::fromLatin1(name);
    };
    const int cache = header->GetCacheStatus();
    int state = header->GetState();
    int content = header->GetContent();
    bool aggregate = false;
    const bool files = rowView() == 1;
    if (CFileTreeEntry* entry = entryOfItem(item)) {
        content = entry->GetContent(fCurrent);
        // A marked header outranks an unread one: a series with both shows state 1. With neither,
        // the series counts as read, state 2.
        if (entry->HasMarked()) {
            state = 1;
            aggregate = true;
        } else {
            // With aggregate set and state 0, the switch returns the gray circle at once, without
            // looking at the cache or the content.
            aggregate = entry->HasUnread();
            state = aggregate ? 0 : 2;
        }
        // A series with a collection shows the collection's progress first.
        if (const CFileSet* collection = entry->GetFileSet()) {
            // The order of these tests decides which image wins. Queued, paused and stopped come
            // before anything else, and the cache test comes before completion, so a complete
            // collection whose first header has cache status 2 shows the orange circle, not the
            // check mark. If no test matches, the series state goes on to the switch.
            const FileSetStatus status = collection->GetStatus();
            if (status == kStatusQueued)
                return pick("Queued");
            if (status == kStatusPaused)
                return pick("Paused");
            if (status == kStatusStopped)
                return QStringLiteral("StopProgressTemplate");
            if (state == 1 && status != kStatusDownloading)
                return pick("Queued");
            if (status != kStatusDownloading && (cache == 2 || cache == 3))
                return QStringLiteral("OrangeCircle");
            if (status == kStatusComplete)
                return pick("Checkmark");
            if (status == kStatusDownloading)
                return pick("Downloading");
            if (collection->GetContent() >= 3)
                return pick("Checkmark");
            if (collection->GetState() == 1 || collection->GetState() == 7)
                return pick("Queued");
        }
    } else if (rowView() == 0 && isItemExpandable(item)) {
        // A thread's root row tells of unread or queued replies while it is
        // read itself, or while it is closed.
        const bool collapsed = !fTable->isItemExpanded(item);
        // State 0 or 1 keeps the row's own image. State 2 looks at the replies whether the thread
        // is open or closed; higher states, such as replied to, do so only while it is closed.
        if (state == 2 || (collapsed && state >= 2)) {
            CThreadTreeEntry* root = header->GetThreadTreeEntry() ? header->GetThreadTreeEntry()->GetRoot() : nullptr;
            bool queued = false;
            bool unread = false;
            const ArrayIndexT count = fCurrent->GetCount();
            // Positions count from 1, and the replies are expected right after the row's header.
            // With the header at 5 and replies at 6 and 7, the walk reads 6 and 7 and stops at 8,
            // where the root differs. A null root skips the loop, so the row keeps its own state.
            for (ArrayIndexT i = fCurrent->GetIndexOf(header) + 1; root && i <= count; ++i) {
                CArticleHeader* next = fCurrent->GetArticle(i);
                CThreadTreeEntry* entry = next->GetThreadTreeEntry();
                if (!entry || entry->GetRoot() != root)
                    break;
                queued = queued || next->GetState() == 1;
                unread = unread || next->GetState() == 0;
            }
            // A queued reply outranks an unread one. Setting aggregate makes unread replies show
            // the gray circle, not the blue one that stands for the row's own unread article.
            if (queued || unread) {
                state = queued ? 1 : 0;
                aggregate = true;
            }
        }
    }
    // Unread with no cache status, content 3 and no aggregate gives the blue circle; content 2
    // gives the gray one. In the files view, content 4 or more gives the check mark instead. State
    // 5 and unknown states show no image.
    switch (state) {
    case 0:
        if (aggregate || content <= 2)
            return QStringLiteral("StdGrayCircle");
        if (cache == 2 || cache == 3)
            return QStringLiteral("OrangeCircle");
        if (cache == 1 || (files && content >= 4))
            return QStringLiteral("StdGrayCheckMark");
        return QStringLiteral("UR2BlueCircle");
    case 1: return QStringLiteral("QueuedTemplate");
    case 2:
        if (cache == 2 || cache == 3)
            return QStringLiteral("OrangeCircle");
        if (cache == 1 || (files && content >= 4))
            return QStringLiteral("StdGrayCheckMark");
        return {};
    case 3: return QStringLiteral("State_RepliedToTemplate");
    case 4: return QStringLiteral("State_ForwardedTemplate");
    case 6:
    case 7:
    case 8: return QStringLiteral("State_ExpiredY");
    default: return {};
    }
}

// Sends each image column to its lookup. Flags have no highlighted form, so that argument is not
// used for them.
QString ThreadViewController::imageNameOfItem(Item item, const std::string& column, bool highlighted) const
{
    if (column == "State")
        return stateImageName(item, highlighted);
    if (column == "Content")
        return contentImageName(item, highlighted);
    if (column == "Flag") {
        // rowHeader does not check the list or the loading state itself, so the test is made here
        // before it is called.
        const CArticleHeader* header = item && fCurrent && !fLoading ? rowHeader(item) : nullptr;
        return header ? flagImageName(header->GetLabel()) : QString();
    }
    return {};
}

QString ThreadViewController::contentImageName(Item item, bool highlighted) const
{
    CArticleHeader* header = item && fCurrent && !fLoading ? rowHeader(item) : nullptr;
    if (!header)
        return {};
    CFileTreeEntry* entry = entryOfItem(item);
    // A series reports the content its entry works out for the current list, not that of its first
    // header.
    const int content = entry ? entry->GetContent(fCurrent) : header->GetContent();
    // After this check the default branch below is reached by 8 and 10 to 15 only.
    if (content < 1 || content > 15)
        return {};
    switch (content) {
    case 1: return QStringLiteral("Content_DownloadingTemplate");
    case 2: return {};
    case 3: return QStringLiteral("Content_TextTemplate");
    case 4:
    case 5:
    case 6:
    case 7: return QStringLiteral("Content_AttachmentTemplate");
    case 9:
        // Content 9 has an image of its own while outgoing articles are shown; elsewhere it looks
        // like any other attachment.
        if (fShowingOutgoing)
            return highlighted ? QStringLiteral("Content_QueuedOutgoing_s") : QStringLiteral("Content_QueuedOutgoing");
        return QStringLiteral("Content_AttachmentTemplate");
    default: return fShowingOutgoing ? QString() : QStringLiteral("Content_AttachmentTemplate");
    }
}

}  // namespace varn::ui
