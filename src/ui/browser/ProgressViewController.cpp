/*
 * Runs one row of the activity window. ProgressView lays out the labels, bar, arrows and stop
 * button, and ProgressViewController turns progress calls into changes to that view. Name, scope
 * and action texts pass through RowTextFromEngine before a label gets them. Trackers and message
 * sets are reached through ActivityTrackers, whose engine version is defined here, and the
 * controller holds the tokens that keep its set open.
 */
#include "ui/browser/ProgressViewController.h"

#include "foundation/StringExtensions.h"
#include "headers/HeaderMessageSet.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/browser/ProgressBar.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varn::ui::browser {

namespace {

// Longer texts are cut before they reach the font machinery: no row shows
// more than this many characters anyway.
constexpr qsizetype kRowTextLimit = 1024;

QFont RowFieldFont(bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

QLabel* MakeRowField(QWidget* parent, bool bold)
{
    auto* label = new QLabel(parent);
    // A label would otherwise guess the format and could render a name containing tags as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(RowFieldFont(bold));
    label->setWordWrap(false);
    label->setText(QString());
    return label;
}

// Engine text as a row shows it: UTF-8, else ISO Latin 1; control
// characters become spaces; one line.
QString RowTextFromEngine(const std::string& bytes)
{
    // Only the start of a long text is read, cut where no UTF-8 sequence
    // is split.
    std::string head = bytes.substr(0, std::min(bytes.find('\0'), std::size_t(4 * kRowTextLimit)));
    // Applies only when the limit did the cutting, not a NUL. A UTF-8 character takes at most 4
    // bytes, so 4096 bytes hold at least 1024 of them. If a three-byte character starts at 4095,
    // byte 4096 is a continuation byte, so the cut moves back to 4095 and the whole character is
    // left out.
    if (head.size() < bytes.size() && head.size() == std::size_t(4 * kRowTextLimit)) {
        std::size_t cut = head.size();
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        head.resize(cut);
    }
    // If no text comes back, the row shows an empty string.
    const std::optional<std::string> text = stringWithCStringGuessEncoding(head.c_str(), StringEncoding::kUTF8);
    QString shown = QString::fromUtf8(text ? *text : std::string());
    if (shown.size() > kRowTextLimit)
        shown.truncate(kRowTextLimit);
    // The line and paragraph separators are not in the control category, so they are tested by
    // name. Each replacement is one for one and keeps the length.
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return shown;
}

}  // namespace

// ---- the view ----

ProgressView::ProgressView(QWidget* parent) : QWidget(parent)
{
    fName = MakeRowField(this, true);
    fAction = MakeRowField(this, false);
    fBandwidth = MakeRowField(this, false);
    fInfo = MakeRowField(this, false);
    fBar = new ProgressBar(this);
    fArrows = new CircularProgressIndicator(this);
    fArrows->setIsIndeterminate(true);
    fArrows->hide();
    fStop = new QPushButton(QStringLiteral("\u2715"), this);
    fStop->setFlat(true);
    fStop->setAccessibleName(QStringLiteral("Stop"));
    fDivider = new QFrame(this);
    fDivider->setFrameShape(QFrame::HLine);
    fDivider->setFrameShadow(QFrame::Sunken);
    resize(ActivityWindowController::kWindowWidth, kRowHeight);
    // A hidden widget gets its resize event only when it is shown, so the first layout is set
    // here. Texts set before then are elided to these widths.
    fName->setGeometry(20, 4, 400, 17);
    fAction->setGeometry(20, 22, kPermanentActionWidth, 16);
    fBar->setGeometry(20, 42, 236, 12);
    // The arrows sit where the bar starts, so the two take turns; setUseArrows hides the bar when
    // it shows them.
    fArrows->setGeometry(20, 40, 16, 16);
    fBandwidth->setGeometry(kBandwidthXBesideBar, 40, 80, 16);
    fInfo->setGeometry(20, 56, 400, 16);
    fStop->setGeometry(width() - 28, 24, 20, 20);
    fDivider->setGeometry(0, kRowHeight - 1, width(), 1);
}

// The action width and the bandwidth position are left alone, because setActionWidth and
// setBandwidthX decide them. Below a width of 60 the name and info fields shrink to 0 rather than
// go negative.
void ProgressView::resizeEvent(QResizeEvent*)
{
    const int w = width();
    fName->setGeometry(20, 4, std::max(0, w - 60), 17);
    fInfo->setGeometry(20, 56, std::max(0, w - 60), 16);
    fStop->setGeometry(w - 28, 24, 20, 20);
    fDivider->setGeometry(0, kRowHeight - 1, w, 1);
}

// The text is cut to the label's present width and the full text is not kept, so a width change
// must come before the text meant for it.
void ProgressView::setElided(QLabel* label, const QString& text)
{
    label->setToolTip(QString());
    const QString elided = label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(label->width(), 1));
    label->setText(elided);
}

