// Subjects for comparing two subject analyses: the shapes binary posters
// use (quoted names, yEnc markers, counters in parentheses and brackets,
// "File k of n", RAR volumes, PAR2 blocks, split pieces, music tracks,
// dates and years), each with its line count, content state and set kind;
// and random texts dense in the characters and words the analysis looks
// at (quotes, brackets, digits, separators, suffixes, non-ASCII bytes,
// control bytes), including empty, very long and unbalanced ones.  The
// same seed gives the same subjects.
#pragma once

#include "headers/HeaderTypes.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace varn::test {

// Next() draws these fields independently of the text, so a subject saying (1/1) can carry 5000
// lines, or none, and any content state. A comparison must accept combinations that no real post
// would have.
struct CorpusSubject {
    std::string subject;
    std::int32_t lines = 0;
    HeaderContentState content = kContentPartsMissing;
    bool nzb = false;
};

// Three makers produce the texts and Next() mixes them. All draw from one generator, so each
// subject depends on every draw made before it: adding, removing or reordering a draw changes all
// later subjects of the same seed.
class SubjectCorpus {
public:
    explicit SubjectCorpus(std::uint32_t seed) : fRandom(seed) {}

    // A subject of a real binary or discussion post.
    std::string RealShaped()
    {
        // The last three entries hold bytes above 0x7F on purpose: two are valid UTF-8, while the
        // lone 0xFC in the one before the last is not.
        static const char* const kWords[] = {"Holiday", "Beach", "Concert", "Archive", "Family", "Season",
                                             "Trip",    "Garden", "Project", "Backup",  "The",    "of",
                                             "Live",    "Best",  "Scans",   "COVER",   "Vol",    "CD",
                                             "Disc",    "Part",  "Day",     "Caf\xC3\xA9", "M\xFCller",
                                             "\xE6\x97\xA5\xE6\x9C\xAC"};
        static const char* const kSuffixes[] = {"rar", "par2", "nfo", "jpg",  "mp3", "mkv", "avi", "zip",
                                                "sfv", "nzb",  "flac", "r07", "001", "ts",  "7z",  "xyz",
                                                "txt", "m3u",  "cue",  "log", "sit", "part", "PAR2", "JPG"};
        char b[1024];
        // The words are drawn with replacement, so two or all three can be the same. Each has its
        // own statement, which fixes the order of the draws.
        const std::string w1 = Word(kWords);
        const std::string w2 = Word(kWords);
        const std::string w3 = Word(kWords);
        const char* suffix = kSuffixes[Pick(std::size(kSuffixes))];
        const int files = 1 + Pick(60);
        // About one time in five the file number lies beyond the total: with 12 files it becomes
        // 13, 14 or 15. Otherwise it stays within 1 to 12. The part number below never exceeds its
        // total.
        const int file = Pick(5) == 0 ? files + 1 + Pick(3) : 1 + Pick(files);
        const int parts = 1 + Pick(400);
        const int part = 1 + Pick(parts);
        // Years run from 1790 to 2129, so implausible years turn up next to ordinary ones.
        const int year = 1790 + Pick(340);
        // Cases 0 to 28 and the default make thirty shapes with practically equal chances. A new
        // shape needs a new case and a larger bound here, or it is never drawn.
        switch (Pick(30)) {
        case 0:
            std::snprintf(b, sizeof b, "[%02d/%02d] - \"%s.%s.%d.part%02d.%s\" yEnc (%d/%d)", file, files,
                          w1.c_str(), w2.c_str(), year, file, suffix, part, parts);
            break;
        case 1:
            // The second word stands both in the description and at the start of the file name, so
            // the same text occurs on either side of the dash.
            std::snprintf(b, sizeof b, "%s %s (%d/%d) - %s_%04d.%s yEnc (%d/%d)", w1.c_str(), w2.c_str(), file,
                          files, w2.c_str(), Pick(9999), suffix, part, parts);
            break;
        case 2:
            std::snprintf(b, sizeof b, "%s - %s - %02d - %s %s.%s (%d/%d)", w1.c_str(), w2.c_str(), file,
                          w2.c_str(), w1.c_str(), suffix, part, parts);
            break;
        case 3:
            // Several number pairs compete here: season and episode, the file counter, the volume
            // range and the part counter. File 3 gives vol03+04, and a six-digit number after the
            // last counter keeps that counter from ending the text.
            std::snprintf(b, sizeof b,
                          "[PRiVATE]-[%s.%s.S%02dE%02d.1080p]-[%d/%d] - \"%s.%s.vol%02d+%02d.%s\" yEnc (%d/%d) %d",
                          w1.c_str(), w2.c_str(), 1 + Pick(9), 1 + Pick(20), file, files, w1.c_str(), w2.c_str(),
                          file, file + 1, suffix, part, parts, 100000 + Pick(900000));
            break;
        case 4:
            // Days stop at 28, so the date is valid in every month. The shape has no part counter,
            // only the "File k of n" one.
            std::snprintf(b, sizeof b, "%s %d-%02d-%02d File %d of %d %s.%s", w1.c_str(), year, 1 + Pick(12),
                          1 + Pick(28), file, files, w2.c_str(), suffix);
            break;
        case 5:
            std::snprintf(b, sizeof b, "%s%s [%02d/%02d] - \"%s.%s\" yEnc (%d/%d)", Pick(2) ? "Re: " : "",
                          w1.c_str(), file, files, w2.c_str(), suffix, part, parts);
            break;
        case 6:
            // The size is written with a thousands comma: draws of 12 and 7 give "12,007 KB",
            // digits that belong to no counter.
            std::snprintf(b, sizeof b, "(%s) [%d/%d] - \"%s.%s\" - %d,%03d KB yEnc (%d/%d)", w1.c_str(), file, files,
                          w2.c_str(), suffix, Pick(900), Pick(1000), part, parts);
            break;
        case 7:
            std::snprintf(b, sizeof b, "%s - File %d of %d - %s.%s yEnc (%d/%d)", w1.c_str(), file, files,
                          w2.c_str(), suffix, part, parts);
            break;
        case 8:
            std::snprintf(b, sizeof b, "- %s.%s (%d/%d)", w1.c_str(), suffix, part, parts);
            break;
        case 9:
            std::snprintf(b, sizeof b, "- %s %d.%s (%d/%d) \"%s\"", w1.c_str(), 1 + Pick(9), suffix, part, parts,
                          w2.c_str());
            break;
        case 10:
            std::snprintf(b, sizeof b, "%s - %s (%d) - %02d - %s.%s yEnc (%d/%d)", w1.c_str(), w2.c_str(), year,
                          file, w3.c_str(), suffix, part, parts);
            break;
        case 11:
            std::snprintf(b, sizeof b, "%s_-_%s_-_%02d_-_%s.%s (%d/%d)", w1.c_str(), w2.c_str(), file, w3.c_str(),
                          suffix, part, parts);
            break;
        case 12:
            std::snprintf(b, sizeof b, "%s CD%d %d of %d \"%s.%s\" yEnc (%d/%d)", w1.c_str(), 1 + Pick(3), file,
                          files, w2.c_str(), suffix, part, parts);
            break;
        case 13:
            // The disc count looks just like a file counter, as in "CD 2/3", and precedes the real
            // one in brackets. The yEnc marker has no part counter after it.
            std::snprintf(b, sizeof b, "%s CD %d/%d - \"%s.%s\" [%d/%d] yEnc", w1.c_str(), 1 + Pick(3), 3,
                          w2.c_str(), suffix, file, files);
            break;
        case 14:
            std::snprintf(b, sizeof b, "\"%s.%s\" yEnc (1/1)", w1.c_str(), suffix);
            break;
        case 15:
            std::snprintf(b, sizeof b, "%s.%s yEnc4 (1/1) %s", w1.c_str(), suffix, w2.c_str());
            break;
        case 16:
            std::snprintf(b, sizeof b, "(1/1) %s \"%s.%s\" (1/1)", w1.c_str(), w2.c_str(), suffix);
            break;
        case 17:
            std::snprintf(b, sizeof b, "%s (flac) - \"%s - %s.%s\" yEnc (%d/%d)", w1.c_str(), w2.c_str(), w3.c_str(),
                          suffix, part, parts);
            break;
        case 18:
            std::snprintf(b, sizeof b, "%s - %s \"COVER.%s\" [%d/%d]", w1.c_str(), w2.c_str(), suffix, file, files);
            break;
        case 19:
            // Of the two quoted strings the first has no suffix and the second is nothing but a
            // suffix, so neither is a complete file name.
            std::snprintf(b, sizeof b, "\"%s\" \".%s\" %s (%d/%d)", w1.c_str(), suffix, w2.c_str(), part, parts);
            break;
        case 20:
            std::snprintf(b, sizeof b, "%s.%s.%03d (%d/%d) \"%s.%s.%03d\" yEnc", w1.c_str(), suffix, file, part,
                          parts, w2.c_str(), suffix, file);
            break;
        case 21:
            std::snprintf(b, sizeof b, "%s %s - %02d - %s %s.mp3 (%d/%d)", w1.c_str(), w2.c_str(), file,
                          w3.c_str(), w1.c_str(), part, parts);
            break;
        case 22:
            std::snprintf(b, sizeof b, "%s Day %d (%d/%d) \"%s %d.%s\"", w1.c_str(), 1 + Pick(30), file, files,
                          w2.c_str(), Pick(100), suffix);
            break;
        case 23:
            // The quote is opened and never closed, and the parentheses at the end hold a lone
            // year instead of a counter.
            std::snprintf(b, sizeof b, "%s \"%s.%s [%d/%d] yEnc %s (%d)", w1.c_str(), w2.c_str(), suffix, file,
                          files, w3.c_str(), year);
            break;
        case 24:
            // The square bracket is never closed, and one opening parenthesis meets two closing
            // ones.
            std::snprintf(b, sizeof b, "%s [%s (%d/%d \"%s.%s\")) yEnc", w1.c_str(), w2.c_str(), file, files,
                          w3.c_str(), suffix);
            break;
        case 25:
            // The fixed "3 of 12" comes before the drawn counter, so the text holds two candidates
            // of the same form.
            std::snprintf(b, sizeof b, "%s 3 of 12 %s Scans.rar %d of %d", w1.c_str(), w2.c_str(), file, files);
            break;
        case 26:
            std::snprintf(b, sizeof b, "%s %02d.%02d.%d %s.%s (%02d/%02d)   \t", w1.c_str(), 1 + Pick(28),
                          1 + Pick(12), year, w2.c_str(), suffix, file, files);
            break;
        // The braces are required: without them, later case labels would jump past the
        // initialization of text. This discussion subject returns directly and never writes b.
        case 27: {
            std::string text = Pick(2) ? "Re: " : "";
            text += w1 + " " + w2 + " (" + std::to_string(Pick(300)) + ")";
            return text;
        }
        case 28:
            std::snprintf(b, sizeof b, "%s - %s - \"%s%d.%s\" yEnc", w1.c_str(), w2.c_str(), w3.c_str(), Pick(1000),
                          suffix);
            break;
        default:
            std::snprintf(b, sizeof b, "%s %d - %s - %d - %s.%s", w1.c_str(), file, w2.c_str(), year, w3.c_str(),
                          suffix);
            break;
        }
        return b;
    }

