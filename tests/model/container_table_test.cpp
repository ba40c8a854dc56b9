// The page decides which containers it offers from web/src/features/editor/containerCompatibility.json.
// Every codec pair in every container is checked here against the back end's own validation, so the page
// and the back end cannot disagree about a combination.
#include "core/json.hpp"
#include "model/preset.hpp"
#include "model/stream_copy.hpp"
#include "model/validation.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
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

const json::Array& array_at(const json::Value& table, std::initializer_list<std::string_view> path)
{
    static const json::Array kEmpty;
    const json::Value* at = &table;
    for (std::string_view key : path) {
        at = at->find(key);
        if (at == nullptr)
            break;
    }
    EXPECT_TRUE(at && at->as_array()) << "no list at " << *path.begin() << "/...";
    return at && at->as_array() ? *at->as_array() : kEmpty;
}

bool holds(const json::Array& list, std::string_view text)
{
    return std::ranges::any_of(list, [&](const json::Value& v) { return v.as_string() && *v.as_string() == text; });
}

// Which source streams may be copied where, and how the sentences name codecs: the page tells the user before
// anything is sent, the back end refuses; both read the same table.
TEST(ContainerTable, CopiedStreamsMatchTheBackEnd)
{
    const json::Value table = read_table();
    const json::Array& any_codec = array_at(table, { "copy", "anyCodec" });
    for (const auto& [side, kind] : { std::pair { "video", StreamKind::Video },
             std::pair { "audio", StreamKind::Audio }, std::pair { "subtitle", StreamKind::Subtitle } }) {
        // Every codec either list names, plus a few no list names.
        std::set<std::string> codecs { "flac", "truehd", "theora", "cinepak", "pcm_s16le", "h264", "ass",
            "hdmv_pgs_subtitle", "dvd_subtitle" };
        for (const Container c : { Container::Mp4, Container::Mov, Container::Webm }) {
            for (const json::Value& v : array_at(table, { "copy", side, to_string(c) }))
                codecs.insert(*v.as_string());
        }
        for (const Container c : { Container::Mp4, Container::Mkv, Container::Mov, Container::Webm }) {
            for (const std::string& codec : codecs) {
                const bool page = holds(any_codec, to_string(c))
                    || (c != Container::Mkv && holds(array_at(table, { "copy", side, to_string(c) }), codec));
                EXPECT_EQ(page, copy_fits(kind, codec, c)) << side << " " << codec << " in " << to_string(c);
            }
        }
    }

    const json::Value* names = table.find("copy") ? table.find("copy")->find("names") : nullptr;
    ASSERT_TRUE(names && names->as_object());
    for (const json::Member& m : *names->as_object()) {
        const std::string codec = m.key == "pcm_*" ? "pcm_s24le" : m.key;
        EXPECT_EQ(codec_display_name(codec), *m.value.as_string()) << m.key;
    }
    EXPECT_EQ(codec_display_name("cinepak"), "CINEPAK");
}

} // namespace
} // namespace reelmint::model
