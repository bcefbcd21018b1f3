/*
 * Maps suffixes, file names and MIME types to rows of two constant tables, and kinds back to a
 * major type, file type or creator. Every suffix look-up ends in FindBySuffixSpan, which builds a
 * lower-case key and asks SuffixIndex, made from both tables; look-ups by MIME type or kind read
 * the main table only. The file-name functions sit on top: they cut a name at its dots from right
 * to left, and one of them also reads piece numbers. Both indexes are built on first use and only
 * read afterwards.
 */
#include "subjects/MimeTypes.h"

#include "foundation/TextUtilities.h"
#include "subjects/PreferenceSource.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace varn {

// Columns: major type, file kind, file type, creator, suffix, MIME type.
// The trailing comment is the row number by which other code and the tests
// name a row.  Rows are searched in this order and the first match wins.
const MimeEntry kCommonMimeTypes[kCommonMimeTypeCount] = {
    {2, 17, 'JPEG', 0, ".jpg", "image/jpeg"},  // C1
    {2, 17, 'JPEG', 0, ".jpeg", "image/jpeg"},  // C2
    {4, 30, 'MPEG', 0, ".mpg", "video/mpeg"},  // C3
    {4, 30, 'MPEG', 0, ".mpeg", "video/mpeg"},  // C4
    {4, 32, 'VfW ', 0, ".avi", "video/avi"},  // C5
    {4, 81, 'ASF_', 'Ms01', ".wmv", "video/x-msvideo"},  // C6
    {3, 36, 'MPEG', 0, ".mp3", "audio/x-mpeg"},  // C7
    {7, 44, 'BINA', kUnknownCode, ".bin", "application/x-macbinary40"},  // C8
    {7, 58, 'SITD', 'SIT!', ".sitx", "application/x-stuffit"},  // C9
    {7, 58, 'SITD', 'SIT!', ".sit", "application/x-stuffit"},  // C10
};

