/*
 * Chains items through their own next pointers, changing head, tail and count together so that
 * both ends are null exactly when the count is 0. Adding at either end or taking the head needs no
 * walk; Remove searches from the head.
 */
#include "foundation/TQueue.h"

namespace varn {

TQueue::~TQueue()
{
    // Leave no dangling next pointers in items that outlive the queue.
    while (fHead) {
        TLink* link = fHead;
        fHead = link->fNext;
        link->fNext = nullptr;
    }
}

TLink* TQueue::NextPut(TLink* link)
{
    // Null is also the answer for the first item in an empty queue, so the result does not show
    // whether anything was linked.
    if (!link)
        return nullptr;
    TLink* previous = fTail;
    link->fNext = nullptr;
    if (fTail)
        fTail->fNext = link;
    else
        fHead = link;
    fTail = link;
    ++fCount;
    return previous;
}

void TQueue::PutAtHead(TLink* link)
{
    link->fNext = fHead;
    fHead = link;
    if (!fTail)
        fTail = link;
    ++fCount;
}

TLink* TQueue::NextGet()
{
    TLink* link = fHead;
    if (!link)
        return nullptr;
    fHead = link->fNext;
    if (!fHead)
        fTail = nullptr;
    link->fNext = nullptr;
    --fCount;
    return link;
}

bool TQueue::Remove(TLink* link)
{
    if (!link)
        return false;
    TLink* previous = nullptr;
    for (TLink* item = fHead; item; previous = item, item = item->fNext) {
        if (item != link)
            continue;
        if (previous)
            previous->fNext = item->fNext;
        else
            fHead = item->fNext;
        // Removing C from A, B, C makes B the tail; removing a sole item leaves previous null, so
        // the tail empties with the head.
        if (fTail == item)
            fTail = previous;
        item->fNext = nullptr;
        --fCount;
        return true;
    }
    return false;
}

void TQueue::DoForEach(ForEachProc proc, void* data)
{
    if (!proc)
        return;
    TLink* item = fHead;
    while (item) {
        TLink* next = item->fNext;
        proc(item, data);
        item = next;
    }
}

}  // namespace varn
