// The standard boxes Inbox (mail fetched by POP3), outgoing box (shown as
// Drafts: drafts and items waiting to be sent) and Sent.  The fourth, Errors,
// is the error log (CErrorSet.h) and follows the same pattern.
//
// Each is a singleton with fixed type, ID and sort ID (Inbox 1, Drafts 2,
// Sent 3), allocated from the set list's pool outside its array, read from
// the set list file like any set and written ahead of the user sets.  The
// Drafts and Sent boxes always carry their localized name as name and file
// base name (DoubleCheckFilename); the Inbox keeps what its record holds.
#pragma once

#include "sets/CMessageSet.h"

namespace varn {

class CMessageSetList;

// Makes a standard box: set type, sort ID and ID, and the localized name
// (entry nameIndex of string list 1000) as name and base name.
void SetUpStandardBox(CMessageSet* box, std::int16_t type, int nameIndex);
// The localized name of a standard box.
std::string StandardBoxName(int nameIndex);

class CInboxSet : public CMessageSet {
public:
    explicit CInboxSet(CVarnObjectList* list);
    // Makes the singleton; 'nilP' without a set list.
    static void Init();
    std::int16_t Verify() override;

    static CInboxSet* sInbox;
};

class COutgoingSet : public CMessageSet {
public:
    explicit COutgoingSet(CVarnObjectList* list);
    static void Init();
    std::int16_t Verify() override;
    void DoubleCheckFilename() override;
    // 8117: 5 with items ready to send, 6 with drafts only, else 1.
    std::int16_t GetDotIndex() const override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    // After drafts were added or removed: the set list's counts and the
    // view shown are brought up to date.
    void RefreshCounts();

    static COutgoingSet* sOutbox;
};

class CSentSet : public CMessageSet {
public:
    explicit CSentSet(CVarnObjectList* list);
    static void Init();
    std::int16_t Verify() override;
    void DoubleCheckFilename() override;

    static CSentSet* sSentBox;
};

// Entries of string list 1000 that name the boxes.
inline constexpr int kSentNameIndex = 14;
inline constexpr int kInboxNameIndex = 15;
inline constexpr int kDraftsNameIndex = 16;
inline constexpr int kErrorsNameIndex = 11;

// Sets name and base name to the localized name when the base name differs
// (marks the box dirty).
void RepairStandardBoxName(CMessageSet* box, int nameIndex);

}  // namespace varn
