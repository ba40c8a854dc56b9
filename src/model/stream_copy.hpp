#pragma once

// Which source streams a container can take unchanged. A copied stream keeps its codec, and a container that has
// no way to hold that codec makes ffmpeg fail at the start ("Could not find tag for codec pcm_s16le"); this table
// says so before any job exists. The page reads the same table (web/src/features/editor/containerCompatibility.json,
// held equal to this one by a test).

#include "model/preset.hpp"
#include "model/video.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::model {

enum class StreamKind { Video, Audio, Subtitle };

// Whether a stream of this codec (ffprobe's name, e.g. "h264", "pcm_s16le") can be copied into the container.
// MKV takes any codec; the others only those they have a standard mapping for. A subtitle "fits" when the
// container keeps it as it is or as its own text format says the same (SubRip as MP4's mov_text); picture
// subtitles (DVD, Blu-ray) and styled ASS fit only MKV.
[[nodiscard]] bool copy_fits(StreamKind kind, std::string_view codec, Container container);

// The subtitle codec a copy writes into the container: "copy" for MKV, its text format for the others.
[[nodiscard]] std::string_view subtitle_encoder(Container container);

// Every audio track's codec: the listed ones, or for a record probed before tracks were listed its first one.
[[nodiscard]] std::vector<std::string> audio_track_codecs(const VideoMetadata& source);

// How the messages name a codec: "H.264", "PCM"; a codec the table does not name is written in upper case.
[[nodiscard]] std::string codec_display_name(std::string_view codec);

// The sentence that refuses a preset copying a source stream its container cannot hold, or nothing. Only copied
// streams count: a video or audio that is encoded goes in whatever the codec/container check allowed. A copied
// video takes every audio track with it, so each of them must fit.
[[nodiscard]] std::optional<std::string> copy_problem(const VideoMetadata& source, const EncodingPreset& preset);

} // namespace reelmint::model