void ProgressView::setNameText(const QString& text) { setElided(fName, text); }
void ProgressView::setActionText(const QString& text) { setElided(fAction, text); }
void ProgressView::setBandwidthText(const QString& text) { fBandwidth->setText(text); }
void ProgressView::setInfoText(const QString& text) { setElided(fInfo, text); }
void ProgressView::setSpeedHidden(bool hidden) { fBandwidth->setHidden(hidden); }
void ProgressView::setStopHidden(bool hidden) { fStop->setHidden(hidden); }
void ProgressView::setProgressHidden(bool hidden) { fBar->setHidden(hidden); }

// Turning the arrows off does not bring the bar back; a caller that wants it follows with
// setProgressHidden(false).
void ProgressView::setUseArrows(bool arrows)
{
    if (arrows) {
        fBar->hide();
        fArrows->show();
        fArrows->startAnimation();
    } else {
        fArrows->stopAnimation();
        fArrows->hide();
    }
}

// The name and the divider stay as they are, so a finished row still shows what it was for.
void ProgressView::endProgress()
{
    fAction->hide();
    fBar->hide();
    fStop->hide();
    fBandwidth->hide();
    fInfo->hide();
    fArrows->stopAnimation();
    fArrows->hide();
}

void ProgressView::showDivider(bool show) { fDivider->setVisible(show); }
void ProgressView::setActionWidth(int width) { fAction->resize(std::max(0, width), fAction->height()); }
void ProgressView::setBandwidthX(int x) { fBandwidth->move(x, fBandwidth->y()); }
std::int64_t ProgressView::getProgressValue() const { return fBar->getValue(); }
std::int64_t ProgressView::getProgressTotal() const { return fBar->getTotal(); }
void ProgressView::setProgressValue(std::int64_t value) { fBar->setValue(value); }
void ProgressView::setProgressTotal(std::int64_t total) { fBar->setTotal(total); }

// ---- the engine's trackers ----

ActivityTrackers::~ActivityTrackers() = default;

namespace {

class EngineTrackers final : public ActivityTrackers {
public:
    // A tracker that is not downloading a set answers null, and its GetMessageSet is not called.
    HeaderMessageSet* setOf(CThreadProgressTracker* tracker) override
    {
        return tracker->IsSetDownload() ? tracker->GetMessageSet() : nullptr;
    }
    std::int32_t retrieved(CThreadProgressTracker* tracker) override { return tracker->GetRetrieved(); }
    void setRow(CThreadProgressTracker* tracker, ProgressRow* row) override { tracker->SetProgressViewController(row); }
    void updateScope(CThreadProgressTracker* tracker) override { tracker->SetScopeString(tracker->GetScopeString().c_str()); }
    void cancel(CThreadProgressTracker* tracker) override { tracker->DoCancel(); }
    void endDownload(HeaderMessageSet* set) override
    {
        // The cast gives null for a null set as well as for one that is no CMessageSet; both are
        // ignored.
        if (auto* messageSet = dynamic_cast<CMessageSet*>(set))
            messageSet->EndDownload();
    }
    std::shared_ptr<void> keepOpen(HeaderMessageSet* set) override
    {
        if (set == nullptr)
            return nullptr;
        // While the set's headers are being opened the row tries again
        // later (getNumRetrievedForSet).
        if (auto* messageSet = dynamic_cast<CMessageSet*>(set); messageSet != nullptr && messageSet->IsLoading())
            return nullptr;
        // The shared pointer remembers how to delete the object despite its void type, so dropping
        // the last copy destroys the SMessageSetOpen.
        return std::make_shared<SMessageSetOpen>(set);
    }
    bool connectionRunning() override { return NetworkManager::sharedNetworkManager().connectionRunning(); }
    void updateProgress() override { NetworkManager::sharedNetworkManager().updateProgress(); }
};

}  // namespace

ActivityTrackers& EngineActivityTrackers()
{
    static EngineTrackers trackers;
    return trackers;
}

// ---- the row controller ----

ProgressViewController::ProgressViewController(ActivityWindowController& window, ActivityTrackers& trackers)
    : fWindow(window), fTrackers(trackers), fView(std::make_unique<ProgressView>())
{
    // The lambda holds this. The button is a child of fView, which the controller owns, so the
    // connection ends with the controller.
    QObject::connect(fView->stopButton(), &QPushButton::clicked, [this] { cancel(); });
}

ProgressViewController::~ProgressViewController() = default;

void ProgressViewController::setMessageSet(HeaderMessageSet* set)
{
    fSet = set;
    keepSetOpen();
}

// Asks only for the tokens still lacking, so it can be called repeatedly. The second is requested
// only once the first is held: a null answer, as while the set is loading, leaves both empty for a
// later call to try again.
void ProgressViewController::keepSetOpen()
{
    if (fSet == nullptr)
        return;
    if (!fKeepOpen)
        fKeepOpen = fTrackers.keepOpen(fSet);
    if (!fKeepOpenForProgress && fKeepOpen)
        fKeepOpenForProgress = fTrackers.keepOpen(fSet);
}

