/*
 * Turns the two forms of lsar output into the same Listing. ParseListing reads named keys out of a
 * JSON document, while ParseLongListing walks text lines and keeps track of the entry it is
 * inside. Numbers from either form are brought into the range 0 to the largest 64-bit value, by
 * ClampedNumber for JSON and NumberAfter for text. A caller has to look at parsed and error before
 * it relies on the entries.
 */
#include "postprocess/unrar/LsarListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cctype>
#include <cstddef>
#include <limits>

namespace varn::unrar {

namespace {

// Takes its text by value because it lowers the letters in place, so "Password" matches too. The
// cast to unsigned char is needed because tolower is undefined for negative char values.
bool MentionsPassword(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find("password") != std::string::npos;
}

// The ceiling for numbers that do not fit, 9223372036854775807.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// A JSON number as a size or offset: NaN and anything below 0 give 0,
// anything from 2^63 up gives the largest value (a plain conversion of a
// double outside the range is undefined).
std::int64_t ClampedNumber(double value)
{
    // Written as a negation because each comparison with NaN is false: value <= 0 would let NaN
    // through to the conversion.
    if (!(value > 0))
        return 0;
    // The literal is 2^63, which a double holds exactly. kLargest, one less, has no exact double.
    if (value >= 9223372036854775808.0)
        return kLargest;
    return static_cast<std::int64_t>(value);
}

// Walks nested arrays and objects and appends to offsets, so one call on an entry gathers its
// pieces at whatever depth they sit.
void CollectOffsets(const QJsonValue& value, std::vector<std::int64_t>& offsets)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            CollectOffsets(item, offsets);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // "Parts" (RAR 4) or "RAR5InputParts".
            if (it.key().endsWith(QLatin1String("Parts")) && it.value().isArray()) {
                // A part without an "Offset" is left out instead of counting as 0, which would
                // place the entry's start in the first volume.
                for (const QJsonValue& part : it.value().toArray())
                    if (part.isObject() && part.toObject().contains(QLatin1String("Offset")))
                        offsets.push_back(ClampedNumber(part.toObject().value(QLatin1String("Offset")).toDouble()));
            } else {
                CollectOffsets(it.value(), offsets);
            }
        }
    }
}

// The first number at or after from (0 for none); one too large for 64
// bits gives the largest value.
std::int64_t NumberAfter(const std::string& text, std::size_t from)
{
    while (from < text.size() && !std::isdigit(static_cast<unsigned char>(text[from])))
        ++from;
    std::int64_t value = 0;
    for (; from < text.size() && std::isdigit(static_cast<unsigned char>(text[from])); ++from) {
        const int digit = text[from] - '0';
        // The limit is tested before multiplying, so the sum cannot overflow. For digit 7 the
        // limit is 922337203685477580; a larger value becomes kLargest and stays there for the
        // remaining digits.
        value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
    }
    return value;
}

}  // namespace

// Missing keys and values of another type fall back to 0, false or an empty string, so an
// incomplete entry is still listed and the caller can refuse it.
Listing ParseListing(const std::string& json)
{
    Listing listing;
    QJsonParseError problem{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &problem);
    // Returns the untouched Listing, whose parsed is still false.
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return listing;
    const QJsonObject root = document.object();
    listing.parsed = true;
    listing.error = root.value(QLatin1String("lsarError")).toInt(0);
    const QJsonObject properties = root.value(QLatin1String("lsarProperties")).toObject();
    listing.encrypted = properties.value(QLatin1String("XADIsEncrypted")).toInt(0) != 0;
    for (const QJsonValue& value : root.value(QLatin1String("lsarContents")).toArray()) {
        const QJsonObject item = value.toObject();
        Entry entry;
        entry.name = item.value(QLatin1String("XADFileName")).toString().toStdString();
        entry.size = ClampedNumber(item.value(QLatin1String("XADFileSize")).toDouble(0));
        entry.directory = item.value(QLatin1String("XADIsDirectory")).toInt(0) != 0;
        entry.link = item.value(QLatin1String("XADIsLink")).toInt(0) != 0;
        entry.linkTarget = item.value(QLatin1String("XADLinkDestination")).toString().toStdString();
        entry.encrypted = item.value(QLatin1String("XADIsEncrypted")).toInt(0) != 0;
        // One encrypted entry marks the whole listing, even where the archive's own properties do
        // not say so.
        if (entry.encrypted)
            listing.encrypted = true;
        CollectOffsets(item, entry.offsets);
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

Listing ParseLongListing(const std::vector<std::string>& lines)
{
    Listing listing;
    // Points into listing.entries and would dangle once the vector grows, so finish() clears it
    // before the next entry is added.
    Entry* entry = nullptr;
    int names = 0;
    // Closes the current entry and blanks its name unless exactly one "Name" line was seen. It
    // runs at each unindented line and once more after the loop, for the last entry.
    auto finish = [&] {
        if (entry && names != 1)
            entry->name.clear();
        entry = nullptr;
        names = 0;
    };
    auto indented = [](const std::string& line) { return line.compare(0, 2, "  ") == 0; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.compare(0, 24, "Archive parsing failed! ") == 0) {
            finish();
            // Code 1 stands for failures other than a password. Reading goes on, so entries listed
            // before the failure are kept.
            listing.error = MentionsPassword(line) ? kListPasswordError : 1;
            continue;
        }
        if (!indented(line)) {
            finish();
            // Looks one line ahead: an unindented line followed by another unindented one is plain
            // text and opens no entry.
            if (i + 1 < lines.size() && indented(lines[i + 1])) {
                listing.entries.emplace_back();
                entry = &listing.entries.back();
            }
            continue;
        }
        if (!entry)
            continue;
        const std::size_t start = line.find_first_not_of(' ');
        const std::size_t colon = line.find(':', start);
        // Keys stand at exactly two blanks. Deeper lines are not read as keys but are still
        // searched for offsets below.
        if (start == 2 && colon != std::string::npos) {
            const std::string key = line.substr(start, colon - start);
            std::size_t at = line.find_first_not_of(' ', colon + 1);
            const std::string value = at == std::string::npos ? std::string() : line.substr(at);
            if (key == "Name") {
                entry->name = value;
                ++names;
            } else if (key == "Size") {
                const std::size_t open = value.find('(');
                // Prefers the number in parentheses: "1.2 KB (1234 bytes)" gives 1234, where
                // reading from the start would give 1.
                entry->size = NumberAfter(value, open == std::string::npos ? 0 : open);
            } else if (key == "Is a directory") {
                // Once "Yes" was seen, a later "No" in the same entry cannot take it back.
                entry->directory = entry->directory || value == "Yes";
            } else if (key == "Is a link") {
                entry->link = entry->link || value == "Yes";
            } else if (key == "Link destination") {
                entry->linkTarget = value;
            } else if (key == "Is encrypted" && value == "Yes") {
                entry->encrypted = listing.encrypted = true;
            }
        }
        // Where the entry's pieces start: "Offset:" keys of its parts.
        for (std::size_t at = line.find("Offset:"); at != std::string::npos; at = line.find("Offset:", at + 7))
            if (at > 0 && line[at - 1] == ' ')
                entry->offsets.push_back(NumberAfter(line, at + 7));
    }
    finish();
    // Set even when no entry was found, so an empty output counts as read and shows up as a
    // listing without entries.
    listing.parsed = true;
    return listing;
}

}  // namespace varn::unrar
