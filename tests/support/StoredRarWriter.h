// Test-only writer of stored (uncompressed) RAR archives in the RAR 4
// (2.9-4.x) and RAR 5 formats: single archives and volume sets (new
// ".partN.rar" or old ".rar/.r00" naming) with files that span volumes,
// directory entries and Unix symbolic links.  Header checksums and file
// CRC32s are real, so archive readers accept the result; tests damage the
// written files themselves to make truncated or corrupted cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

struct RarEntry {
    std::string name;        // with "/" between folders
    std::string data;        // file contents, or the target of a link
    bool directory = false;
    bool link = false;
};

enum class RarFormat { kRar4, kRar5 };

class StoredRarWriter {
public:
    StoredRarWriter(RarFormat format, bool newNaming = true) : fFormat(format), fNewNaming(newNaming) {}

    // Writes the entries into folder as baseName.rar (one volume) or a
    // volume set; each volume carries at most volumeDataSize bytes of file
    // data (0: everything in one volume).  Answers the volume paths in
    // order.
    std::vector<std::filesystem::path> Write(const std::filesystem::path& folder, const std::string& baseName,
                                             const std::vector<RarEntry>& entries, std::size_t volumeDataSize = 0)
    {
        // Lay out the pieces: (entry, offset, length) per volume.
        struct Piece {
            std::size_t entry, offset, length;
            bool continued, continues;
        };
        std::vector<std::vector<Piece>> volumes(1);
        std::size_t room = volumeDataSize ? volumeDataSize : SIZE_MAX;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& data = entries[i].data;
            std::size_t offset = 0;
            bool first = true;
            do {
                if (room == 0 && !(data.empty() && first)) {
                    volumes.emplace_back();
                    room = volumeDataSize;
                }
                const std::size_t take = std::min(room, data.size() - offset);
                volumes.back().push_back({i, offset, take, !first, offset + take < data.size()});
                offset += take;
                room -= take;
                first = false;
            } while (offset < data.size());
        }
        const bool multi = volumes.size() > 1;
        std::vector<std::filesystem::path> paths;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            const std::filesystem::path path = folder / VolumeName(baseName, v, volumes.size());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            auto put = [&out](std::string_view bytes) { out.write(bytes.data(), std::streamsize(bytes.size())); };
            put(Signature());
            put(MainHeader(multi, v));
            for (const Piece& piece : volumes[v]) {
                const RarEntry& entry = entries[piece.entry];
                // A RAR 5 link keeps its target in the header, not as data.
                const bool headerOnly = entry.link && fFormat == RarFormat::kRar5;
                const std::string_view chunk =
                    headerOnly ? std::string_view() : std::string_view(entry.data).substr(piece.offset, piece.length);
                // A piece that is not the last carries the CRC of its own
                // bytes; the last one that of the whole file.
                const std::uint32_t crc = piece.continues || headerOnly ? Crc(chunk) : Crc(entry.data);
                put(FileHeader(entry, chunk.size(), crc, piece.continued, piece.continues));
                put(chunk);
            }
            put(EndHeader(v + 1 < volumes.size(), v));
            if (!out.flush())
                throw std::runtime_error("cannot write " + path.string());
            paths.push_back(path);
        }
        return paths;
    }

    // The volume names the writer uses.
    std::string VolumeName(const std::string& base, std::size_t index, std::size_t count) const
    {
        if (count <= 1)
            return base + ".rar";
        if (fNewNaming) {
            const std::size_t width = std::to_string(count).size();
            std::string number = std::to_string(index + 1);
            number.insert(0, width - number.size(), '0');
            return base + ".part" + number + ".rar";
        }
        if (index == 0)
            return base + ".rar";
        std::string number = std::to_string(index - 1);
        if (number.size() < 2)
            number.insert(0, 1, '0');
        return base + ".r" + number;
    }

    // The CRC32 of zlib and RAR (reflected, polynomial 0xEDB88320).
    static std::uint32_t Crc(std::string_view bytes)
    {
        static const auto table = [] {
            std::vector<std::uint32_t> t(256);
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : bytes)
            crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        return crc ^ 0xFFFFFFFFu;
    }

