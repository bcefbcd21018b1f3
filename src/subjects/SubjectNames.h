// File names and series cut from binary-post subjects.  A subject such as
//   [12/34] - "My.File.Name.part01.rar" yEnc (1/50)
// carries its file name among counters, quotes, years, track numbers and
// poster decorations; these functions find the name, name the series (the
// collection the file belongs to) from the text around it, and derive a
// series from a file name.
//
// All work on NUL-terminated text and write into caller buffers of
// kSubjectNameBufferSize bytes: at most 254 characters and a NUL.  Every
// scan is linear in the subject (bounded look-arounds aside) and none
// allocates.
#pragma once

#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>

namespace varn {

constexpr std::size_t kSubjectNameChars = 254;
constexpr std::size_t kSubjectNameBufferSize = kSubjectNameChars + 1;

// The MIME table row of the file suffix in a subject, or null, and the
// offset of that suffix's dot (the last dot when no suffix is known; 0 when
// the subject has no dot).
const MimeEntry* GetSuffixFromSubject(const char* subject, std::uint16_t* offset);

// The span [*nameStart, *nameEnd) of the file name around the suffix whose
// dot is at dot (which may be the subject's end).  False for a null subject
// or a dot outside it.
bool GetFilenameOffsets(const char* subject, const char* dot, const char** nameStart,
                        const char** nameEnd);

// The file name of a subject (in name, kSubjectNameBufferSize bytes) and its
// file kind (0 when no name or no known suffix).  With fromStart the name
// runs from the subject's first character to the name's end.  A name of more
// than 254 characters leaves the buffer empty.
MimeSubtypeCode ExtractFilenameFromSubject(const char* subject, char* name, std::uint8_t fromStart);

// The file name, the series and the file kind of a subject.  The series is
// cleared when it reads only "yEnc", "yEnc (1/1)" or "yEnc4 (1/1)", or is at
// most 9 digits and punctuation.
MimeSubtypeCode ExtractFileInfoFromSubject(const char* subject, char* name, char* series);

// The series of a file found on disk and its file kind (0 when the name has
// no known suffix).
MimeSubtypeCode ExtractSeriesFromFilename(const char* fileName, char* series);

// The series around a name span of a subject, trailing blanks removed.
// Leaves series untouched when an argument is null.
void GetSeriesName(const char* subject, char* series, const char* nameStart, const char* nameEnd);

// The file name stripped of its suffix chain (name.part01.rar and
// name.vol03+04.par2 give "name").
void GetSeriesFromFileName(const char* fileName, char* series, MimeSubtypeCode kind);

// The fallback file name of a subject: from its start to the end of the word
// that holds its last dot (its last 254 characters when longer).  Answers
// the file kind of the subject.
MimeSubtypeCode GetFileNameFromSubject(const char* subject, char* name);

// True for non-empty text made only of digits and the characters
// space ( ) - . / [ ] _ { }.
bool IsNumberOrPunctuationOnly(const char* text);

}  // namespace varn