    // A random text made of pieces the analysis reacts to.
    std::string Random()
    {
        // Repeated entries raise the odds of a piece: the quote, the blank and the dot are each
        // listed twice. Both the UTF-8 form and the lone byte 0xE9 occur, so valid and broken
        // sequences mix.
        static const char* const kPieces[] = {
            "\"",   "\"",     "(",      ")",     "[",      "]",       "/",        " of ", " OF ", "yEnc",
            " ",    " ",      " - ",    "-",     "_-_",    ".",       ".",        "part", "01",   "7",
            "2024", "1999",   ".rar",   ".par2", ".vol03+04", ".r17", ".001",     ".nfo", ".jpg", ".mp3",
            "File ", "file ", "CD",     "CD 2",  "Re: ",   "re:",     "(1/1)",    "yEnc (1/1)", "yEnc4 (1/1)",
            "\xC3\xA9", "\xE9", "\xE6\x97\xA5", "\t", "\x01", "\x1F", "\r", "\n", "a", "Name", "_",
            ":",    "+",      ",",      "0",     "12",     "345",     "6789",     "12345", "(flac)", "COVER",
            "Scans.rar", " File 3 of 12 ", "1/5", "[1/5]", "(3 of 12)", "Day 3", ".ts", "2001-02-03", "{",  "}"};
        std::string text;
        // About one text in twelve may have up to 399 pieces, the others at most 39. Either draw
        // can be 0, which gives an empty text.
        const int count = Pick(12) == 0 ? Pick(400) : Pick(40);
        for (int i = 0; i < count; ++i)
            text += kPieces[Pick(std::size(kPieces))];
        return text;
    }

