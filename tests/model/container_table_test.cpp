// The page decides which containers it offers from web/src/features/editor/containerCompatibility.json.
// Every codec pair in every container is checked here against the back end's own validation, so the page
// and the back end cannot disagree about a combination.
#include "core/json.hpp"
#include "model/preset.hpp"
#include "model/validation.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace reelmint::model {
namespace {

json::Value read_table()
{
    std::ifstream in(REELMINT_CONTAINER_TABLE);
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::parse(text.str());
    EXPECT_TRUE(table.has_value()) << REELMINT_CONTAINER_TABLE;
    return table.value_or(json::Value {});
}

// Whether the table lists `container` for `codec` under `side` ("video" or "audio"); a codec the table lacks fails.
bool listed(const json::Value& table, std::string_view side, std::string_view codec, std::string_view container)
{
    const json::Value* list = table.find(side) ? table.find(side)->find(codec) : nullptr;
    EXPECT_TRUE(list && list->as_array()) << side << " codec missing from the table: " << codec;
    if (!list || !list->as_array())
        return false;
    return std::ranges::any_of(
        *list->as_array(), [&](const json::Value& v) { return v.as_string() && *v.as_string() == container; });
}

TEST(ContainerTable, MatchesValidationOnEveryCombination)
{
    const json::Value table = read_table();
    constexpr VideoCodec videos[] = { VideoCodec::H264, VideoCodec::H265, VideoCodec::VP9, VideoCodec::AV1,
        VideoCodec::ProRes, VideoCodec::Copy };
    constexpr AudioCodec audios[]
        = { AudioCodec::Aac, AudioCodec::Opus, AudioCodec::Mp3, AudioCodec::Copy, AudioCodec::None };
    constexpr Container containers[] = { Container::Mp4, Container::Mkv, Container::Mov, Container::Webm };

    for (const VideoCodec v : videos)
        for (const AudioCodec a : audios)
            for (const Container c : containers) {
                EncodingPreset p = testing::sample_preset();
                p.video.codec = v;
                p.video.quality_mode = quality::Crf { 0 }; // in range for every codec
                p.audio.codec = a;
                p.container = c;
                const bool page = listed(table, "video", to_string(v), to_string(c))
                    && listed(table, "audio", to_string(a), to_string(c));
                const auto problem = validate_encoding_preset(p);
                const bool refused = problem && problem->starts_with("incompatible:");
                EXPECT_EQ(page, !refused) << to_string(v) << " + " << to_string(a) << " in " << to_string(c) << ": "
                                          << problem.value_or("accepted");
            }
}

} // namespace
} // namespace reelmint::model