const MimeEntry kMimeTypes[kMimeTypeCount] = {
    {7, 45, 'TEXT', 'Fram', ".ps", "application/postscript"},  // 1
    {7, 45, 'TEXT', 'Fram', ".ai", "application/postscript"},  // 2
    {7, 43, 'TEXT', 'SIT!', ".hqx", "application/mac-binhex40"},  // 3
    {7, 47, 'TEXT', 'MSWD', ".rtf", "application/rtf"},  // 4
    {7, 55, 'TEXT', 'Fram', ".mif", "application/x-mif"},  // 5
    {7, 55, 'TEXT', 'Fram', ".mif", "application/x-framemaker"},  // 6
    {7, 52, 'TEXT', 'OTEX', ".latex", "application/x-latex"},  // 7
    {7, 106, kUnknownCode, 0, ".3ds", "application/x-3ds"},  // 8
    {7, 106, kUnknownCode, 0, ".max", "application/x-3ds"},  // 9
    {1, 11, 'TEXT', 0, ".txt", "text/plain"},  // 10
    {1, 11, 'TEXT', 0, ".text", "text/plain"},  // 11
    {1, 11, 'TEXT', 0, ".txt", "application/text"},  // 12
    {1, 11, 'TEXT', 0, ".ini", "text/plain"},  // 13
    {1, 13, 'TEXT', 'MOSS', ".html", "text/html"},  // 14
    {1, 13, 'TEXT', 'MOSS', ".htm", "text/html"},  // 15
    {1, 15, 'TEXT', 'XCEL', ".tsv", "text/tab-separated-values"},  // 16
    {1, 12, 'TEXT', 0, ".rtx", "text/richtext"},  // 17
    {1, 14, 'TEXT', 0, ".faq", "text/x-usenet-faq"},  // 18
    {1, 89, 'TEXT', 0, ".nzb", "text/x-nzb"},  // 19
    {1, 71, 'TEXT', 0, ".nfo", "text/x-nfo"},  // 20
    {1, 72, 'TEXT', 0, ".diz", "text/x-diz"},  // 21
    {1, 84, 'TEXT', 0, ".m3u", "text/x-m3u"},  // 22
    {1, 85, 'TEXT', 0, ".pls", "text/x-pls"},  // 23
    {1, 102, 'TEXT', 0, ".reg", "text/x-reg"},  // 24
    {1, 114, 'TEXT', 0, ".vtt", "text/vtt"},  // 25
    {2, 16, 'GIFf', 0, ".gif", "image/gif"},  // 26
    {2, 20, 'BMPp', 0, ".bmp", "image/bmp"},  // 27
    {2, 17, 'JPEG', 0, ".jpg", "image/jpeg"},  // 28
    {2, 17, 'JPEG', 0, ".jpe", "image/jpeg"},  // 29
    {2, 17, 'JPEG', 0, ".jpeg", "image/jpeg"},  // 30
    {2, 17, 'JPEG', 0, ".jfif", "image/jpeg"},  // 31
    {2, 18, 'FITS', 0, ".fit", "image/x-fits"},  // 32
    {2, 18, 'FITS', 0, ".fts", "image/x-fits"},  // 33
    {2, 18, 'FITS', 0, ".fits", "image/x-fits"},  // 34
    {2, 21, 'PNGf', 0, ".png", "image/png"},  // 35
    {2, 19, 'PICT', 0, ".pic", "image/x-pict"},  // 36
    {2, 19, 'PICT', 0, ".pct", "image/x-pict"},  // 37
    {2, 19, 'PICT', 0, ".mac", "image/x-pict"},  // 38
    {2, 19, 'PICT', 0, ".pic", "image/x-macpict"},  // 39
    {2, 22, 'PPGM', 0, ".pbm", "image/x-pbm"},  // 40
    {2, 23, 'PPGM', 0, ".pgm", "image/x-pgm"},  // 41
    {2, 24, 'PPGM', 0, ".ppm", "image/x-ppm"},  // 42
    {2, 22, 'PPGM', 0, ".pbm", "image/x-portable-bitmap"},  // 43
    {2, 23, 'PPGM', 0, ".pgm", "image/x-portable-graymap"},  // 44
    {2, 24, 'PPGM', 0, ".ppm", "image/x-portable-pixmap"},  // 45
    {2, 25, 'IEF ', 0, ".ief", "image/ief"},  // 46
    {2, 26, 'SGI ', 0, ".rgb", "image/x-rgb"},  // 47
    {2, 26, 'SGI ', 0, ".rgba", "image/x-rgb"},  // 48
    {2, 27, 'TIFF', 0, ".tif", "image/tiff"},  // 49
    {2, 27, 'TIFF', 0, ".tiff", "image/tiff"},  // 50
    {2, 28, 'XBM ', 0, ".xbm", "image/x-xbm"},  // 51
    {2, 28, 'XBM ', 0, ".xbm", "image/x-xbitmap"},  // 52
    {2, 29, 'XPM ', 0, ".xpm", "image/x-xpm"},  // 53
    {2, 29, 'XPM ', 0, ".xpm", "image/x-xpixmap"},  // 54
    {2, 117, kUnknownCode, 0, ".webp", "image/webp"},  // 55
    {4, 30, 'MPEG', 0, ".mpg", "video/mpeg"},  // 56
    {4, 30, 'MPEG', 0, ".mpeg", "video/mpeg"},  // 57
    {4, 30, 'MPEG', 0, ".mpe", "video/mpeg"},  // 58
    {4, 30, 'MPEG', 0, ".m1v", "video/mpeg"},  // 59
    {4, 30, 'MPEG', 0, ".m2v", "video/mpeg"},  // 60
    {4, 30, 'MPEG', 0, ".m2p", "video/mpeg"},  // 61
    {4, 30, 'MPEG', 0, ".m3v", "video/mpeg"},  // 62
    {4, 30, 'MPEG', 0, ".mp4", "video/mpeg"},  // 63
    {4, 30, 'MPEG', 0, ".m4v", "video/mpeg"},  // 64
    {4, 30, 'MPEG', 0, ".vob", "video/dvd"},  // 65
    {4, 30, 'MPEG', 0, ".ifo", "video/dvd"},  // 66
    {4, 30, 'MPEG', 0, ".vro", "video/dvd"},  // 67
    {4, 30, 'MPEG', 0, ".bup", "video/dvd"},  // 68
    {4, 97, 'MPEG', 0, ".ts", "video/dvd"},  // 69
    {4, 31, 'MooV', 0, ".mov", "video/quicktime"},  // 70
    {4, 31, 'MooV', 0, ".moov", "video/quicktime"},  // 71
    {4, 31, 'MooV', 0, ".qt", "video/quicktime"},  // 72
    {4, 31, 'MooV', 0, ".movie", "video/x-sgi-movie"},  // 73
    {4, 32, 'VfW ', 0, ".avi", "video/avi"},  // 74
    {4, 32, 'VfW ', 0, ".avi", "video/x-msvideo"},  // 75
    {4, 81, 'ASF_', 'Ms01', ".wmv", "video/x-msvideo"},  // 76
    {4, 33, 'PNRA', 'PNst', ".rv", "video/vnd.rn-realvideo"},  // 77
    {4, 93, kUnknownCode, 0, ".flv", "video/x-flv"},  // 78
    {4, 93, kUnknownCode, 0, ".f4v", "video/x-flv"},  // 79
    {4, 93, kUnknownCode, 0, ".f4p", "video/x-flv"},  // 80
    {4, 93, kUnknownCode, 0, ".f4a", "video/x-flv"},  // 81
    {4, 93, kUnknownCode, 0, ".f4b", "video/x-flv"},  // 82
    {4, 104, kUnknownCode, 0, ".clpi", "video/x-clpi"},  // 83
    {4, 104, kUnknownCode, 0, ".clp", "video/x-clp"},  // 84
    {4, 104, kUnknownCode, 0, ".cpi", "video/x-cpi"},  // 85
    {4, 105, kUnknownCode, 0, ".m2ts", "video/x-mp2t"},  // 86
    {4, 105, kUnknownCode, 0, ".mts", "video/x-mp2t"},  // 87
    {4, 33, 'PNRA', 'PNst', ".rm", "audio/x-pn-realaudio"},  // 88
    {4, 33, 'PNRA', 'PNst', ".ram", "audio/x-pn-realaudio"},  // 89
    {4, 94, kUnknownCode, 0, ".mkv", "video/x-matroska"},  // 90
    {4, 65, kUnknownCode, 0, ".asf", "video/x-ms-asf"},  // 91
    {4, 65, kUnknownCode, 0, ".asx", "video/x-ms-asf"},  // 92
    {4, 116, kUnknownCode, 0, ".webm", "video/webm"},  // 93
    {3, 36, 'MPEG', 0, ".m1a", "audio/x-mpeg"},  // 94
    {3, 36, 'MPEG', 0, ".mp2", "audio/x-mpeg"},  // 95
    {3, 36, 'MPEG', 0, ".mpa", "audio/x-mpeg"},  // 96
    {3, 36, 'MPEG', 0, ".mp3", "audio/x-mpeg"},  // 97
    {3, 36, 'MPEG', 0, ".m4a", "audio/x-mpeg"},  // 98
    {3, 36, 'MPEG', 0, ".m4p", "audio/x-mpeg"},  // 99
    {3, 36, 'MPEG', 0, ".m3u", "audio/x-mpegurl"},  // 100
    {3, 35, 'AIFF', 0, ".aiff", "audio/x-aiff"},  // 101
    {3, 35, 'AIFF', 0, ".aif", "audio/x-aiff"},  // 102
    {3, 35, 'AIFF', 0, ".aifc", "audio/x-aiff"},  // 103
    {3, 38, 'MID!', 0, ".mid", "audio/x-midi"},  // 104
    {3, 38, 'MID!', 0, ".midi", "audio/x-midi"},  // 105
    {3, 34, 'ULAW', 0, ".au", "audio/basic"},  // 106
    {3, 34, 'ULAW', 0, ".ul", "audio/basic"},  // 107
    {3, 34, 'ULAW', 0, ".snd", "audio/basic"},  // 108
    {3, 37, 'WAVE', 0, ".wav", "audio/x-wav"},  // 109
    {3, 37, 'WAVE', 0, ".wave", "audio/x-wav"},  // 110
    {3, 66, kUnknownCode, 0, ".wma", "audio/x-ms-wma"},  // 111
    {3, 67, kUnknownCode, 0, ".wax", "audio/x-ms-wax"},  // 112
    {3, 79, kUnknownCode, 0, ".shn", "audio/x-shn"},  // 113
    {3, 82, kUnknownCode, 0, ".flac", "audio/x-flac"},  // 114
    {3, 83, kUnknownCode, 0, ".ogg", "audio/x-ogg"},  // 115
    {3, 115, kUnknownCode, 0, ".weba", "audio/webm"},  // 116
    {7, 98, 'BINA', kUnknownCode, ".nzb", "application/x-nzb"},  // 117
    {7, 44, 'BINA', kUnknownCode, ".bin", "application/x-macbinary40"},  // 118
    {7, 46, 'PDF ', 'CARO', ".pdf", "application/pdf"},  // 119
    {7, 51, 'ZIP ', 'SIT!', ".zip", "application/zip"},  // 120
    {7, 96, 'ZIP ', 'SIT!', ".7z", "application/zip"},  // 121
    {7, 51, 'ZIP ', 'SIT!', ".ZIP", "application/zip"},  // 122
    {7, 42, 'ODIF', 'ODA ', ".oda", "application/oda"},  // 123
    {7, 48, 'TARF', 'SIT!', ".tar", "application/x-tar"},  // 124
    {7, 49, 'ZIVU', 'SIT!', ".Z", "application/x-compress"},  // 125
    {7, 49, 'ZIVU', 'SIT!', ".taz", "application/x-compress"},  // 126
    {7, 50, 'Gzip', 'SIT!', ".gz", "application/x-gzip"},  // 127
    {7, 50, 'Gzip', 'SIT!', ".tgz", "application/x-gzip"},  // 128
    {7, 54, 'MW2D', 'MWII', ".mw", "application/macwriteii"},  // 129
    {7, 54, 'MW2D', 'MWII', ".mwii", "application/macwriteii"},  // 130
    {7, 57, 'WDBN', 'MSWD', ".doc", "application/msword"},  // 131
    {7, 57, 'WDBN', 'MSWD', ".mcw", "application/msword"},  // 132
    {7, 53, 'ODVI', 'OTEX', ".dvi", "application/x-dvi"},  // 133
    {7, 56, '.WP5', 'WPC2', ".wp", "application/wordperfect5.1"},  // 134
    {7, 56, '.WP5', 'WPC2', ".wp5", "application/wordperfect5.1"},  // 135
    {7, 56, '.WP5', 'WPC2', ".w51", "application/wordperfect5.1"},  // 136
    {7, 58, 'SITD', 'SIT!', ".sitx", "application/x-stuffit"},  // 137
    {7, 58, 'SITD', 'SIT!', ".sit", "application/x-stuffit"},  // 138
    {7, 58, 'Seg1', 'SIT!', ".sit", "application/x-stuffit"},  // 139
    {7, 58, 'Seg2', 'SIT!', ".sit", "application/x-stuffit"},  // 140
    {7, 58, 'Seg3', 'SIT!', ".sit", "application/x-stuffit"},  // 141
    {7, 58, 'SegN', 'SIT!', ".sit", "application/x-stuffit"},  // 142
    {7, 59, 'PNRA', 'PNst', ".rm", "application/vnd.rn-realmedia"},  // 143
    {7, 64, kUnknownCode, kUnknownCode, ".rar", "application/x-rar-compressed"},  // 144
    {7, 103, 'ZIP ', 'SIT!', ".epub", "application/zip"},  // 145
    {7, 107, 'ZIP ', 'SIT!', ".s00", "application/zip"},  // 146
    {7, 108, kUnknownCode, 'SIT!', ".rev", "application/x-rev"},  // 147
    {7, 109, kUnknownCode, 'SIT!', ".mobi", "application/x-mobipocket-ebook"},  // 148
    {7, 110, kUnknownCode, 'SIT!', ".azw", "application/vnd.amazon.ebook"},  // 149
    {7, 110, kUnknownCode, 'SIT!', ".azw3", "application/vnd.amazon.ebook"},  // 150
    {7, 111, kUnknownCode, 'SIT!', ".epub", "application/epub+zip"},  // 151
    {7, 112, kUnknownCode, 'SIT!', ".lit", "application/x-ms-reader"},  // 152
    {7, 113, kUnknownCode, 'SIT!', ".prc", "application/x-mobipocket-ebook"},  // 153
    {7, 118, kUnknownCode, 'SIT!', ".x01", "application/x-paradox-secondary-index"},  // 154
    {7, 119, kUnknownCode, 'SIT!', ".xspf", "application/xspf+xml"},  // 155
    {7, 122, kUnknownCode, kUnknownCode, ".pgp", "application/pgp"},  // 156
    {7, 123, kUnknownCode, kUnknownCode, ".pgp", "application/pgp-encrypted"},  // 157
    {7, 124, kUnknownCode, kUnknownCode, ".pgp", "application/pgp-signature"},  // 158
    {7, 125, kUnknownCode, kUnknownCode, ".pgp", "application/pgp-keys"},  // 159
    {7, 126, kUnknownCode, kUnknownCode, ".pgp", "application/x-pgp-plugin"},  // 160
    {7, 40, kUnknownCode, kUnknownCode, "", "application/octet-stream"},  // 161
    {7, 68, kUnknownCode, kUnknownCode, ".par", "application/x-par-compressed"},  // 162
    {7, 68, kUnknownCode, kUnknownCode, ".par2", "application/x-par-compressed"},  // 163
    {7, 69, kUnknownCode, kUnknownCode, ".sfv", "application/octet-stream"},  // 164
    {7, 70, kUnknownCode, kUnknownCode, ".crc", "application/octet-stream"},  // 165
    {7, 95, kUnknownCode, kUnknownCode, ".srr", "application/octet-stream"},  // 166
    {7, 75, kUnknownCode, kUnknownCode, ".ape", "application/octet-stream"},  // 167
    {7, 76, kUnknownCode, kUnknownCode, ".ace", "application/octet-stream"},  // 168
    {7, 77, kUnknownCode, kUnknownCode, ".cue", "application/octet-stream"},  // 169
    {7, 78, kUnknownCode, kUnknownCode, ".log", "application/octet-stream"},  // 170
    {7, 88, kUnknownCode, kUnknownCode, ".dmg", "application/octet-stream"},  // 171
    {7, 91, kUnknownCode, kUnknownCode, ".iso", "application/octet-stream"},  // 172
    {7, 92, kUnknownCode, kUnknownCode, ".toast", "application/octet-stream"},  // 173
    {7, 100, kUnknownCode, kUnknownCode, ".dat", "application/octet-stream"},  // 174
    {7, 101, kUnknownCode, kUnknownCode, ".db", "application/octet-stream"},  // 175
    {7, 61, 'SLD8', 'PPT3', ".ppt", "application/vnd.ms-powerpoint"},  // 176
    {7, 61, 'SLD8', 'PPT3', ".pot", "application/vnd.ms-powerpoint"},  // 177
    {7, 61, 'SLD8', 'PPT3', ".ppa", "application/vnd.ms-powerpoint"},  // 178
    {7, 61, 'SLD8', 'PPT3', ".pps", "application/vnd.ms-powerpoint"},  // 179
    {7, 61, 'SLD8', 'PPT3', ".pwz", "application/vnd.ms-powerpoint"},  // 180
    {7, 62, 'XLBN', 'XCEL', ".xls", "application/vnd.ms-excel"},  // 181
    {7, 62, 'XLS8', 'XCEL', ".xlt", "application/vnd.ms-excel"},  // 182
    {7, 62, 'XLM4', 'XCEL', ".xlm", "application/vnd.ms-excel"},  // 183
    {7, 62, 'XLS8', 'XCEL', ".xld", "application/vnd.ms-excel"},  // 184
    {7, 62, 'XLA5', 'XCEL', ".xla", "application/vnd.ms-excel"},  // 185
    {7, 73, kUnknownCode, kUnknownCode, ".exe", "application/octet-stream"},  // 186
    {7, 73, kUnknownCode, kUnknownCode, ".dll", "application/octet-stream"},  // 187
    {7, 74, 'dimg', 'ddsk', ".img", "application/octet-stream"},  // 188
    {7, 74, 'dimg', 'ddsk', ".image", "application/octet-stream"},  // 189
    {7, 80, kUnknownCode, kUnknownCode, ".md5", "application/octet-stream"},  // 190
    {7, 99, kUnknownCode, kUnknownCode, ".msi", "application/x-ole-storage"},  // 191
    {3, 39, 'PNRA', 'PNst', ".rpm", "audio/x-pn-realaudio-plugin"},  // 192
    {3, 39, 'PNRA', 'PNst', ".ra", "audio/x-realaudio"},  // 193
    {7, 90, kUnknownCode, kUnknownCode, ".scr", "application/octet-stream"},  // 194
    {7, 63, 'LWKS', 'L123', ".wk1", "application/vnd.lotus-1-2-3"},  // 195
    {7, 63, 'LWKS', 'L123', ".wks", "application/vnd.lotus-1-2-3"},  // 196
    {7, 50, 'Gzip', 'SIT!', ".gz", "application/gzip"},  // 197
    {7, 120, kUnknownCode, 0, ".json", "application/json"},  // 198
    {7, 121, kUnknownCode, 0, ".swf", "application/x-shockwave-flash"},  // 199
    {5, 10, 'TEXT', 'MOSS', ".url", "message/external-body"},  // 200
    {1, 11, 'TEXT', 0, "", "text/plain"},  // 201
    {5, 8, 'TEXT', 0, "", "message/rfc822"},  // 202
    {5, 9, 'TEXT', 0, "", "message/partial"},  // 203
    {6, 3, 'TEXT', 0, "", "multipart/mixed"},  // 204
    {6, 4, 'TEXT', 0, "", "multipart/alternative"},  // 205
    {6, 60, 'TEXT', 0, "", "multipart/related"},  // 206
    {6, 5, 'TEXT', 0, "", "multipart/parallel"},  // 207
    {6, 6, 'TEXT', 0, "", "multipart/digest"},  // 208
    {6, 7, kUnknownCode, 0, ".adf", "multipart/appledouble"},  // 209
    {6, 86, 'TEXT', 0, "", "multipart/signed"},  // 210
    {6, 87, 'TEXT', 0, "", "multipart/encrypted"},  // 211
    {8, 2, kUnknownCode, kUnknownCode, "", ""},  // 212
    {8, 1, kUnknownCode, kUnknownCode, "", ""},  // 213
    {7, 41, kUnknownCode, kUnknownCode, "", "application/applefile"},  // 214
};

