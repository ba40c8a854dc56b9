#pragma once

// Decoding a page call's arguments by key. Every failure is the shell's plain text naming the command and the key;
// a body runs only after all of its arguments decoded.

#include "core/uuid.hpp"
#include "model/preset.hpp"
#include "model/settings.hpp"
#include "model/video.hpp"
#include "shell/api.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace reelmint::commands {

template <typename T> using Decoded = std::expected<T, std::string>;

class Arguments {
public:
    Arguments(std::string_view command, const shell::Payload& payload)
        : m_command(command)
        , m_payload(payload)
    {
    }

    [[nodiscard]] Decoded<std::string> text(std::string_view key) const;
    [[nodiscard]] Decoded<Uuid> uuid(std::string_view key) const;
    [[nodiscard]] Decoded<bool> boolean(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<double>> optional_number(std::string_view key) const;
    [[nodiscard]] Decoded<model::EncodingPreset> preset(std::string_view key) const;
    [[nodiscard]] Decoded<model::AppSettings> settings(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<model::TrimRange>> optional_trim(std::string_view key) const;
    [[nodiscard]] Decoded<model::ExtractAudioParams> extract_audio_params(std::string_view key) const;
    [[nodiscard]] Decoded<model::MakeGifParams> make_gif_params(std::string_view key) const;
    [[nodiscard]] Decoded<model::SpeedChangeParams> speed_change_params(std::string_view key) const;

private:
    // The value under `key`; for an optional argument a missing key is nullptr, not a failure.
    [[nodiscard]] Decoded<const json::Value*> find(std::string_view key, bool required) const;
    [[nodiscard]] std::string invalid(std::string_view key, std::string_view why) const;
    template <typename T, typename Read> [[nodiscard]] Decoded<T> read(std::string_view key, Read&& read) const;

    std::string_view m_command;
    const shell::Payload& m_payload;
};

} // namespace reelmint::commands