private:
    static void Put16(std::string& out, std::uint32_t v)
    {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    }
    static void Put32(std::string& out, std::uint32_t v)
    {
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
    }
    static void PutVint(std::string& out, std::uint64_t v)
    {
        do {
            std::uint8_t byte = v & 0x7F;
            v >>= 7;
            if (v)
                byte |= 0x80;
            out += char(byte);
        } while (v);
    }

    std::string Signature() const
    {
        return fFormat == RarFormat::kRar4 ? std::string("Rar!\x1A\x07\x00", 7) : std::string("Rar!\x1A\x07\x01\x00", 8);
    }

    // RAR 4: CRC16 (low half of the CRC32 of the rest), type, flags, size.
    static std::string Block4(std::uint8_t type, std::uint16_t flags, const std::string& body)
    {
        std::string rest;
        rest += char(type);
        Put16(rest, flags);
        Put16(rest, std::uint32_t(rest.size() + 2 + body.size() + 2));
        rest += body;
        std::string out;
        Put16(out, Crc(rest) & 0xFFFF);
        return out + rest;
    }

    // RAR 5: CRC32, size, then type, flags and the fields.
    static std::string Block5(const std::string& fields)
    {
        std::string sized;
        PutVint(sized, fields.size());
        sized += fields;
        std::string out;
        Put32(out, Crc(sized));
        return out + sized;
    }

    std::string MainHeader(bool multi, std::size_t index) const
    {
        if (fFormat == RarFormat::kRar4) {
            std::uint16_t flags = 0;
            if (multi)
                flags |= 0x0001 | (fNewNaming ? 0x0010 : 0) | (index == 0 ? 0x0100 : 0);
            std::string body;
            Put16(body, 0);
            Put32(body, 0);
            return Block4(0x73, flags, body);
        }
        std::string fields;
        PutVint(fields, 1);  // main archive header
        PutVint(fields, 0);  // no extra area, no data
        std::uint64_t archiveFlags = multi ? 0x0001 : 0;
        if (multi && index > 0)
            archiveFlags |= 0x0002;
        PutVint(fields, archiveFlags);
        if (archiveFlags & 0x0002)
            PutVint(fields, index);
        return Block5(fields);
    }

    std::string FileHeader(const RarEntry& entry, std::size_t packed, std::uint32_t crc, bool continued,
                           bool continues) const
    {
        const std::uint32_t unixMode = entry.directory ? 040755u : entry.link ? 0120777u : 0100644u;
        if (fFormat == RarFormat::kRar4) {
            std::uint16_t flags = 0x8000;
            if (continued)
                flags |= 0x0001;
            if (continues)
                flags |= 0x0002;
            if (entry.directory)
                flags |= 0x00E0;
            std::string body;
            Put32(body, std::uint32_t(packed));
            Put32(body, std::uint32_t(entry.data.size()));
            body += char(3);  // Unix
            Put32(body, crc);
            Put32(body, 0x5A8E0000u);  // 2025-04-14 as a DOS date
            body += char(29);
            body += char(0x30);  // stored
            // RAR 4 separates folders with backslashes.
            std::string name = entry.name;
            for (char& c : name)
                if (c == '/')
                    c = '\\';
            Put16(body, std::uint32_t(name.size()));
            Put32(body, unixMode);
            body += name;
            return Block4(0x74, flags, body);
        }
        std::string fields;
        PutVint(fields, 2);  // file header
        std::string extra;
        if (entry.link) {
            std::string record;
            PutVint(record, 5);  // redirection
            PutVint(record, 1);  // Unix symbolic link
            PutVint(record, 0);
            PutVint(record, entry.data.size());
            record += entry.data;
            PutVint(extra, record.size());
            extra += record;
        }
        std::uint64_t headerFlags = 0;
        if (!extra.empty())
            headerFlags |= 0x0001;
        if (!entry.directory)
            headerFlags |= 0x0002;
        if (continued)
            headerFlags |= 0x0008;
        if (continues)
            headerFlags |= 0x0010;
        PutVint(fields, headerFlags);
        if (!extra.empty())
            PutVint(fields, extra.size());
        if (!entry.directory)
            PutVint(fields, packed);
        PutVint(fields, entry.directory ? 0x0001 : 0x0004);  // directory, or CRC present
        PutVint(fields, entry.link ? 0 : entry.data.size());
        PutVint(fields, unixMode);
        if (!entry.directory)
            Put32(fields, crc);
        PutVint(fields, 0);  // version 0, stored
        PutVint(fields, 1);  // Unix
        PutVint(fields, entry.name.size());
        fields += entry.name;
        fields += extra;
        return Block5(fields);
    }

    std::string EndHeader(bool more, std::size_t) const
    {
        if (fFormat == RarFormat::kRar4)
            return Block4(0x7B, more ? 0x0001 : 0, std::string());
        std::string fields;
        PutVint(fields, 5);
        PutVint(fields, 0);
        PutVint(fields, more ? 1 : 0);
        return Block5(fields);
    }

    RarFormat fFormat;
    bool fNewNaming;
};

}  // namespace varn::test