    // A subject of one of the extreme kinds: empty, only blanks, very long
    // (past each limit of the analysis), or with a cut inside a
    // multi-byte character.
    std::string Extreme()
    {
        switch (Pick(8)) {
        case 0:
            return "";
        case 1:
            return std::string(1 + Pick(5), ' ');
        case 2:
            return std::string(200 + Pick(3000), 'a') + ".part01.rar (1/2)";
        case 3:
            // The two-byte character starts at offset 241 to 280, counting the quote. With 253 b's
            // it takes offsets 254 and 255, so a cut after 255 bytes splits it.
            return "\"" + std::string(240 + Pick(40), 'b') + "\xC3\xA9" + std::string(Pick(1200), 'c') +
                   ".vol01+02.par2\" yEnc (3/9)";
        case 4:
            // The prefix is 14 bytes long, so the three-byte character starts at offset 1014 to
            // 1113. With 1009 d's it starts at 1023, and a cut after 1024 bytes keeps only its
            // first byte.
            return "Set [01/05] - " + std::string(1000 + Pick(100), 'd') + "\xE6\x97\xA5" + ".mkv (1/400)";
        case 5: {
            std::string text = RealShaped();
            // Each pass adds at least the blank, so the loop ends, with whole subjects joined
            // until the text has 2100 bytes or more.
            while (text.size() < 2100)
                text += " " + RealShaped();
            return text;
        }
        case 6:
            // Two two-byte characters follow 2040 to 2051 x's. A cut after 2048 bytes splits the
            // first one at 2047 x's and the second one at 2045.
            return std::string(2040 + Pick(12), 'x') + "\xC3\xA9\xC3\xA9 (1/1)";
        default:
            // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here no continuation byte
            // follows, so the whole run is malformed. A draw of 0 leaves a text that starts with a
            // blank.
            return std::string(Pick(600), '\xE9') + " name.rar";
        }
    }

