/*
 * Defines the fixed list of built-in encoding presets and writes them to the database through
 * upsert_preset. The presets differ only in name, codecs, resolution, CRF and audio bitrate. Every
 * other setting comes from one shared helper: original framerate, automatic hardware acceleration,
 * medium speed, original channels and MP4.
 */
#include "db/builtin_presets.hpp"

#include "db/repository.hpp"

namespace reelmint::db {

namespace {
using namespace model;

EncodingPreset builtin(std::uint8_t number, std::string name, VideoCodec codec, ResolutionMode resolution,
    std::uint8_t crf, AudioCodec audio_codec, std::uint32_t audio_kbps)
{
    // The id is all zero bytes except the last, which holds number. Preset 4's id ends in byte 04,
    // so the ids stay the same on every run and each seeding writes the same rows again.
    std::array<std::uint8_t, 16> id {};
    id.back() = number;
    return EncodingPreset {
            .id = Uuid(id),
            .name = std::move(name),
            .is_builtin = true,
            .video = VideoEncodingConfig {
                .codec = codec,
                .resolution = resolution,
                .framerate = framerate::Original {},
                .quality_mode = quality::Crf { crf },
                .hw_acceleration = hw::Auto {},
                .speed_preset = SpeedPreset::Medium,
                .fit_mode = std::nullopt,
            },
            .audio = AudioEncodingConfig {
                .codec = audio_codec,
                .bitrate_kbps = audio_kbps,
                .channels = AudioChannels::Original,
                .sample_rate = std::nullopt,
            },
            .container = Container::Mp4,
            .size_target = std::nullopt,
        };
}
} // namespace

// The list order is the display order, and the numbers 1..6 are the last id bytes.
const std::array<model::EncodingPreset, 6> BUILTIN_PRESETS {
    builtin(1, "Original Quality (H.264)", VideoCodec::H264, resolution::Original {}, 18, AudioCodec::Aac, 192),
    builtin(2, "Original Quality (H.265)", VideoCodec::H265, resolution::Original {}, 20, AudioCodec::Aac, 192),
    builtin(3, "Compress Heavily (H.264)", VideoCodec::H264, resolution::Original {}, 28, AudioCodec::Aac, 128),
    builtin(4, "Web Optimized (H.264)", VideoCodec::H264, resolution::PresetHeight { 1080 }, 23, AudioCodec::Aac, 128),
    builtin(5, "Archive (H.265)", VideoCodec::H265, resolution::Original {}, 22, AudioCodec::Aac, 192),
    builtin(6, "Copy (Remux Only)", VideoCodec::Copy, resolution::Original {}, 0, AudioCodec::Copy, 128),
};

Result<void> seed_builtin_presets(const Pool& pool)
{
    for (const EncodingPreset& preset : BUILTIN_PRESETS) {
        // The loop stops at the first failed write. No transaction wraps it, so presets written
        // before the failure remain.
        if (auto written = upsert_preset(pool, preset); !written)
            return written;
    }
    return {};
}

} // namespace reelmint::db
