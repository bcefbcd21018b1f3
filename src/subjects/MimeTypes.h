// The MIME type table: one constant table ties file suffixes, MIME type
// strings and the four-character file type and creator codes to a major type
// and the file kind, the program-wide small integer that says what a file is
// (40 generic binary, 44 MacBinary, 51 ZIP, 64 RAR, 68 PAR2, 89/98 NZB ...).
//
// Every look-up is a free function over the constant tables.  None of them
// allocates, locks or fails: an unknown suffix, name or type gives null,
// kind 0, false or '????'.  Keys are cut to small working buffers (15
// characters for a suffix key, 63 for a MIME string, 255 for a platform
// string, 511 for a name scan).
//
// Names on Linux are UTF-8; the look-ups work on the UTF-8 bytes.  Only
// ASCII letters are case-folded, so the bytes of other characters never
// match a suffix and never disturb one.
#pragma once

#include "foundation/CString.h"
#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varn {

class PreferenceSource;

using MimeMajorType = std::int16_t;
using MimeSubtypeCode = std::int16_t;

constexpr MimeMajorType kMimeMajorText = 1;
constexpr MimeMajorType kMimeMajorImage = 2;
constexpr MimeMajorType kMimeMajorAudio = 3;
constexpr MimeMajorType kMimeMajorVideo = 4;
constexpr MimeMajorType kMimeMajorMessage = 5;
constexpr MimeMajorType kMimeMajorMultipart = 6;
constexpr MimeMajorType kMimeMajorApplication = 7;
constexpr MimeMajorType kMimeMajorInternal = 8;

// File kinds that other code tests by number.
constexpr MimeSubtypeCode kKindNone = 0;
constexpr MimeSubtypeCode kKindMessage = 8;
constexpr MimeSubtypeCode kKindJPEG = 17;
constexpr MimeSubtypeCode kKindAVI = 32;
constexpr MimeSubtypeCode kKindGenericBinary = 40;
constexpr MimeSubtypeCode kKindBinHex = 43;
constexpr MimeSubtypeCode kKindMacBinary = 44;
constexpr MimeSubtypeCode kKindZIP = 51;
constexpr MimeSubtypeCode kKindRAR = 64;
constexpr MimeSubtypeCode kKindPAR2 = 68;
constexpr MimeSubtypeCode kKindSFV = 69;
constexpr MimeSubtypeCode kKindNFO = 71;
constexpr MimeSubtypeCode kKindLog = 78;
constexpr MimeSubtypeCode kKindMD5 = 80;
constexpr MimeSubtypeCode kKindWMV = 81;
constexpr MimeSubtypeCode kKindM3U = 84;
constexpr MimeSubtypeCode kKindNZB = 89;
constexpr MimeSubtypeCode kKind7z = 96;
constexpr MimeSubtypeCode kKindTransportStream = 97;
constexpr MimeSubtypeCode kKindNZBApplication = 98;

// '????', the code of an unknown file type or creator.
constexpr OSType kUnknownCode = 0x3F3F3F3F;

// One row of the table.  creator is 0 when the row names none (the helper
// application preference of the major type is used instead).
struct MimeEntry {
    MimeMajorType majorType;
    MimeSubtypeCode subtype;
    OSType fileType;
    OSType creator;
    const char* suffix;    // with its leading dot, or ""
    const char* mimeType;  // or ""
};

constexpr std::size_t kCommonMimeTypeCount = 10;
constexpr std::size_t kMimeTypeCount = 214;

// Searched first by the suffix look-ups only.
extern const MimeEntry kCommonMimeTypes[kCommonMimeTypeCount];
// Searched by every look-up; row n of the table is kMimeTypes[n - 1].
extern const MimeEntry kMimeTypes[kMimeTypeCount];

// The row of a suffix, given with or without its leading dot.  The key is
// lower-cased and matched against the start of each row's suffix, so ".tif"
// answers ".tiff" and ".par" answers ".par2".  A letter C, P, R, S, X or Z
// followed by two digits (".r17", ".z03") stands for its split-archive row.
// The bare key ".part" gives null here.
const MimeEntry* FindBySuffix(const char* suffix);
// The same for a platform (UTF-8) string, cut to 255 bytes; unlike the text
// form it answers ".part" with the PAR row.
const MimeEntry* FindBySuffix(const std::string& suffix);

// The row of a file name from its last suffix, or from the two last suffixes
// together when the last one starts with a digit (x.rar.001 finds ".rar").
const MimeEntry* FindByFileName(const char* name);
const MimeEntry* FindByFileName(const CString& name);
const MimeEntry* FindByFileName(const std::string& name);

// The row whose MIME type equals the given one (lower-cased, at most 63
// characters used).  The common rows are not searched.  An empty type names
// no row.
const MimeEntry* FindByMimeString(const char* mimeType);

// The first row of kMimeTypes with that kind, or null.
const MimeEntry* FindByMimeSubType(MimeSubtypeCode kind);

MimeMajorType GetMIMEContentType(MimeSubtypeCode kind);  // 0 when no row
OSType GetMIMEFileType(MimeSubtypeCode kind);            // '????' when no row
// The creator code a decoded file of that kind gets: the row's own creator,
// or the helper-application preference for rows without one ('SIT!' and
// 'MOSS' rows also defer to their preference), read through preferences
// (the built-in defaults without one).
OSType GetFileCreator(MimeSubtypeCode kind, PreferenceSource* preferences = nullptr);

bool IsKnownImageType(MimeSubtypeCode kind);
bool IsKnownAudioType(MimeSubtypeCode kind);
bool IsKnownVideoType(MimeSubtypeCode kind);
bool IsHTMLImageType(MimeSubtypeCode kind);        // GIF, JPEG, PNG
bool IsKnowniTunesAudioType(MimeSubtypeCode kind);  // kinds 35 to 37
bool IsKnowniTunesVideoType(MimeSubtypeCode kind);  // kinds 30 to 32

// The file kind of a name from its suffixes, right to left; 0 when none is
// known.
MimeSubtypeCode GetFileTypeFromName(const char* name);

// The file kind of a name, and whether the name is one numbered piece of a
// split file (movie.avi.001, clip.001.ts) with that piece's number.
MimeSubtypeCode GetMimeTypeFromFileName(const char* name, std::uint8_t* isSplitPart,
                                        std::uint16_t* partNumber);

// Whether a file name looks like a member of a multi-file binary post.
bool IsLikelyPartOfCollection(const char* name);

// Whether a file name (UTF-8) names an NZB file.  Every path that opens NZB
// files asks this first.
bool AppearsToBeAnNZBFile(std::string_view name);
// The same for a UTF-16 name record.
bool AppearsToBeAnNZBFile(const HFSUniStr255& name);

}  // namespace varn
