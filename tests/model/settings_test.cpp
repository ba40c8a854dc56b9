/*
 * Tests JSON reading and writing of application settings, and the readers for three smart-action
 * parameter records. Settings are written with all ten keys in a fixed order, null for unset
 * optionals and [] for no library folders; a read needs five keys and defaults the rest. Stored
 * text goes through read_app_settings, which refuses duplicate keys and reports a line and column.
 * Command arguments are parsed by the parsed helper and handed to the _arg readers, whose messages
 * carry only a member path. Array forms holding the fields by position are read too.
 */
#include "model/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace reelmint::model {
namespace {

// The exact text the writer must give for a default-constructed AppSettings.
constexpr std::string_view kDefaultsText
    = R"({"defaultOutputFolder":null,"parallelJobs":1,"theme":"system","hwAccelOverride":"auto",)"
      R"("keepPreviewFiles":false,"verboseFfmpegLog":false,"forcedHwBackend":null,"skipConvertConfirm":false,)"
      R"("uiMode":"queue","libraryFolders":[]})";

// Only the five keys a read requires. parallelJobs and theme are set away from their defaults (1
// and system) so a read can be told apart from defaulting.
constexpr std::string_view kMinimalText
    = R"({"parallelJobs":2,"theme":"dark","hwAccelOverride":"auto","keepPreviewFiles":false,"verboseFfmpegLog":false})";

// Parses the way a command argument arrives, with the last of a repeated key winning. A failed
// parse is recorded by EXPECT_TRUE and an empty Value is returned, so the read that follows fails
// with its own message instead of dereferencing a failure.
json::Value parsed(std::string_view text)
{
    auto v = json::parse(text, json::DuplicateKeys::LastWins);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value {};
}

// Removes the first occurrence of member. When it is not there the result is not JSON, so the read
// fails rather than testing the unchanged text.
std::string without(std::string_view text, std::string_view member)
{
    std::string out(text);
    const auto at = out.find(member);
    if (at == std::string::npos)
        return "member not found";
    out.erase(at, member.size());
    return out;
}

TEST(SettingsJson, DefaultsAreWrittenWithAllTenKeys)
{
    // Checks the exact text of the defaults, then reads it back into an equal object.
    EXPECT_EQ(app_settings_to_json(AppSettings {}), kDefaultsText);
    auto back = read_app_settings(kDefaultsText);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, AppSettings {});
}

TEST(SettingsJson, MissingDefaultedAndOptionalKeysTakeTheirDefaults)
{
    // Both readers must default the same keys: absent optionals stay unset, skipConvertConfirm is
    // false, uiMode is Queue and libraryFolders is empty. Writing then fills in all ten keys.
    for (const bool from_text : { true, false }) {
        auto s = from_text ? read_app_settings(kMinimalText) : read_app_settings_arg(parsed(kMinimalText));
        ASSERT_TRUE(s) << s.error();
        EXPECT_FALSE(s->default_output_folder);
        EXPECT_EQ(s->parallel_jobs, 2);
        EXPECT_EQ(s->theme, Theme::Dark);
        EXPECT_FALSE(s->forced_hw_backend);
        EXPECT_FALSE(s->skip_convert_confirm);
        EXPECT_EQ(s->ui_mode, UiMode::Queue);
        EXPECT_TRUE(s->library_folders.empty());
        EXPECT_EQ(app_settings_to_json(*s),
            R"({"defaultOutputFolder":null,"parallelJobs":2,"theme":"dark","hwAccelOverride":"auto",)"
            R"("keepPreviewFiles":false,"verboseFfmpegLog":false,"forcedHwBackend":null,"skipConvertConfirm":false,)"
            R"("uiMode":"queue","libraryFolders":[]})");
    }
}