namespace {

// Longer suffixes are cut to this length before the look-up; the longest in the tables has six
// characters, dot included.
constexpr std::size_t kSuffixKeyChars = 15;
constexpr std::size_t kMimeKeyChars = 63;
constexpr std::size_t kPlatformNameBytes = 255;
// The functions that cut a name at its dots read no further than this, so a suffix that starts
// later is not seen.
constexpr std::size_t kNameScanChars = 511;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The rows with a suffix, in search order (common rows first), grouped by
// the character after the suffix's dot: a key is compared only with the
// rows that share that character, in the same order as a walk over all rows.
class SuffixIndex {
public:
    // A counting sort: the first pass counts the rows of each group, the second puts every row
    // into its group. Because the second walks the tables in search order, the rows of a group
    // keep that order, and Match can stop at its first hit.
    SuffixIndex()
    {
        std::array<std::uint16_t, 257> counts{};
        auto each = [](auto fn) {
            for (const MimeEntry& row : kCommonMimeTypes)
                fn(row);
            for (const MimeEntry& row : kMimeTypes)
                fn(row);
        };
        each([&](const MimeEntry& row) {
            // An empty suffix must stay out: it has no character to group by, and comparing zero
            // characters would let it match any key.
            if (row.suffix[0] != '\0')
                ++counts[std::size_t(static_cast<unsigned char>(row.suffix[1])) + 1];
        });
        // counts[c + 1] holds the rows of character c, so the running sum makes fStart[c] the
        // number of rows with a smaller character. With ten rows before 'a', two for 'a' and three
        // for 'b', the starts are 10 for 'a', 12 for 'b' and 15 for 'c'.
        for (std::size_t c = 1; c < fStart.size(); ++c)
            fStart[c] = std::uint16_t(fStart[c - 1] + counts[c]);
        std::array<std::uint16_t, 256> next{};
        // The next free slot of each group. The last element of fStart is only an end mark and has
        // no group of its own.
        std::copy(fStart.begin(), fStart.end() - 1, next.begin());
        each([&](const MimeEntry& row) {
            if (row.suffix[0] != '\0') {
                const std::size_t slot = next[static_cast<unsigned char>(row.suffix[1])]++;
                fRows[slot] = &row;
                fLengths[slot] = std::strlen(row.suffix);
            }
        });
    }

