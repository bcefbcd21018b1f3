// The cell column of the files table: one file row (a header) or one
// collection row.  A row shows its name, a progress bar, status and speed
// texts, spinning arrows while work runs, a collection's contents and
// post-processing lines, and up to two 14-point buttons at the right: stop
// or resume, and reveal.  The source fills a FileRowFacts per row; the
// record, the rectangles and the painting below are pure functions of it,
// so the table, the hit tests and the tests all agree.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

#include <string>

class QPainter;

namespace varn::ui {

// What a row shows, read from the row's object and its progress tracker
// (created on demand, as drawing a row needs one).
struct FileRowFacts {
    bool present = false;
    // A header's HeaderContentState, or the collection's content.
    int content = 0;
    // FileSetStatus.
    int status = 1;
    // HeaderReadState, or the collection's state.
    int readState = 0;
    bool downloadingNow = false;
    // ---- the tracker ----
    bool hasTracker = false;
    bool needsStop = false;
    bool needsResume = false;
    int done = 0;
    int total = 0;
    // A file assembling its parts, or a collection's busy flag.
    bool assembling = false;
    bool par2Running = false;
    bool unarchiveRunning = false;
    // ---- texts (raw bytes from articles and NZB files) ----
    std::string name;
    std::string author;
    std::string statusText;
    std::string speedText;
    // ---- collections ----
    bool expired = false;
    bool hasPar2Files = false;
    bool hasArchiveFiles = false;
    bool hasOtherFiles = false;
    std::string par2Contents;
    std::string archiveContents;
    std::string otherContents;
    // Whether each post-processing line shows (the preferences or the step
    // having run), its text, error flag and image code (-1 none).
    bool par2LineShown = false;
    bool archiveLineShown = false;
    std::string par2StatusText;
    std::string archiveStatusText;
    bool par2Error = false;
    bool archiveError = false;
    int par2Image = -1;
    int archiveImage = -1;
};

struct FileRowInfo {
    bool hasReveal = false;
    bool hasStop = false;
    bool hasResume = false;
    int buttonCount = 0;
    bool showProgress = false;
    bool busy = false;
    bool boldSubject = false;
    bool par2Running = false;
    bool unarchiveRunning = false;
};

FileRowInfo fileRowInfo(const FileRowFacts& facts);
FileRowInfo collectionRowInfo(const FileRowFacts& facts);

// A file row's name: the file name (when complete subjects are off and
// there is one) or the subject, "???" when empty, cut to 254 bytes on a
// character boundary; a multi-part file with parts not seen gets one space
// and " << %d of %d parts missing >>".  splitAt receives the name's length.
std::string fileRowName(const std::string& subject, const std::string& fileName, bool showCompleteSubject,
                        int partCount, int partsSeen, std::size_t* splitAt = nullptr);
// Bytes from articles as text: UTF-8 (invalid bytes replaced), cut to
// limit bytes on a character boundary, control characters as spaces.
QString rowPlainText(const std::string& bytes, std::size_t limit);

// ---- geometry (bounds: the cell column's frame in the row) ----
QRect fileRowActionRect(const QRect& bounds, const FileRowInfo& info, bool collection);
QRect fileRowRevealRect(const QRect& bounds, const FileRowInfo& info, bool collection);
QRect fileRowProgressRect(const QRect& bounds, const FileRowInfo& info, bool collection);
QRect fileRowSubjectRect(const QRect& bounds, const FileRowInfo& info, bool collection, bool expired);
QRect fileRowArrowRect(const QRect& bounds);
// The status text's top-left corner (its width follows the text).
QPoint fileRowStatusOrigin(const QRect& bounds, const FileRowInfo& info, bool collection);
// The check mark of a finished collection, centred on its bar.
QRect collectionCheckmarkRect(const QRect& bar);
// The post-processing lines' y (none: -1).
struct PostProcessLines {
    int par2Y = -1;
    int archiveY = -1;
};
PostProcessLines collectionPostProcessLines(const QRect& bounds, const FileRowInfo& info, const FileRowFacts& facts);
// Where a post-processing line's text starts: x + 28 beside a spinner,
// x + 20 beside an image, else x + 10.
int postProcessTextX(const QRect& bounds, bool running, int imageCode);
// The image behind a post-processing code ("StatusNone", "PP_success",
// "PP_failure"), empty for none.
QString postProcessImageName(int code);

// The button pictures: "StopX_…" or "Refresh_…" (resume), "Reveal_…",
// each "_pressed", "_hover" or "_normal".
enum class RowButtonLook { kNormal, kHover, kPressed };
QString actionButtonImageName(const FileRowInfo& info, RowButtonLook look);
QString revealButtonImageName(RowButtonLook look);
// Our pictures of the named button, check-mark, state and result images
// (14 or 16 points).
QPixmap fileRowImage(const QString& name, int size);

// What one painting of a row did, for the table's spinner tick and tests.
struct FileRowPaint {
    QRect action;
    QRect reveal;
    QRect progress;
    // Where spinners were drawn (empty: none).
    QRect arrows;
    QRect par2Spinner;
    QRect archiveSpinner;
    QRect checkmark;
    bool spinning() const { return !arrows.isEmpty() || !par2Spinner.isEmpty() || !archiveSpinner.isEmpty(); }
};

struct FileRowLook {
    bool selected = false;
    RowButtonLook action = RowButtonLook::kNormal;
    RowButtonLook reveal = RowButtonLook::kNormal;
    // The spinners' step (advanced by the table's 50 ms tick).
    int spinnerPhase = 0;
};

FileRowPaint paintFileRow(QPainter& painter, const QRect& bounds, const FileRowFacts& facts, const FileRowLook& look);
FileRowPaint paintCollectionRow(QPainter& painter, const QRect& bounds, const FileRowFacts& facts,
                                const FileRowLook& look);

}  // namespace varn::ui