TEST(SettingsJson, FullSettingsRoundTrip)
{
    const std::string text = R"({"defaultOutputFolder":"/home/me/Converted","parallelJobs":4,"theme":"light",)"
                             R"("hwAccelOverride":"softwareOnly","keepPreviewFiles":true,"verboseFfmpegLog":true,)"
                             R"("forcedHwBackend":"nvenc","skipConvertConfirm":true,"uiMode":"library",)"
                             R"("libraryFolders":["/media/b","/media/a \"quoted\""]})";
    auto s = read_app_settings(text);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->forced_hw_backend, HwBackend::Nvenc);
    EXPECT_EQ(s->hw_accel_override, HwAccelOverride::SoftwareOnly);
    ASSERT_EQ(s->library_folders.size(), 2u);
    EXPECT_EQ(s->library_folders[1], "/media/a \"quoted\"");
    EXPECT_EQ(app_settings_to_json(*s), text);
}

TEST(SettingsJson, FirstMissingRequiredKeyIsNamed)
{
    struct Case {
        std::string text;
        std::string_view error;
    };
    const std::string no_theme = without(kMinimalText, R"("theme":"dark",)");
    // Required keys are checked in field order, not text order. With theme and keepPreviewFiles
    // both gone, theme is named; with theme and parallelJobs gone, parallelJobs is named; an empty
    // object names parallelJobs.
    const Case cases[] = {
        { no_theme, "missing field `theme`" },
        { without(no_theme, R"("keepPreviewFiles":false,)"), "missing field `theme`" },
        { without(no_theme, R"("parallelJobs":2,)"), "missing field `parallelJobs`" },
        { without(kMinimalText, R"("hwAccelOverride":"auto",)"), "missing field `hwAccelOverride`" },
        { without(kMinimalText, R"(,"verboseFfmpegLog":false)"), "missing field `verboseFfmpegLog`" },
        { "{}", "missing field `parallelJobs`" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_app_settings_arg(parsed(c.text)).error(), c.error);
        // From text, the missing-field failure points at the closing brace, the last character, so
        // the column equals the text's length.
        EXPECT_EQ(read_app_settings(c.text).error(),
            std::string(c.error) + " at line 1 column " + std::to_string(c.text.size()));
    }
}

TEST(SettingsJson, FieldValuesAreChecked)
{
    struct Case {
        std::string_view from;
        std::string_view to;
        std::string_view error; // empty: the read succeeds
    };
    // parallelJobs takes the whole u8 range, 0 to 255. Optional keys are inserted after
    // keepPreviewFiles, where null is accepted for the two optionals but not for uiMode, a bad
    // folder element is named by its index, and an unknown key is skipped.
    const Case cases[] = {
        { R"("parallelJobs":2)", R"("parallelJobs":300)", "parallelJobs: invalid value: integer `300`, expected u8" },
        { R"("parallelJobs":2)", R"("parallelJobs":-1)", "parallelJobs: invalid value: integer `-1`, expected u8" },
        { R"("parallelJobs":2)", R"("parallelJobs":0)", "" },
        { R"("parallelJobs":2)", R"("parallelJobs":255)", "" },
        { R"("theme":"dark")", R"("theme":"Dark")",
            "theme: unknown variant `Dark`, expected one of `light`, `dark`, `system`" },
        { R"("hwAccelOverride":"auto")", R"("hwAccelOverride":"software")",
            "hwAccelOverride: unknown variant `software`, expected `auto` or `softwareOnly`" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":0)",
            "keepPreviewFiles: invalid type: integer `0`, expected a boolean" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"forcedHwBackend":"NVENC")",
            "forcedHwBackend: unknown variant `NVENC`, expected one of `videoToolbox`, `nvenc`, `qsv`, `amf`" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"forcedHwBackend":"nvenc")", "" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"forcedHwBackend":null)", "" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"defaultOutputFolder":null)", "" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"uiMode":"Library")",
            "uiMode: unknown variant `Library`, expected `queue` or `library`" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"uiMode":null)",
            "uiMode: invalid type: null, expected enum UiMode" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"libraryFolders":"/a")",
            R"(libraryFolders: invalid type: string "/a", expected a sequence)" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"libraryFolders":["/a",1])",
            "libraryFolders[1]: invalid type: integer `1`, expected a string" },
        { R"("keepPreviewFiles":false)", R"("keepPreviewFiles":false,"unknownSetting":{"a":[]})", "" },
    };
    for (const auto& c : cases) {
        std::string text(kMinimalText);
        // Every from fragment occurs in kMinimalText, so each case changes exactly one place.
        text.replace(text.find(c.from), c.from.size(), c.to);
        SCOPED_TRACE(text);
        auto r = read_app_settings_arg(parsed(text));
        if (c.error.empty())
            EXPECT_TRUE(r) << r.error();
        else
            EXPECT_EQ(r ? std::string("(accepted)") : r.error(), c.error);
    }
    // The text reader accepts 0 as well, so neither path sets a lower bound beyond u8's.
    auto zero = read_app_settings(
        R"({"parallelJobs":0,"theme":"dark","hwAccelOverride":"auto","keepPreviewFiles":false,"verboseFfmpegLog":false})");
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ(zero->parallel_jobs, 0);
}