    // The first row whose non-empty suffix starts the key (which starts
    // with a dot).
    const MimeEntry* Match(const char* key) const
    {
        // For the key "." this is the NUL, whose group is empty, so nothing is found.
        const std::size_t c = static_cast<unsigned char>(key[1]);
        for (std::size_t i = fStart[c]; i < fStart[c + 1]; ++i) {
            // The third character first: most rows differ there already.
            if (fLengths[i] > 2 && fRows[i]->suffix[2] != key[2])
                continue;
            // Only the row's length is compared, so text after the suffix does not matter: the key
            // ".jpg (1)" finds .jpg. A one-letter suffix skips the test above, since its third
            // character is the NUL while the key may go on.
            if (std::strncmp(key, fRows[i]->suffix, fLengths[i]) == 0)
                return fRows[i];
        }
        return nullptr;
    }

private:
    // Room for every row; rows without a suffix leave slots at the end that no range in fStart
    // reaches.
    static constexpr std::size_t kRows = kCommonMimeTypeCount + kMimeTypeCount;
    // Group c is the range from fStart[c] up to, not including, fStart[c + 1]; the 257th element
    // ends group 255.
    std::array<std::uint16_t, 257> fStart{};
    std::array<const MimeEntry*, kRows> fRows{};
    std::array<std::size_t, kRows> fLengths{};
};

const MimeEntry* MatchSuffixKey(const char* key)
{
    // Built on the first call. The language runs the initialization of a local static once, even
    // when several threads arrive together.
    static const SuffixIndex index;
    return index.Match(key);
}

// Suffix look-up over the bytes [text, text + length), which need not be
// NUL-terminated; a NUL inside ends them early.
const MimeEntry* FindBySuffixSpan(const char* text, std::size_t length, bool refusePart)
{
    // A lower-cased copy of at most 15 characters, with a dot in front when
    // the suffix came without one.
    char key[kSuffixKeyChars + 2] = {};
    std::size_t at = 0;
    std::size_t n = 0;
    if (text != nullptr) {
        while (n < length && n < kSuffixKeyChars && text[n] != '\0') {
            ++n;
        }
    }
    // An empty text leaves the key ".", which matches no row. Fifteen copied characters behind an
    // added dot make sixteen, so the last of the key's seventeen bytes stays NUL.
    if (n == 0 || text[0] != '.') {
        key[at++] = '.';
    }
    if (n != 0) {
        std::memcpy(key + at, text, n);
    }
    strtolower(key, sizeof key);

    // Without this, ".part" would find the row of .par (162), because a row needs to match only
    // the beginning of the key.
    if (refusePart && std::strcmp(key, ".part") == 0) {
        return nullptr;
    }
    if (const MimeEntry* row = MatchSuffixKey(key)) {
        return row;
    }

    // Numbered volumes of split archives: a letter and two digits after the
    // dot stand for the archive's own suffix (.r17 for .rar, .z03 for .zip).
    if (key[1] == '\0' || !IsDigit(key[2]) || !IsDigit(key[3])) {
        return nullptr;
    }
    // Reached only when the key itself found no row. Just the letter and the two digits are looked
    // at, so ".r170" is read as .rar too, while a plain number such as ".001" ends in the default.
    const char* stand = nullptr;
    switch (key[1]) {
    case 'c': stand = ".ace"; break;
    case 'p': stand = ".par"; break;
    case 'r': stand = ".rar"; break;
    // These suffixes are numbered in the table as well: .s07 answers the row of .s00, kind 107,
    // and .x02 that of .x01, kind 118.
    case 's': stand = ".s00"; break;
    case 'x': stand = ".x01"; break;
    case 'z': stand = ".zip"; break;
    default: return nullptr;
    }
    return MatchSuffixKey(stand);
}

// Position of the last '.' in [text, text + end), or -1.
long LastDot(const char* text, std::size_t end)
{
    // i stays one past the character it looks at, so the unsigned counter can stop at 0 without
    // wrapping, and a dot at position 0 is still found.
    for (std::size_t i = end; i > 0; --i) {
        if (text[i - 1] == '.') {
            return long(i - 1);
        }
    }
    return -1;
}

// Value of count digits at text.
unsigned DigitsValue(const char* text, std::size_t count)
{
    // The callers pass runs of three or four digits, so the value is at most 9999 and fits a
    // 16-bit piece number. The characters must already be known to be digits.
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        v = v * 10 + unsigned(text[i] - '0');
    }
    return v;
}