    // A subject with its header's line count, content state and set kind.
    CorpusSubject Next()
    {
        // Neighbours such as 9 and 10, 49 and 50 or 999 and 1000 are both listed, so a comparison
        // that is off by one at these values can show up.
        static const std::int32_t kLines[] = {0, 5, 9, 10, 30, 49, 50, 60, 99, 100, 150, 999, 1000, 2000, 5000};
        CorpusSubject s;
        const int kind = Pick(20);
        // Of twenty kinds, 0 to 11 give real shapes, 12 to 17 random texts and 18 and 19 extreme
        // ones: 60, 30 and 10 percent. Only the chosen maker runs and uses up draws.
        s.subject = kind < 12 ? RealShaped() : kind < 18 ? Random() : Extreme();
        s.lines = kLines[Pick(std::size(kLines))];
        // Ten of the eighteen entries are 0, so that state comes up in over half of the subjects
        // and each of the others in about one of eighteen.
        static const HeaderContentState kContents[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        s.content = kContents[Pick(std::size(kContents))];
        s.nzb = Pick(10) == 0;
        return s;
    }

    // Continues from the generator's current state, so a second call gives further subjects, not
    // the same ones again. To repeat a corpus, construct a new object with the same seed.
    std::vector<CorpusSubject> Make(std::size_t count)
    {
        std::vector<CorpusSubject> subjects;
        subjects.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            subjects.push_back(Next());
        return subjects;
    }

private:
    // Gives 0 to n - 1. n must not be 0, since the remainder would then be undefined, and it must
    // fit in 32 bits.
    int Pick(std::size_t n) { return int(fRandom() % std::uint32_t(n)); }
    template <std::size_t N>
    std::string Word(const char* const (&words)[N])
    {
        return words[Pick(N)];
    }

    std::mt19937 fRandom;
};

}  // namespace varn::test
