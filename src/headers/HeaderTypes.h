// Codes and limits shared by the article headers, their records and the
// header lists: header types and states, list types, colour kinds, the
// property keys of a header and the sizes of the header file's records.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>

namespace varn {

// ---- Header types (the type byte of a header) ------------------------------
using HeaderType = std::int8_t;
inline constexpr HeaderType kHeaderTypeNews = 0;
inline constexpr HeaderType kHeaderTypeMail = 1;
inline constexpr HeaderType kHeaderTypeOutgoing = 2;
inline constexpr HeaderType kHeaderTypeOutgoingSent = 3;
inline constexpr HeaderType kHeaderTypeError = 4;

// ---- Read states -------------------------------------------------------------
using HeaderReadState = std::int8_t;
inline constexpr HeaderReadState kStateUnread = 0;
inline constexpr HeaderReadState kStateMarked = 1;
inline constexpr HeaderReadState kStateRead = 2;
inline constexpr HeaderReadState kStateReplied = 3;
inline constexpr HeaderReadState kStateForwarded = 4;
inline constexpr HeaderReadState kStateDeleted = 5;
inline constexpr HeaderReadState kStateExpiredUnread = 6;
inline constexpr HeaderReadState kStateExpiredMarked = 7;
inline constexpr HeaderReadState kStateExpiredRead = 8;

// ---- Content states ------------------------------------------------------------
using HeaderContentState = std::int8_t;
inline constexpr HeaderContentState kContentPartsMissing = 0;
inline constexpr HeaderContentState kContentComplete = 2;
inline constexpr HeaderContentState kContentBody = 3;
inline constexpr HeaderContentState kContentDecodedFile = 4;
inline constexpr HeaderContentState kContentDecodedImage = 5;
inline constexpr HeaderContentState kContentDecodedAudio = 6;
inline constexpr HeaderContentState kContentDecodedVideo = 7;

// ---- Header list types -------------------------------------------------------
using HeaderListType = std::int16_t;
inline constexpr HeaderListType kListTypeNews = 0;
inline constexpr HeaderListType kListTypeIncomingMail = 1;
inline constexpr HeaderListType kListTypeArchive = 2;
inline constexpr HeaderListType kListTypeOutgoing = 3;
inline constexpr HeaderListType kListTypeSent = 4;
inline constexpr HeaderListType kListTypeSetType4 = 5;
inline constexpr HeaderListType kListTypeErrors = 6;

// ---- Message set types (the set's property 8100) -----------------------------
inline constexpr std::int16_t kSetTypeInbox = 1;
inline constexpr std::int16_t kSetTypeOutgoing = 2;
inline constexpr std::int16_t kSetTypeSent = 3;
inline constexpr std::int16_t kSetTypeFour = 4;
inline constexpr std::int16_t kSetTypeErrors = 5;
inline constexpr std::int16_t kSetTypeArchive = 6;
inline constexpr std::int16_t kSetTypeSubscription = 7;
inline constexpr std::int16_t kSetTypeFolder = 8;
inline constexpr std::int16_t kSetTypeSearch = 9;
inline constexpr std::int16_t kSetTypeNZB = 10;

// ---- Colour kinds (bits of the colour mask) ----------------------------------
using VH_MessageColorMask = std::uint8_t;
inline constexpr VH_MessageColorMask kColorRowBackground = 0x01;
inline constexpr VH_MessageColorMask kColorRowText = 0x02;
inline constexpr VH_MessageColorMask kColorSubjectBackground = 0x04;
inline constexpr VH_MessageColorMask kColorSubjectText = 0x08;
inline constexpr VH_MessageColorMask kColorAuthorBackground = 0x10;
inline constexpr VH_MessageColorMask kColorAuthorText = 0x20;
inline constexpr int kColorKindCount = 6;
// The colour ID that clears a colour kind.
inline constexpr std::int32_t kColorIDClear = 15;

// ---- Part statuses ---------------------------------------------------------
// A part's status; a value above kPartDownloading is the part's article
// number.
using PartStatus = std::int32_t;
inline constexpr PartStatus kPartNotRetrieved = 0;
inline constexpr PartStatus kPartExpired = 1;
inline constexpr PartStatus kPartRetrieved = 2;
inline constexpr PartStatus kPartDownloading = 3;

// ---- Property type codes -------------------------------------------------------
inline constexpr OSType kTypeLong = 'long';
inline constexpr OSType kTypeShort = 'shor';
inline constexpr OSType kTypeText = 'TEXT';
inline constexpr OSType kTypeMagnitude = 'magn';
inline constexpr OSType kTypeComp = 'comp';
inline constexpr OSType kTypeStringPtr = 'strp';
inline constexpr OSType kTypeCString = 'cstr';

// ---- Property keys of a header -----------------------------------------------
enum HeaderPropertyKey : std::int32_t {
    kKeyLines = 8800,
    kKeyBytes = 8801,
    kKeyID = 8802,
    kKeyFileTreeID = 8803,
    kKeyIdentityID = 8804,
    kKeyArticleNumber = 8805,
    kKeyGroupID = 8806,
    kKeySetID = 8807,
    kKeyDate = 8808,
    kKeyStoredArticleID = 8809,
    kKeyType = 8810,
    kKeyContent = 8811,
    kKeyState = 8812,
    kKeyLabel = 8813,
    kKeyCrosspostCount = 8814,
    kKeyXref = 8815,
    kKeyFrom = 8816,
    kKeySubject = 8817,
    kKeySortSubject = 8818,
    kKeyMessageID = 8819,
    kKeyPartCount = 8820,
    kKeySortID = 8825,
    kKeyReferences = 8830,
    kKeyPath = 8831,
    kKeyUserAgent = 8832,
    kKeyOrganization = 8833,
    kKeyNewsgroups = 8834,
    kKeyUsenetProvider = 8835,
    kKeyScore = 8836,
    kKeyFileName = 8837,
    kKeyFileSuffix = 8838,
    kKeySeriesName = 8839,
    kKeyCacheStatus = 8840,
    kKeyWatchStatus = 8841,
    kKeyColorMask = 8842,
    kKeyFileTreeStatus = 8843,
    // Error entries.
    kKeyErrorArgument = 8900,
    kKeyErrorArea = 8901,
    kKeyErrorCode = 8902,
    kKeyErrorSetID = 8903,
    kKeyErrorAccountID = 8904,
    kKeyErrorGroupID = 8905,
};

// ---- Header file -------------------------------------------------------------
inline constexpr std::int32_t kCurrentHeaderFileVersion = 9;
// The three header lines: "%d\n", "%08X\t%08X\n", "%02d\t%02d\t%04d\n".
inline constexpr std::size_t kHeaderLinesLength = 31;
// A header record: fixed prefix, then eight state characters with tabs.
inline constexpr std::size_t kRecordPrefixLength = 113;
inline constexpr std::size_t kRecordStateLength = 16;
inline constexpr std::size_t kRecordFixedLength = kRecordPrefixLength + kRecordStateLength;  // 129
// The prefix of an error entry's record.
inline constexpr std::size_t kErrorRecordPrefixLength = 79;
// Records are read in chunks of this size (less one byte).
inline constexpr std::size_t kReadChunkSize = 0x100000;
// Limits of the texts a record stores.
inline constexpr std::size_t kMaxSubjectLength = 255;
inline constexpr std::int16_t kMaxStrippedSubjectLength = 254;
inline constexpr std::size_t kMaxMessageIDLength = 250;
inline constexpr std::size_t kMaxReferencesLength = 65535;
// Texts of key 8830 hold at most this many characters.
inline constexpr std::size_t kReferencesValueSize = 2048;
// Texts copied by 'cstr' reads hold at most this many characters and a NUL.
inline constexpr std::size_t kCStringValueSize = 1024;

// ---- Thresholds of the header file ------------------------------------------
inline constexpr std::int32_t kCommitDirtyMinimum = 25;    // non-forced commits wait below this
inline constexpr std::int32_t kCompactDeadThreshold = 800;  // dead records that make compaction due
inline constexpr std::int32_t kCompactDirtyThreshold = 800; // compaction when more are dirty
inline constexpr std::int32_t kFlushEveryWrites = 100;
inline constexpr std::int32_t kMaxBadRecords = 500;
inline constexpr int kCommitTimerSeconds = 5;

}  // namespace varn