// Number of leading ASCII digits of [text, text + length), at most limit.
std::size_t LeadingDigits(const char* text, std::size_t length, std::size_t limit)
{
    // A caller that must tell four digits from a longer run passes a limit of five: the answer 5
    // then means too long.
    std::size_t n = 0;
    while (n < length && n < limit && IsDigit(text[n])) {
        ++n;
    }
    return n;
}

}  // namespace

const MimeEntry* FindBySuffix(const char* suffix)
{
    // Null is passed on with length 0, which finds no row.
    return FindBySuffixSpan(suffix, suffix != nullptr ? std::strlen(suffix) : 0, true);
}

const MimeEntry* FindBySuffix(const std::string& suffix)
{
    // Here .part is not refused and answers the .par row, whereas the C-string overload finds
    // nothing for it.
    return FindBySuffixSpan(suffix.data(), std::min(suffix.size(), kPlatformNameBytes), false);
}

const MimeEntry* FindByFileName(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const char* lastDot = std::strrchr(name, '.');
    if (lastDot == nullptr) {
        return nullptr;
    }
    // The last suffix is tried first even when it begins with a digit, as .7z does.
    if (const MimeEntry* row = FindBySuffix(lastDot)) {
        return row;
    }
    if (!IsDigit(lastDot[1])) {
        return nullptr;
    }
    // A numbered piece: the suffix before the number decides (x.rar.001).
    // The name's first character is not looked at, so a leading dot is no
    // suffix.
    for (const char* p = lastDot - 1; p > name; --p) {
        if (*p == '.') {
            // The key runs to the end of the name, ".rar.001", and still finds .rar because the
            // rest is not compared. The first dot met decides; dots further left are not tried.
            return FindBySuffix(p);
        }
    }
    return nullptr;
}