TEST(SettingsJson, StoredTextFailuresCarryPositionAndDuplicates)
{
    const std::string big = R"({"parallelJobs":300,"theme":"dark"})";
    // Column 19 is the last digit of 300: the opening brace, the 14-character key and the colon
    // fill columns 1 to 16.
    EXPECT_EQ(read_app_settings(big).error(), "invalid value: integer `300`, expected u8 at line 1 column 19");

    // A second parallelJobs is placed before kMinimalText's own. Eighteen characters precede that
    // later key, so column 32 is its closing quote, where the duplicate is reported.
    const std::string twice = std::string(R"({"parallelJobs":1,)") + std::string(kMinimalText.substr(1));
    EXPECT_EQ(read_app_settings(twice).error(), "duplicate field `parallelJobs` at line 1 column 32");
    // A command argument has its keys resolved before the record reader sees it.
    auto arg = read_app_settings_arg(parsed(twice));
    ASSERT_TRUE(arg) << arg.error();
    // The later value, the 2 from kMinimalText, wins.
    EXPECT_EQ(arg->parallel_jobs, 2);
}

TEST(SettingsJson, ArrayForm)
{
    // Seven elements fill the keys up to forcedHwBackend in written order and leave the last three
    // at their defaults.
    auto seven = read_app_settings(R"([null,3,"dark","auto",true,false,"qsv"])");
    ASSERT_TRUE(seven) << seven.error();
    EXPECT_EQ(seven->parallel_jobs, 3);
    EXPECT_EQ(seven->forced_hw_backend, HwBackend::Qsv);
    EXPECT_EQ(seven->ui_mode, UiMode::Queue);

    // All ten fields by position, including a folder list.
    auto ten = read_app_settings(R"(["/o",3,"dark","auto",true,false,null,true,"library",["/l"]])");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->default_output_folder, "/o");
    EXPECT_EQ(ten->library_folders, std::vector<std::string> { "/l" });

    // Six elements and eleven both fail, each at the column of the closing bracket; the message
    // counts all ten fields even though seven suffice.
    EXPECT_EQ(read_app_settings(R"([null,3,"dark","auto",true,false])").error(),
        "invalid length 6, expected struct AppSettings with 10 elements at line 1 column 33");
    EXPECT_EQ(read_app_settings(R"([null,3,"dark","auto",true,false,null,true,"library",[],1])").error(),
        "invalid length 11, expected struct AppSettings with 10 elements at line 1 column 58");
}

