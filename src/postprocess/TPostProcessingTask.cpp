/*
 * Carries the course that the post-processing steps share. The constructor holds the collection's
 * message set open and settles which tracker the step reports to; PerformTask then checks the off
 * switch, attaches the trackers and phase objects, fills the thread's row, calls the derived
 * class's RunStep and shows the final text. RunBy has to come before PerformTask for the thread's
 * row to be used; without a thread the step runs with no row. The code-to-number functions treat
 * an unlisted code as a join.
 */
#include "postprocess/TPostProcessingTask.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/ThreadProgressTracker.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "network/ItemProgressTracker.h"
#include "postprocess/TPostProcessingThread.h"

#include <optional>

namespace varn {

namespace {

constexpr int kStepTextList = 6217;

std::string StepText(std::int16_t index)
{
    const char* key = GetPostProcessingString(kStepTextList, index);
    return key ? LocalizedString(key) : std::string();
}

}  // namespace

TPostProcessingTask::TPostProcessingTask(OSType code, CFileSet* collection, CArticleHeader* header, bool manual,
                                         HeaderProgressTracker* fileSetTracker)
    : TTask(nullptr, &fResponse, code), fFileSet(collection), fHeader(header), fManual(manual)
{
    // Later methods use fFileSet without a null check, so a null collection has to end
    // construction here.
    if (!collection)
        throw OSErr(kNilPointerErr);
    fOpenGuard = std::make_unique<SMessageSetOpen>(collection->GetMessageSet());
    // A child collection's task reports to its top-level ancestor.
    fCollectionTracker = fileSetTracker;
    if (!fCollectionTracker) {
        CFileSet* top = collection->GetParent() ? collection->GetRootParent() : collection;
        if (top)
            fCollectionTracker = top->GetProgressTracker(true);
    }
    UseFileSetTracker(fCollectionTracker);
}

TPostProcessingTask::~TPostProcessingTask() = default;

std::int32_t TPostProcessingTask::SwitchedOffPreference(OSType code)
{
    switch (code) {
    case kPar2Task: return 3400;
    case kUnRARTask: return 3401;
    case kUnZIPTask: return 3402;
    default: return 3403;
    }
}

std::int16_t TPostProcessingTask::RunningTextIndex(OSType code)
{
    switch (code) {
    case kPar2Task: return 5;
    case kUnRARTask: return 15;
    case kUnZIPTask: return 18;
    default: return 21;
    }
}

std::int32_t TPostProcessingTask::UnArchiveKind(OSType code)
{
    switch (code) {
    case kUnRARTask: return 0;
    case kUnZIPTask: return 1;
    default: return 2;
    }
}

HeaderMessageSet* TPostProcessingTask::GetMessageSet() const
{
    return fFileSet->GetMessageSet();
}

void TPostProcessingTask::WriteLog(const std::string& line) const
{
    GetFileSetServices().WriteSetLog(GetMessageSet(), line);
}

OSErr TPostProcessingTask::PerformTask()
{
    // ScheduleTask names the collection only when the thread is idle, so a task that waited behind
    // another takes over the thread's tracker, collection and set here.
    if (fThread)
        fThread->SetFileSetTracker(fCollectionTracker, fFileSet);

    // A manual task skips the preference altogether. An automatic PAR2 task with 3400 switched on
    // ends here without an error, before the row is filled or RunStep is called, unless its class
    // overrides EndsWhenSwitchedOff.
    if (!fManual && EndsWhenSwitchedOff() &&
        GetHeaderServices().PreferenceSwitch(SwitchedOffPreference(GetClassID())))
        return kNoErr;

    FileSetServices& services = GetFileSetServices();
    HeaderMessageSet* set = GetMessageSet();
    services.PostUpdate(set, kSetProgressStartsUpdateCode);

    HeaderProgressTracker* articleTracker = fHeader ? fHeader->GetProgressTracker(true) : nullptr;
    if (articleTracker)
        UseArticleTracker(articleTracker);
    // The collection's row and the header's row show the step while it runs.
    std::optional<SProgressPar2Check> par2Phase;
    // Declared outside the branches so that the one that is built lives until PerformTask returns,
    // or unwinds when RunStep throws.
    std::optional<SProgressUnArchive> unArchivePhase;
    if (GetClassID() == kPar2Task) {
        par2Phase.emplace();
        par2Phase->SetFileSetProgress(fCollectionTracker);
        par2Phase->SetArticleProgress(articleTracker);
    } else {
        unArchivePhase.emplace(UnArchiveKind(GetClassID()));
        unArchivePhase->SetFileSetProgress(fCollectionTracker);
        unArchivePhase->SetArticleProgress(articleTracker);
    }

    ThreadProgressTracker* row = fThread ? fThread->GetProgressTracker() : nullptr;
    if (row) {
        UseProgressTracker(row);
        const std::string name = set ? set->GetName() : std::string();
        row->SetNameText(name.c_str());
        row->SetActionText(StepText(RunningTextIndex(GetClassID())).c_str());
        row->SetScopeText(fFileSet->GetSeriesDisplayString(false, false).c_str());
        row->MessageFromThread(kTaskStartsMessage, nullptr);
    }

    const OSErr result = RunStep();

    if (row) {
        row->MessageFromThread(kTaskEndsMessage, nullptr);
        // The final text is asked for after RunStep, since the RAR and ZIP steps read it from the
        // collection's status at that moment.
        row->SetTemporaryText(StepText(FinalTextIndex()).c_str());
        row->SetTemporary();
    }
    return result;
}

}  // namespace varn
