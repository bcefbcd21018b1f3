// A set of article numbers kept as a sorted chain of closed ranges: the
// numbers a newsgroup has read.  Adding merges with everything the new range
// overlaps or touches; removing trims, splits or drops ranges.  After every
// operation the nodes ascend and at least one number is missing between two
// neighbours.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace varn {

struct MessageRange {
    MessageRange* next = nullptr;
    MessageRange* prev = nullptr;
    std::int64_t first = 0;
    std::int64_t last = 0;  // first <= last
};

// Both answer the new head (null for the empty set).  A range with
// last < first changes nothing.  When a node cannot be allocated they throw
// 'nilP' with the chain unchanged.
MessageRange* AddMessageRange(MessageRange* head, std::int64_t first, std::int64_t last);
MessageRange* RemoveMessageRange(MessageRange* head, std::int64_t first, std::int64_t last);

// Frees every node of the chain.
void DisposeMessageRanges(MessageRange* head);

// The chain as (first, last) pairs, head first.
std::vector<std::pair<std::int64_t, std::int64_t>> MessageRangeList(const MessageRange* head);

}  // namespace varn
