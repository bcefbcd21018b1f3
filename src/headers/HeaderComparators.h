// One comparator per sortable column of the header lists.  Array items are
// pointers to CArticleHeader; each comparator orders two of them by one key,
// with no secondary key.  Every class has one shared instance
// (GetComparator), made on first use and kept for the life of the program;
// the comparators hold no state, so any number of sorts may use them at
// once.
#pragma once

#include "foundation/LComparator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace varn {

class CArticleHeader;

class CHeaderComparator : public LComparator {
public:
    // The one key a comparator orders by, so that a sort can take each
    // header's key out once instead of reading two headers per comparison:
    // a number, or a text compared without regard to ASCII case (stricmp).
    enum class KeyKind { kNone, kNumber, kText };
    virtual KeyKind GetKeyKind() const { return KeyKind::kNone; }
    virtual std::int64_t NumberKey(const CArticleHeader*) const { return 0; }
    virtual const char* TextKey(const CArticleHeader*) const { return nullptr; }
    // Asks the memory system for what the key will read of the header, a
    // few headers ahead of a sort's key loop: the whole header unless the
    // comparator knows the one field it reads.
    virtual void PrefetchKey(const CArticleHeader* header) const;

protected:
    static CArticleHeader* HeaderAt(const void* item) { return *static_cast<CArticleHeader* const*>(item); }
};

// By sort subject (canonized), without regard to case.
class CSubjectComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kText; }
    const char* TextKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSubjectComparator* GetComparator();

private:
    static std::atomic<CSubjectComparator*> sInstance;
};

// By display author (canonized sender, else From), without regard to case.
class CAuthorComparator : public CHeaderComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CAuthorComparator* GetComparator();

private:
    static std::atomic<CAuthorComparator*> sInstance;
};

// By newsgroup name, without regard to case.
class CGroupNameComparator : public CHeaderComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CGroupNameComparator* GetComparator();

private:
    static std::atomic<CGroupNameComparator*> sInstance;
};

// By date.
class CDateComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    void PrefetchKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CDateComparator* GetComparator();

private:
    static std::atomic<CDateComparator*> sInstance;
};

// By lines.
class CLinesComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    void PrefetchKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CLinesComparator* GetComparator();

private:
    static std::atomic<CLinesComparator*> sInstance;
};

// By read state.
class CStateComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CStateComparator* GetComparator();

private:
    static std::atomic<CStateComparator*> sInstance;
};

// By content state.
class CContentComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CContentComparator* GetComparator();

private:
    static std::atomic<CContentComparator*> sInstance;
};

// By label, unlabelled (0) after labels 1 to 10; equality compares the labels themselves.
class CLabelComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CLabelComparator* GetComparator();

private:
    static std::atomic<CLabelComparator*> sInstance;
};

// By account name, without regard to case.
class CAccountNameComparator : public CHeaderComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CAccountNameComparator* GetComparator();

private:
    static std::atomic<CAccountNameComparator*> sInstance;
};

// By queue position (sort ID).
class CSortIDComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    void PrefetchKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSortIDComparator* GetComparator();

private:
    static std::atomic<CSortIDComparator*> sInstance;
};

// By file suffix (GetFileSuffix), without regard to case.
class CFileSuffixComparator : public CHeaderComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CFileSuffixComparator* GetComparator();

private:
    static std::atomic<CFileSuffixComparator*> sInstance;
};

// By file name, else subject, without regard to case.
class CFilenameComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kText; }
    const char* TextKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CFilenameComparator* GetComparator();

private:
    static std::atomic<CFilenameComparator*> sInstance;
};

// By score.
class CScoreComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CScoreComparator* GetComparator();

private:
    static std::atomic<CScoreComparator*> sInstance;
};

// By estimated file size (64-bit).
class CSizeComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSizeComparator* GetComparator();

private:
    static std::atomic<CSizeComparator*> sInstance;
};

// By number of attachments (outgoing items; 0 for others).
class CFilesComparator : public CHeaderComparator {
public:
    KeyKind GetKeyKind() const override { return KeyKind::kNumber; }
    std::int64_t NumberKey(const CArticleHeader* header) const override;
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CFilesComparator* GetComparator();

private:
    static std::atomic<CFilesComparator*> sInstance;
};

// By identity name of outgoing items ("-" for none), without regard to case.
class CAliasNameComparator : public CHeaderComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CAliasNameComparator* GetComparator();

private:
    static std::atomic<CAliasNameComparator*> sInstance;
};

// The shared comparator of a column (HeaderField: 0 subject, 1 author,
// 2 newsgroup, 3 date, 4 lines, 5 state, 6 content, 7 label, 10 to,
// 11 account, 12 queue order, 13 and 14 file suffix, 15 file name, 16 score,
// 17 size, 18 files, 19 identity); none for the columns that have none
// (8 thread, 9 message set, and any other number).
LComparator* GetHeaderComparator(std::int16_t field);

// How a sort of a large list spreads over threads: it takes its keys out
// (and sorts the runs of texts that share their first bytes) on at most
// maximumWorkers threads, each with at least minimumPerWorker headers.
// The order is the same whatever the threads.
struct HeaderSortThreads {
    std::size_t minimumPerWorker = 131072;
    std::size_t maximumWorkers = 4;
};

// Sorts count headers stably by the comparator, ascending or (the
// comparator's order reversed) descending, equal headers keeping their
// order: the order std::stable_sort with the comparator gives.  Header
// comparators with a key of their own sort through the extracted keys.
void SortHeaders(CArticleHeader** items, std::size_t count, LComparator* comparator, bool ascending,
                 const HeaderSortThreads& threads = {});

// The large working arrays of a sort (from 2 MiB) are kept for the next
// sort, which then finds them mapped; those the next sort does not take
// are given back when it ends.  The bytes kept now, and giving all of them
// back at once.
std::size_t KeptSortBlockBytes();
void ReleaseKeptSortBlocks();

}  // namespace varn
