// Doubles for the body parser and download-folder tests: a folder source
// whose folders, switches, rules, collection and cache policy the test sets,
// a stored article that keeps the text, header blocks and files handed to it,
// and helpers that make yEnc posts and feed text in chunks.
#pragma once

#include "bodies/Crc32.h"
#include "bodies/DecoderTestSupport.h"
#include "bodies/DownloadFolders.h"
#include "bodies/TMessageHandler.h"
#include "headers/HeaderTestSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varn::test {

class TestFolderSource : public DownloadFolderSource {
public:
    TestFolderSource() : fPrevious(SetDownloadFolderSource(this)) {}
    ~TestFolderSource() override { SetDownloadFolderSource(fPrevious); }

    bool HasNewsPreferences() override { return preferences; }
    bool Switch(std::int32_t number) override
    {
        auto found = switches.find(number);
        return found != switches.end() && found->second;
    }
    bool Folder(std::int32_t number, bool, std::filesystem::path& folder) override
    {
        auto found = folders.find(number);
        if (found == folders.end())
            return false;
        folder = found->second;
        return true;
    }
    bool LocationFolder(CArticleHeader*, std::filesystem::path& folder) override
    {
        folder = location;
        return !location.empty();
    }
    bool CollectionFolder(CArticleHeader*, std::filesystem::path& folder) override
    {
        folder = collection;
        return !collection.empty();
    }
    std::string SeriesName(CArticleHeader*) override { return series; }
    bool CacheFolder(std::filesystem::path& folder) override
    {
        folder = cache;
        return !cache.empty();
    }
    std::int16_t CachePolicy(CArticleHeader*) override { return policy; }
    void LogAccessDenied(CArticleHeader*) override { ++denied; }

    bool preferences = true;
    std::map<std::int32_t, bool> switches;
    std::map<std::int32_t, std::filesystem::path> folders;
    std::filesystem::path location;
    std::filesystem::path collection;
    std::filesystem::path cache;
    std::string series;
    std::int16_t policy = 0;
    int denied = 0;

private:
    DownloadFolderSource* fPrevious;
};

// A stored article that keeps what the parser hands it.
class DecodeArticle : public TestStoredArticle {
public:
    DecodeArticle() : TestStoredArticle(5) {}
    CArticleHeader* GetHeader() const override { return header; }
    void SetMIMEHeaders(const CMIMEHeaders&, bool mail) override
    {
        ++blocks;
        mailBlocks += mail ? 1 : 0;
    }
    void SaveTextFile(const char* bytes, std::size_t length) override { text.append(bytes, length); }
    bool AddFileURL(const std::filesystem::path& path) override
    {
        files.push_back(path);
        return true;
    }

    std::string text;
    std::vector<std::filesystem::path> files;
    int blocks = 0;
    int mailBlocks = 0;
};

// yEnc encoding of data in lines of 128 columns.
inline std::string YEncLines(const std::string& data)
{
    return varn::test::YEncLines(std::vector<unsigned char>(data.begin(), data.end()), 128);
}

inline std::string Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A single-part yEnc article body.
inline std::string YEncSingle(const std::string& name, const std::string& data, const std::string& crc = "")
{
    return "=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n" + YEncLines(data) +
           "=yend size=" + std::to_string(data.size()) + " crc32=" +
           (crc.empty() ? Hex8(Crc32Update(0, data.data(), data.size())) : crc) + "\r\n";
}

// Part number (1-based) of total of a multi-part yEnc post of data split in
// pieces of partSize bytes.
inline std::string YEncPart(const std::string& name, const std::string& data, int number, int total,
                            std::size_t partSize)
{
    const std::size_t begin = std::size_t(number - 1) * partSize;
    const std::string piece = data.substr(begin, partSize);
    return "=ybegin part=" + std::to_string(number) + " total=" + std::to_string(total) +
           " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n=ypart begin=" +
           std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()) + "\r\n" + YEncLines(piece) +
           "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(number) +
           " pcrc32=" + Hex8(Crc32Update(0, piece.data(), piece.size())) + "\r\n";
}

inline std::string NewsHeaders(const std::string& subject, const std::string& extra = "")
{
    return "From: Poster <poster@example.com>\r\nNewsgroups: alt.test\r\nSubject: " + subject +
           "\r\nMessage-ID: <m1@example.com>\r\n" + extra + "\r\n";
}

// Bytes 0..255 repeated: every yEnc escape case appears.
inline std::string BinaryData(std::size_t size, unsigned seed = 7)
{
    std::string data(size, '\0');
    unsigned v = seed;
    for (std::size_t i = 0; i < size; ++i) {
        v = v * 1103515245u + 12345u;
        data[i] = char((i % 3 == 0) ? (i & 0xFF) : (v >> 16) & 0xFF);
    }
    return data;
}

// Feeds text in chunks of at most size bytes, each ending at a line end.
inline void FeedInChunks(TMessageHandler& handler, const std::string& text, std::size_t size)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + size);
        if (end < text.size()) {
            const std::size_t lf = text.rfind('\n', end - 1);
            if (lf != std::string::npos && lf >= at)
                end = lf + 1;
        }
        handler.ParseChunk(text.data() + at, end - at);
        at = end;
    }
    handler.Finish();
}

// Every regular file under folder, as paths relative to it, sorted.
inline std::vector<std::string> FilesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            names.push_back(std::filesystem::relative(item.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A news header in a list of its own, a download folder and a stored
// article joined to the header.
struct HandlerFixture {
    explicit HandlerFixture(const std::string& subject = "\"file.bin\" yEnc (1/1)")
        : f(folder, kSetTypeSubscription)
    {
        downloads = folder / "downloads";
        std::filesystem::create_directories(downloads);
        source.folders[kFolderPrefDownloadFolder] = downloads;
        header = f.NewHeader(subject, "<m1@example.com>");
        article.header = header;
    }
    std::string Read(const std::string& relative) const { return ReadText(downloads / relative); }

    ScratchFolder folder;
    ListFixture f;
    TestFolderSource source;
    DecodeArticle article;
    std::filesystem::path downloads;
    CArticleHeader* header = nullptr;
    CapturedErrors errors;
};

}  // namespace varn::test