const MimeEntry* FindByFileName(const CString& name)
{
    return FindByFileName(name.c_str());
}

const MimeEntry* FindByFileName(const std::string& name)
{
    // Cutting first means that a suffix beyond byte 255 does not count.
    std::string cut = name.substr(0, kPlatformNameBytes);
    return FindByFileName(cut.c_str());
}

const MimeEntry* FindByMimeString(const char* mimeType)
{
    if (mimeType == nullptr || mimeType[0] == '\0') {
        return nullptr;
    }
    char key[kMimeKeyChars + 1] = {};
    // strncpy adds no NUL when the type has 63 characters or more; the zero-filled last byte of
    // key ends it then.
    std::strncpy(key, mimeType, kMimeKeyChars);
    strtolower(key, sizeof key);
    // The whole text must agree, not just its beginning: "image/JPEG" finds row 28, but
    // "image/jpeg; name=x" finds nothing.
    for (const MimeEntry& row : kMimeTypes) {
        if (row.mimeType[0] != '\0' && std::strcmp(key, row.mimeType) == 0) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

// The first row of each kind, by the kind's 16 bits (the grouping of a
// binaries group asks for a kind's row several times per header).
class SubtypeIndex {
public:
    SubtypeIndex()
    {
        // 0 stands for no row, so the entries hold row numbers counted from 1, as in the comments
        // of the table.
        fRow.fill(0);
        // Walking backwards lets an earlier row overwrite a later one: kind 58 is first written by
        // row 142 and last by row 137, which stays.
        for (std::size_t i = kMimeTypeCount; i-- > 0;)
            fRow[static_cast<std::uint16_t>(kMimeTypes[i].subtype)] = std::uint8_t(i + 1);
    }
    const MimeEntry* Find(MimeSubtypeCode kind) const
    {
        // The cast makes every 16-bit kind a valid index into the 65536 entries, so an unknown
        // kind needs no range test.
        const std::uint8_t row = fRow[static_cast<std::uint16_t>(kind)];
        return row != 0 ? &kMimeTypes[row - 1] : nullptr;
    }

private:
    // An entry is one byte, so row numbers beyond 255 would not fit; a longer table needs a wider
    // element type.
    static_assert(kMimeTypeCount < 256);
    std::array<std::uint8_t, 65536> fRow;
};

}  // namespace

const MimeEntry* FindByMimeSubType(MimeSubtypeCode kind)
{
    // The answer is a row of kMimeTypes, not one of the common rows, even for a kind that both
    // tables have.
    static const SubtypeIndex index;
    return index.Find(kind);
}

MimeMajorType GetMIMEContentType(MimeSubtypeCode kind)
{
    const MimeEntry* row = FindByMimeSubType(kind);
    // No row has the major type 0, so it can stand for an unknown kind.
    return row != nullptr ? row->majorType : 0;
}

OSType GetMIMEFileType(MimeSubtypeCode kind)
{
    const MimeEntry* row = FindByMimeSubType(kind);
    return row != nullptr ? row->fileType : kUnknownCode;
}

// The creator column holds either a code to answer or a reference to a preference. 0 asks for the
// preference of the row's major type, 'SIT!' for the archive one and 'MOSS' for the web one; other
// codes are answered as they are. So .pdf (kind 46) answers 'CARO' at once, while .zip (51) asks
// for kPrefArchiveCreator.
OSType GetFileCreator(MimeSubtypeCode kind, PreferenceSource* preferences)
{
    const MimeEntry* row = kind != kKindNone ? FindByMimeSubType(kind) : nullptr;
    if (row == nullptr) {
        return kUnknownCode;
    }
    std::int32_t preference = 0;
    if (row->creator == 0) {
        switch (row->majorType) {
        case kMimeMajorText: preference = kPrefTextCreator; break;
        case kMimeMajorImage: preference = kPrefImageCreator; break;
        case kMimeMajorAudio: preference = kPrefAudioCreator; break;
        case kMimeMajorVideo: preference = kPrefVideoCreator; break;
        // A 0 creator under another major type has no preference to ask for.
        default: return kUnknownCode;
        }
    } else if (row->creator == 'SIT!') {
        preference = kPrefArchiveCreator;
    } else if (row->creator == 'MOSS') {
        preference = kPrefWebCreator;
    } else {
        return row->creator;
    }
    std::uint32_t creator = 0;
    if (!GetOldPreference(preferences, preference, 'magn', &creator)) {
        // A preference that cannot be read gives the same answer as an unknown kind.
        return kUnknownCode;
    }
    return creator;
}

bool IsKnownImageType(MimeSubtypeCode kind)
{
    return kind != kKindNone && GetMIMEContentType(kind) == kMimeMajorImage;
}

bool IsKnownAudioType(MimeSubtypeCode kind)
{
    // The major type column decides, not the MIME text: kind 33 has rows with
    // audio/x-pn-realaudio, yet it carries major type 4, like .avi.
    return kind != kKindNone && GetMIMEContentType(kind) == kMimeMajorAudio;
}

bool IsKnownVideoType(MimeSubtypeCode kind)
{
    return kind != kKindNone && GetMIMEContentType(kind) == kMimeMajorVideo;
}

bool IsHTMLImageType(MimeSubtypeCode kind)
{
    // In kMimeTypes 16 is .gif, 17 .jpg and 21 .png. Whoever renumbers kinds there has to follow
    // here and in the two ranges below.
    return kind == 16 || kind == 17 || kind == 21;
}

bool IsKnowniTunesAudioType(MimeSubtypeCode kind)
{
    // 35 is AIFF, 36 MPEG audio and 37 WAVE. Other audio kinds, such as 34 (.au) and 82 (.flac),
    // stay outside the range.
    return kind >= 35 && kind <= 37;
}

bool IsKnowniTunesVideoType(MimeSubtypeCode kind)
{
    // 30 is MPEG video, 31 QuickTime and 32 AVI. The whole kind counts, so .vob and .ifo, which
    // share 30, are included.
    return kind >= 30 && kind <= 32;
}

// Goes left until a suffix has a row, whatever the unknown ones after it look like; FindByFileName
// goes back one suffix at most, and only from a number. "movie.avi.001" has 13 bytes: .001 has no
// row, end becomes 9, and .avi answers kind 32.
MimeSubtypeCode GetFileTypeFromName(const char* name)
{
    if (name == nullptr) {
        return kKindNone;
    }
    // Suffixes right to left, each from its dot to the next dot or the end.
    std::size_t end = strnlen(name, kNameScanChars);
    for (long dot = LastDot(name, end); dot >= 0; dot = LastDot(name, end)) {
        if (const MimeEntry* row = FindBySuffixSpan(name + dot, end - std::size_t(dot), true)) {
            return row->subtype;
        }
        // The next suffix ends at the dot just tried. end shrinks on every pass, so the loop runs
        // out of dots at last.
        end = std::size_t(dot);
    }
    return kKindNone;
}

// Finds the kind as GetFileTypeFromName does and also reads a piece number, from one of three
// places: before a final .ts, in an unknown last suffix, or at the start of an unknown earlier
// suffix when a blank follows the digits. Kind and split mark are independent: "file.001" answers
// kKindNone with split 1 and number 1. Volumes such as .r17 find a row through their archive's
// suffix and return with split 0.
MimeSubtypeCode GetMimeTypeFromFileName(const char* name, std::uint8_t* isSplitPart,
                                        std::uint16_t* partNumber)
{
    std::uint8_t split = 0;
    std::uint16_t number = 0;
    MimeSubtypeCode kind = kKindNone;
    // Every exit goes through here, so both outputs are written even for a null name, as 0 and 0.
    // Either pointer may be null.
    auto answer = [&](MimeSubtypeCode k) {
        if (isSplitPart != nullptr) {
            *isSplitPart = split;
        }
        if (partNumber != nullptr) {
            *partNumber = number;
        }
        return k;
    };
    if (name == nullptr) {
        return answer(kKindNone);
    }
    const std::size_t n = strnlen(name, kNameScanChars);
    const long last = LastDot(name, n);
    if (last < 0) {
        return answer(kKindNone);
    }
    const std::size_t l = std::size_t(last);
    const std::size_t lastLength = n - l;

    if (const MimeEntry* row = FindBySuffixSpan(name + l, lastLength, true)) {
        if (row->subtype == kKindTransportStream) {
            // clip.001.ts: a transport stream cut into numbered pieces.
            long before = LastDot(name, l);
            if (before >= 0) {
                std::size_t b = std::size_t(before) + 1;
                // In "clip.001.ts" l is 8, b is 5 and the run is 3, which ends at l: split 1,
                // number 1. The digits must fill the part between the dots, so "clip.001a.ts" is
                // no piece, and a run of five or more fails the test for 3 or 4.
                std::size_t digits = LeadingDigits(name + b, l - b, 5);
                if ((digits == 3 || digits == 4) && b + digits == l) {
                    split = 1;
                    number = std::uint16_t(DigitsValue(name + b, digits));
                }
            }
        }
        return answer(row->subtype);
    }

    // The last suffix is unknown: three digits (or four) make it a piece
    // number, and an earlier suffix names the kind (movie.avi.001).
    const char* s = name + l + 1;
    // The characters after the dot; 0 when the name ends with it.
    std::size_t rest = lastLength - 1;
    std::size_t digits = LeadingDigits(s, rest, 4);
    if (digits >= 3) {
        // After three digits the name must end or go on with a blank or a quotation mark; after
        // four it must end or go on with a blank. ".001" gives 1 and ".0012" gives 12, but
        // ".2024a" and ".12345" give no piece. rest is tested before s[3] and s[4] are read, which
        // keeps both reads inside the scanned part.
        char after3 = rest > 3 ? s[3] : '\0';
        bool three = after3 == '\0' || after3 == ' ' || after3 == '"';
        bool four = digits == 4 && (rest == 4 || s[4] == ' ');
        if (three || four) {
            split = 1;
            // The two cases exclude each other: the fourth character is a digit only in the
            // second.
            number = std::uint16_t(DigitsValue(s, three ? 3 : 4));
        }
    }

    // From the unknown suffix leftwards. A piece number found above is kept, whether or not a kind
    // turns up.
    std::size_t end = l;
    for (long dot = LastDot(name, end); dot >= 0; dot = LastDot(name, end)) {
        const std::size_t d = std::size_t(dot);
        const std::size_t length = end - d;
        if (const MimeEntry* row = FindBySuffixSpan(name + d, length, true)) {
            kind = row->subtype;
            return answer(kind);
        }
        // "clip.avi.012 (x).xyz": .xyz has no row, then .012 has three digits and a blank, which
        // gives number 12, and .avi gives the kind. run + 1 < length keeps the look at the next
        // character inside the part, so digits alone do not count here, as in "a.001.xyz".
        std::size_t run = LeadingDigits(name + d + 1, length - 1, 5);
        if ((run == 3 || run == 4) && run + 1 < length && name[d + 1 + run] == ' ') {
            split = 1;
            unsigned v = DigitsValue(name + d + 1, run);
            // A run of zeros marks a piece but leaves number as it was. When several parts
            // qualify, the leftmost one passed before the kind is found stays.
            if (v >= 1 && v <= 24999) {
                number = std::uint16_t(v);
            }
        }
        end = d;
    }
    return answer(kKindNone);
}

bool IsLikelyPartOfCollection(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    std::uint8_t split = 0;
    std::uint16_t number = 0;
    MimeSubtypeCode kind = GetMimeTypeFromFileName(name, &split, &number);
    // A piece number is enough by itself, even with an unknown kind, as in "file.001".
    if (split != 0) {
        return true;
    }
    // Without a number the kind alone decides, so a single .jpg or .nfo file is answered with true
    // as well.
    switch (kind) {
    case kKindJPEG:
    case kKindAVI:
    case kKindZIP:
    case kKindRAR:
    case kKindPAR2:
    case kKindSFV:
    case kKindNFO:
    case kKindLog:
    case kKindMD5:
    case kKindWMV:
    case kKindM3U:
    case kKindNZB:
    case kKindNZBApplication:
        return true;
    default:
        return false;
    }
}

bool AppearsToBeAnNZBFile(std::string_view name)
{
    // Lengths count characters, not bytes: a UTF-8 continuation byte
    // (10xxxxxx) belongs to the character before it.
    auto characters = [](std::string_view text) {
        std::size_t count = 0;
        for (unsigned char c : text) {
            // "é" is the two bytes C3 A9, of which only C3 is counted.
            if ((c & 0xC0) != 0x80) {
                ++count;
            }
        }
        return count;
    };
    // The shortest name that can pass is one character and ".nzb".
    if (characters(name) < 5) {
        return false;
    }
    // The extension follows the last dot; a dot that starts the name does
    // not begin one.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    if (characters(name.substr(dot + 1)) < 2) {
        return false;
    }
    // A view need not end with a NUL, so the length of the suffix goes along.
    const MimeEntry* row = FindBySuffixSpan(name.data() + dot, name.size() - dot, true);
    // Row 19 stands before row 117, so the suffix .nzb answers kind 89 and not 98.
    return row != nullptr && row->subtype == kKindNZB;
}

