// The frames a download helper writes to the program: read back whole however the pipe splits them, and a
// broken stream is never taken for a body.

#include "shell/updater/fetch_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelmint::shell::updater {
namespace {

// Each frame in a short readable form.
std::string describe(const frames::Frame& frame)
{
    if (const auto* started = std::get_if<download_event::Started>(&frame))
        return "started " + (started->content_length ? std::to_string(*started->content_length) : std::string("?"));
    if (const auto* chunk = std::get_if<frames::Chunk>(&frame))
        return "data [" + chunk->bytes + "]";
    if (std::holds_alternative<download_event::Finished>(frame))
        return "done";
    const auto& failure = std::get<frames::Failure>(frame);
    return "failed " + failure.kind + " [" + failure.detail + "]";
}

// Feeds `stream` in pieces of `piece` bytes, taking frames as they become whole.
std::vector<std::string> read_all(const std::string& stream, std::size_t piece, bool* malformed = nullptr)
{
    frames::Reader reader;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.feed(std::string_view(stream).substr(at, piece));
        while (auto frame = reader.next())
            seen.push_back(describe(*frame));
    }
    if (malformed != nullptr)
        *malformed = reader.malformed() || reader.holds_partial();
    return seen;
}

TEST(FetchFrames, ReadBackWholeHoweverThePipeSplitsThem)
{
    // Body bytes that look like frame lines, a line break and a NUL must stay body bytes.
    const std::string body = std::string("done\nfailed other x\n\0z", 23);
    const std::string stream
        = frames::started(23) + frames::data_header(body.size()) + body + frames::data_header(0) + frames::finished();
    const std::vector<std::string> expected { "started 23", "data [" + body + "]", "data []", "done" };
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        bool malformed = true;
        EXPECT_EQ(read_all(stream, piece, &malformed), expected) << "pieces of " << piece;
        EXPECT_FALSE(malformed) << "pieces of " << piece;
    }
}

TEST(FetchFrames, FailuresAndUnknownLengthsRoundTrip)
{
    const std::string stream = frames::started(std::nullopt) + frames::failed(frames::kHttpStatus, "404")
        + frames::failed(frames::kOther, "could not resolve\nhost: x\r") + frames::failed(frames::kTooLarge);
    EXPECT_EQ(read_all(stream, 7),
        (std::vector<std::string> {
            "started ?", "failed http [404]", "failed other [could not resolve host: x ]", "failed too-large []" }));
}

TEST(FetchFrames, ABrokenStreamStopsTheReading)
{
    struct Case {
        const char* what;
        std::string stream;
        std::vector<std::string> before_the_break;
    };
    const Case cases[] = {
        { "an unknown word", "started 3\nhello\ndone\n", { "started 3" } },
        { "a length that is not a number", "started 3x\n", {} },
        { "a negative data length", "data -1\n", {} },
        { "a chunk far larger than the transfer library hands over", "data 99999999\n", {} },
        { "a line without end", std::string(4096, 'a'), {} },
        { "a failure without a kind", "failed\n", {} },
        { "done with words after it", "done now\n", {} },
        { "data cut short", "data 10\nabc", {} },
    };
    for (const auto& c : cases) {
        bool malformed = false;
        EXPECT_EQ(read_all(c.stream, 5, &malformed), c.before_the_break) << c.what;
        EXPECT_TRUE(malformed) << c.what;
    }
}

} // namespace
} // namespace reelmint::shell::updater
