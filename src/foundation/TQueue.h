// An intrusive first-in first-out queue.  Every queued object derives from
// TLink, which carries the next pointer, so linking and unlinking allocate
// nothing.  A link sits in at most one queue at a time; its next pointer is
// null whenever it is not queued.
//
// TQueue takes no ownership and has no lock: whoever fills it deletes the
// items and serialises access (TJobQueue adds a lock for the worker queues).
#pragma once

#include <cstdint>

namespace varn {

class TQueue;

class TLink {
public:
    TLink() = default;
    virtual ~TLink() = default;

    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // The item after this one in its queue, null at the end or when unqueued.
    TLink* GetNext() const { return fNext; }

private:
    friend class TQueue;
    TLink* fNext = nullptr;
};

class TQueue {
public:
    // Called by DoForEach with each item and the caller's data.
    using ForEachProc = void (*)(TLink* item, void* data);

    TQueue() = default;
    // Unlinks whatever is still queued; deletes nothing.
    virtual ~TQueue();

    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;

    virtual std::int32_t GetSize() const { return fCount; }
    virtual bool IsEmpty() const { return fCount == 0; }

    // Appends link at the tail and returns the previous tail (null when the
    // queue was empty).
    virtual TLink* NextPut(TLink* link);
    // Removes and returns the head, null when empty.
    virtual TLink* NextGet();
    // Unlinks link wherever it is; false (and no change) when it is not in
    // this queue.
    virtual bool Remove(TLink* link);
    // Calls proc for every item from head to tail.  The next item is read
    // before each call, so proc may remove the item it is given and delete
    // it (but touch no other item).
    virtual void DoForEach(ForEachProc proc, void* data);

    TLink* GetHead() const { return fHead; }
    TLink* GetTail() const { return fTail; }

protected:
    // Puts link in front of the head.
    void PutAtHead(TLink* link);

private:
    TLink* fHead = nullptr;
    TLink* fTail = nullptr;
    std::int32_t fCount = 0;
};

}  // namespace varn