std::string ProgressViewController::speedText(std::int32_t speed)
{
    char text[32];
    if (speed <= 999)
        std::snprintf(text, sizeof text, "%d bytes/s", int(speed));
    else if (speed <= 98999)
        std::snprintf(text, sizeof text, "%.1f KB/s", double(speed) / 1000.0);
    else
        std::snprintf(text, sizeof text, "%d KB/s", int(speed / 1000));
    return text;
}

// The bar is shown after the arrows go off, since that step alone leaves it hidden. The old value
// is kept; resetProgress, or setTotal with its flag, returns it to 0.
void ProgressViewController::beginProgress(std::int64_t total)
{
    fView->setUseArrows(false);
    fView->setBandwidthX(ProgressView::kBandwidthXBesideBar);
    fView->setStopHidden(false);
    fView->setProgressHidden(false);
    fView->setProgressTotal(total);
}

// zeroValue is a flag and not a starting value: 5 sets the bar to 0 just as 1 does, and 0 keeps
// the current value. Unlike beginProgress, this leaves the bandwidth field where it is.
void ProgressViewController::setTotal(std::int64_t total, std::int64_t zeroValue)
{
    fView->setUseArrows(false);
    fView->setStopHidden(false);
    fView->setProgressHidden(false);
    fView->setProgressTotal(total);
    if (zeroValue != 0)
        fView->setProgressValue(0);
}

void ProgressViewController::beginProgressWithArrows()
{
    setArrows(true);
    fView->setStopHidden(false);
}

// The bandwidth text moves along, as the arrows are much narrower than the bar.
void ProgressViewController::setArrows(bool arrows)
{
    fView->setUseArrows(arrows);
    fView->setBandwidthX(arrows ? ProgressView::kBandwidthXBesideArrows : ProgressView::kBandwidthXBesideBar);
}

void ProgressViewController::endProgress() { fView->endProgress(); }

// A total of 0 counts as unset, so the bar takes its default of 1000 at its next paint unless a
// total arrives first. A nonzero how hides the bar and the stop button; 0 shows the bar and leaves
// the button as it was.
void ProgressViewController::resetProgress(std::uint8_t how)
{
    fView->setBandwidthText(QString());
    fView->setInfoText(QString());
    fView->setProgressTotal(0);
    fView->setProgressValue(0);
    fView->setUseArrows(false);
    if (how != 0) {
        fView->setProgressHidden(true);
        fView->setStopHidden(true);
    } else {
        fView->setProgressHidden(false);
    }
}

void ProgressViewController::resetAction() { fView->setActionText(QString()); }
void ProgressViewController::setNameString(const std::string& text) { fView->setNameText(RowTextFromEngine(text)); }
void ProgressViewController::setScopeString(const std::string& text) { fView->setInfoText(RowTextFromEngine(text)); }
void ProgressViewController::setActionString(const std::string& text) { fView->setActionText(RowTextFromEngine(text)); }
void ProgressViewController::showSpeed(bool show) { fView->setSpeedHidden(!show); }

// Also shows the field, which undoes an earlier showSpeed(false).
void ProgressViewController::setSpeed(std::int32_t bytesPerSecond)
{
    fView->setBandwidthText(QString::fromStdString(speedText(bytesPerSecond)));
    fView->setSpeedHidden(false);
}

void ProgressViewController::hideProgress()
{
    fView->setProgressHidden(true);
    fView->setStopHidden(true);
}

void ProgressViewController::showStop(bool show) { fView->setStopHidden(!show); }
void ProgressViewController::setCanCancel(bool canCancel) { fView->setStopHidden(!canCancel); }

// The sum is stored without a cap, even past the total; the bar limits the share only when
// drawing.
void ProgressViewController::incrementProgress(std::int64_t amount)
{
    fView->setStopHidden(false);
    fView->setProgressValue(fView->getProgressValue() + amount);
}

void ProgressViewController::doProgress(std::int64_t value)
{
    fView->setStopHidden(false);
    fView->setProgressValue(value);
}

// Unlike doProgress, this does not touch the stop button.
void ProgressViewController::setProgressValue(std::int64_t value) { fView->setProgressValue(value); }

// The action field starts at x 20, so a temporary action gets the view's width less 22: 458 in a
// view 480 wide.
void ProgressViewController::setTemporary(bool temporary)
{
    QLabel* action = fView->actionField();
    fView->setActionWidth(temporary ? fView->width() - action->x() - 2 : ProgressView::kPermanentActionWidth);
}

// A set that was still loading gave no token earlier, so each count request tries again before the
// window is asked.
std::int32_t ProgressViewController::getNumRetrievedForSet(HeaderMessageSet* set)
{
    keepSetOpen();
    return fWindow.getNumRetrievedForSet(set);
}

// The stop button goes away at once, before the tracker is told, so it cannot be clicked twice.
// With no tracker only the view changes.
void ProgressViewController::cancel()
{
    fView->setProgressHidden(true);
    fView->setStopHidden(true);
    if (fTracker != nullptr)
        fTrackers.cancel(fTracker);
}

}  // namespace varn::ui::browser
