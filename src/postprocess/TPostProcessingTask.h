// The common shape of the post-processing steps (PAR2 check and repair,
// RAR and ZIP extraction, joining split files).  PerformTask runs the
// shared course: hand the collection's tracker to the thread, return at
// once when the step is switched off (unless the user asked for it),
// announce the set's progress, fill the thread's activity row, run the
// step, then show the step's final text in the row.  The step itself is
// RunStep; it writes the set's log, records its results in the headers and
// calls the collection's completion.
#pragma once

#include "foundation/TResponse.h"
#include "foundation/TTask.h"
#include "headers/HeaderMessageSet.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varn {

class CArticleHeader;
class CFileSet;
class HeaderProgressTracker;
class TPostProcessingThread;

// The response of a post-processing task: the tasks report through the
// collection and the set's log, so it never fails.
class TPostProcessingResponse : public TResponse {
public:
    OSErr GetError() override { return kNoErr; }
    void FailIfError() override {}
};

class TPostProcessingTask : public TTask {
public:
    // Task type codes.
    static constexpr OSType kPar2Task = 'Par2';
    static constexpr OSType kUnRARTask = 'Urar';
    static constexpr OSType kUnZIPTask = 'Uzip';
    static constexpr OSType kJoinTask = 'Splt';
    // Update code for the set: its progress display starts.
    static constexpr std::int16_t kSetProgressStartsUpdateCode = 31;
    static constexpr std::int32_t kTaskStartsMessage = 1006;
    static constexpr std::int32_t kTaskEndsMessage = 1007;

    // collection and header may come from a rule or a user command;
    // fileSetTracker is the tracker of the nearest top-level collection
    // (when null: that collection's own, made when missing).  Keeps the collection's set open for
    // its whole life.
    TPostProcessingTask(OSType code, CFileSet* collection, CArticleHeader* header, bool manual,
                        HeaderProgressTracker* fileSetTracker = nullptr);
    ~TPostProcessingTask() override;

    OSErr PerformTask() override;
    void ProcessResponse() override {}

    CFileSet* GetFileSet() const { return fFileSet; }
    CArticleHeader* GetHeader() const { return fHeader; }
    bool IsManual() const { return fManual; }
    HeaderProgressTracker* GetCollectionTracker() const { return fCollectionTracker; }

    // The post-processing thread that runs the task (set before it runs).
    void RunBy(TPostProcessingThread* thread) { fThread = thread; }
    TPostProcessingThread* GetRunningThread() const { return fThread; }

    // The preference that switches the step off (3400 PAR2, 3401 unRAR,
    // 3402 unZIP, 3403 join).
    static std::int32_t SwitchedOffPreference(OSType code);
    // The step's running text and final text (post-processing text list
    // indexes) for the row.
    static std::int16_t RunningTextIndex(OSType code);
    // The kind of extraction phase the trackers show (0 RAR, 1 ZIP, 2 join).
    static std::int32_t UnArchiveKind(OSType code);

protected:
    // The step's own work: the command line to the set's log, the tool run
    // and reading its output, the results in the headers and the
    // collection's completion.  Answers 0 or the system error number when
    // the tool could not be started.
    virtual OSErr RunStep() = 0;
    // The text index the row keeps when the step has ended.
    virtual std::int16_t FinalTextIndex() const = 0;
    // Whether the step returns at once when switched off; the RAR and ZIP
    // steps decide this themselves.
    virtual bool EndsWhenSwitchedOff() const { return true; }

    // A line for the set's log.
    void WriteLog(const std::string& line) const;
    HeaderMessageSet* GetMessageSet() const;

private:
    CFileSet* fFileSet;
    CArticleHeader* fHeader;
    bool fManual;
    HeaderProgressTracker* fCollectionTracker = nullptr;
    TPostProcessingThread* fThread = nullptr;
    TPostProcessingResponse fResponse;
    std::unique_ptr<SMessageSetOpen> fOpenGuard;
};

}  // namespace varn
