// The composer's text rules that need no window: ROT13 of a selection, the
// wrap column the options sheet stores, and the checks of the header lines
// a user may add to one message (custom header, Approved, Mail-Copies-To).
#pragma once

#include <QString>

#include <cstdint>

namespace varn::ui {

class ComposerTextTools {
public:
    // The wrap column stored for "no wrapping".
    static constexpr std::int16_t kNoWrap = 998;
    static constexpr std::int16_t kDefaultWrap = 78;

    // ASCII letters move 13 places; digits, punctuation and every other
    // letter stay.  Applied twice it gives the text back.
    static QString rot13(const QString& text);

    // Stored header or list text: UTF-8, else Latin-1 (null gives empty).
    static QString decode(const char* text);

    // The column stored for the sheet's choice: 45 to 78 as chosen, any
    // other column 78; 998 without wrapping.
    static std::int16_t storedWrapColumn(bool wrap, int column);
    // What the sheet shows for a stored column: wrapping on unless it is
    // 998 or 0, and the column (78 for those).
    static bool wrapShown(std::int16_t stored) { return stored != kNoWrap && stored != 0; }
    static int columnShown(std::int16_t stored) { return wrapShown(stored) ? stored : kDefaultWrap; }

    // A custom header line "Name: value": a field name of RFC 5322
    // (printable ASCII but the colon), ": ", a value, no CR or LF, and not
    // a header the program writes itself (From, Newsgroups, Message-ID,
    // References, Content-*, MIME-Version, Control, Supersedes, Path,
    // Date).
    static bool customHeaderAcceptable(const QString& line);
    // An Approved value or Mail-Copies-To address: not empty, no CR or LF.
    static bool headerValueAcceptable(const QString& value);
};

}  // namespace varn::ui
