// Doubles for the tests of multi-part posts: a body decoder that records the
// chunks fed to it and answers a chosen outcome, and a progress tracker that
// records what it is told.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/HeaderArticleSeams.h"

#include "headers/HeaderTestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varn::test {

struct DecodeOutcome {
    bool file = true;
    bool image = false;
    bool audio = false;
    bool video = false;
    bool failure = false;
    // The chunk (1-based) on which ParseChunk throws; 0 never.
    std::size_t throwAtChunk = 0;
};

struct DecoderLog {
    // The chunks in the order fed, each with its part-start flag.
    std::vector<std::pair<std::string, bool>> chunks;
    int decoders = 0;
};

class TestDecoder : public HeaderBodyDecoder {
public:
    TestDecoder(DecoderLog& log, DecodeOutcome outcome) : fLog(log), fOutcome(outcome) { ++fLog.decoders; }
    void ParseChunk(const char* data, std::size_t length, bool partStart) override
    {
        fLog.chunks.emplace_back(std::string(data, length), partStart);
        if (fOutcome.throwAtChunk == fLog.chunks.size())
            throw OSErr(-1234);
    }
    bool MacDecodeFailure() const override { return fOutcome.failure; }
    bool DecodedFile() const override { return fOutcome.file; }
    bool DecodedImage() const override { return fOutcome.image; }
    bool DecodedAudio() const override { return fOutcome.audio; }
    bool DecodedVideo() const override { return fOutcome.video; }

private:
    DecoderLog& fLog;
    DecodeOutcome fOutcome;
};

class TestTracker : public HeaderProgressTracker {
public:
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t message, void*) override { messages.push_back(message); }
    void UpdateState() override { ++updates; }
    void Reset() override { ++resets; }
    void BeginAssembling() override { ++assembling; }
    void EndAssembling() override { ++assembled; }
    bool IsStopped() const override { return stopped; }
    std::int32_t RunningTaskCount() const override { return running; }

    std::vector<std::int32_t> messages;
    int updates = 0;
    int resets = 0;
    int assembling = 0;
    int assembled = 0;
    bool stopped = false;
    std::int32_t running = 0;
};

// Installs decoder and tracker makers on the services of a list fixture.
inline void UseDecoder(ListFixture& f, DecoderLog& log, DecodeOutcome outcome)
{
    f.services.decoderMaker = [&log, outcome](HeaderStoredArticle*) -> std::unique_ptr<HeaderBodyDecoder> {
        return std::make_unique<TestDecoder>(log, outcome);
    };
}

}  // namespace varn::test