bool AppearsToBeAnNZBFile(const HFSUniStr255& name)
{
    // The structure has room for 255 units, so a larger length field must not lead the loops past
    // its end. Lengths here count UTF-16 units.
    const std::size_t length = std::min<std::size_t>(name.length, 255);
    if (length < 5) {
        return false;
    }
    // The value length stands for no dot found.
    std::size_t dot = length;
    // Stops at index 1, so a dot that starts the name is not taken for the beginning of an
    // extension.
    for (std::size_t i = length; i > 1; --i) {
        if (name.unicode[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    // For "a.nzb" length is 5 and dot is 1, which leaves 5 - 1 - 1 = 3 units of extension.
    if (dot == length || length - dot - 1 < 2) {
        return false;
    }
    // Suffixes are ASCII; a unit outside ASCII becomes a byte no suffix has.
    char key[kSuffixKeyChars + 1] = {};
    std::size_t n = std::min(length - dot, kSuffixKeyChars);
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = name.unicode[dot + i];
        // Plain truncation would turn U+016E into 0x6E, an 'n', and a name without the suffix
        // could pass.
        key[i] = u < 0x80 ? char(u) : char(0xFF);
    }
    const MimeEntry* row = FindBySuffixSpan(key, n, true);
    return row != nullptr && row->subtype == kKindNZB;
}

}  // namespace varn
