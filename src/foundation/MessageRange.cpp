/*
 * Adds and removes closed ranges of 64-bit numbers in a sorted, doubly linked chain, whose head
 * the caller holds and must replace with each answer. Both operations walk from the head to the
 * first node the range can affect, change it, and deal with the nodes after it. New nodes are made
 * before any link or bound changes, so a failed allocation leaves the chain as it was.
 */
#include "foundation/MessageRange.h"

#include "foundation/VarnTypes.h"

#include <algorithm>
#include <limits>
#include <new>

namespace varn {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// last + 1 < first, without overflow: a gap of at least one number.
bool EndsBefore(std::int64_t last, std::int64_t first)
{
    // Nothing lies below kMin, so it is ruled out before first - 1 is computed. A range ending at
    // 3 and one starting at 5 are apart (4 is missing); one ending at 4 and one starting at 5
    // touch.
    return first != kMin && last < first - 1;
}

MessageRange* NewRange(std::int64_t first, std::int64_t last)
{
    auto* node = new (std::nothrow) MessageRange;
    if (!node)
        throw OSErr(kNilPointerErr);
    node->first = first;
    node->last = last;
    return node;
}

void LinkAfter(MessageRange* node, MessageRange* added)
{
    added->prev = node;
    added->next = node->next;
    if (node->next)
        node->next->prev = added;
    node->next = added;
}

// Unlinks and frees node; answers the head afterwards.
MessageRange* Unlink(MessageRange* head, MessageRange* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    delete node;
    return head;
}

}  // namespace

MessageRange* AddMessageRange(MessageRange* head, std::int64_t first, std::int64_t last)
{
    if (last < first)
        return head;
    if (!head || EndsBefore(last, head->first)) {
        MessageRange* node = NewRange(first, last);
        node->next = head;
        if (head)
            head->prev = node;
        return node;
    }
    // The first node that reaches first - 1, or the tail.
    MessageRange* node = head;
    while (EndsBefore(node->last, first) && node->next)
        node = node->next;
    if (EndsBefore(node->last, first)) {
        LinkAfter(node, NewRange(first, last));
        return head;
    }
    // The walk has passed the nodes that end short of first - 1, so the range falls wholly in the
    // gap before node.
    if (EndsBefore(last, node->first)) {
        MessageRange* added = NewRange(first, last);
        added->next = node;
        added->prev = node->prev;
        if (node->prev)
            node->prev->next = added;
        else
            head = added;
        node->prev = added;
        return head;
    }
    node->first = std::min(node->first, first);
    node->last = std::max(node->last, last);
    // The grown node may now reach its followers, so they are absorbed until a gap remains: adding
    // 4-4 to 1-3, 5-7 makes 1-4, then 1-7.
    while (node->next && !EndsBefore(node->last, node->next->first)) {
        node->last = std::max(node->last, node->next->last);
        head = Unlink(head, node->next);
    }
    return head;
}

MessageRange* RemoveMessageRange(MessageRange* head, std::int64_t first, std::int64_t last)
{
    if (!head || last < first)
        return head;
    MessageRange* node = head;
    while (node->last < first && node->next)
        node = node->next;
    if (node->first < first && node->last > last) {
        // Split: first - 1 and last + 1 cannot overflow here.
        LinkAfter(node, NewRange(last + 1, node->last));
        // Cut only after the new node has taken over the old end: removing 4-6 from 1-10 gives 1-3
        // and 7-10.
        node->last = first - 1;
        return head;
    }
    // Following nodes inside the range go; one that reaches past it is trimmed.
    while (node->next && node->next->first <= last) {
        if (node->next->last <= last) {
            head = Unlink(head, node->next);
        } else {
            node->next->first = last + 1;
            break;
        }
    }
    // node is handled last because the loop above needs its next pointer. The test also spares a
    // tail that ends before first and a node that starts after last.
    if (node->last >= first && node->first <= last) {
        if (node->last > last)
            node->first = last + 1;
        else if (node->first < first)
            node->last = first - 1;
        else
            head = Unlink(head, node);
    }
    return head;
}

void DisposeMessageRanges(MessageRange* head)
{
    while (head) {
        MessageRange* next = head->next;
        delete head;
        head = next;
    }
}

std::vector<std::pair<std::int64_t, std::int64_t>> MessageRangeList(const MessageRange* head)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> list;
    for (; head; head = head->next)
        list.emplace_back(head->first, head->last);
    return list;
}

}  // namespace varn