TEST(SmartActionParams, ExtractAudio)
{
    // Members may come in any order, and the unknown x is skipped.
    auto p = read_extract_audio_params_arg(
        parsed(R"({"outputPath":"/o/a.mp3","channels":"mono","bitrateKbps":192,"format":"mp3","x":1})"));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->format, AudioFormat::Mp3);
    EXPECT_EQ(p->bitrate_kbps, 192u);
    EXPECT_EQ(p->channels, ExtractChannels::Mono);
    EXPECT_EQ(p->output_path, "/o/a.mp3");

    EXPECT_EQ(read_extract_audio_params_arg(
                  parsed(R"({"format":"flac","bitrateKbps":192,"channels":"mono","outputPath":"/o"})"))
                  .error(),
        "format: unknown variant `flac`, expected one of `mp3`, `m4a`, `wav`");
    EXPECT_EQ(read_extract_audio_params_arg(
                  parsed(R"({"format":"wav","bitrateKbps":192,"channels":"both","outputPath":"/o"})"))
                  .error(),
        "channels: unknown variant `both`, expected one of `source`, `mono`, `stereo`");
    // bitrateKbps is required even with the wav format.
    EXPECT_EQ(
        read_extract_audio_params_arg(parsed(R"({"format":"wav","channels":"source","outputPath":"/o"})")).error(),
        "missing field `bitrateKbps`");
    // The array form takes format, bitrateKbps, channels and outputPath by position, and all four
    // are needed.
    EXPECT_EQ(read_extract_audio_params_arg(parsed(R"(["m4a",128,"stereo"])")).error(),
        "invalid length 3, expected struct ExtractAudioParams with 4 elements");
    EXPECT_TRUE(read_extract_audio_params_arg(parsed(R"(["m4a",128,"stereo","/o.m4a"])")));
}

TEST(SmartActionParams, MakeGif)
{
    auto p = read_make_gif_params_arg(
        parsed(R"({"width":480,"fps":15,"quality":"tiny","loopForever":true,"outputPath":"/o/a.gif"})"));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->width, 480u);
    EXPECT_EQ(p->fps, 15u);
    EXPECT_EQ(p->quality, GifQuality::Tiny);
    EXPECT_TRUE(p->loop_forever);

    EXPECT_EQ(
        read_make_gif_params_arg(parsed(R"({"width":480,"fps":15,"quality":"high","outputPath":"/o/a.gif"})")).error(),
        "missing field `loopForever`");
    // fps is an integer field, so 12.5 fails as a floating point value.
    EXPECT_EQ(read_make_gif_params_arg(
                  parsed(R"({"width":480,"fps":12.5,"quality":"high","loopForever":false,"outputPath":"/o"})"))
                  .error(),
        "fps: invalid type: floating point `12.5`, expected u32");
    EXPECT_EQ(read_make_gif_params_arg(
                  parsed(R"({"width":480,"fps":12,"quality":"ultra","loopForever":false,"outputPath":"/o"})"))
                  .error(),
        "quality: unknown variant `ultra`, expected one of `standard`, `high`, `tiny`");
    // A null argument fails against the record as a whole, with no member path.
    EXPECT_EQ(read_make_gif_params_arg(parsed("null")).error(), "invalid type: null, expected struct MakeGifParams");
}

TEST(SmartActionParams, SpeedChange)
{
    // An integer multiplier reads as the double 2.0.
    auto p = read_speed_change_params_arg(parsed(R"({"multiplier":2,"keepAudio":true,"outputPath":"/o.mp4"})"));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->multiplier, 2.0);
    EXPECT_TRUE(p->keep_audio);

    // The array form orders multiplier, keepAudio and outputPath.
    auto half = read_speed_change_params_arg(parsed(R"([0.5,false,"/o.mp4"])"));
    ASSERT_TRUE(half) << half.error();
    EXPECT_EQ(half->multiplier, 0.5);

    EXPECT_EQ(read_speed_change_params_arg(parsed(R"({"multiplier":"2x","keepAudio":true,"outputPath":"/o"})")).error(),
        R"(multiplier: invalid type: string "2x", expected f64)");
    EXPECT_EQ(read_speed_change_params_arg(parsed(R"({"multiplier":2,"outputPath":"/o"})")).error(),
        "missing field `keepAudio`");
    // Two elements fail because all three fields are needed.
    EXPECT_EQ(read_speed_change_params_arg(parsed(R"([2,true])")).error(),
        "invalid length 2, expected struct SpeedChangeParams with 3 elements");
}

} // namespace
} // namespace reelmint::model
