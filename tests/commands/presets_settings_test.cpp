/*
 * Tests the shell's preset and settings commands against a freshly started app with its own
 * database in a temporary folder. Each test drives commands through the `Bodies` fixture and
 * checks both the replies and the rows left in the `presets` and `settings` tables. The preset
 * tests cover the six built-in rows, saving, renaming, deleting and the built-in flag. The
 * settings tests cover defaults, normalisation, refused updates, output-folder checks and damaged
 * stored values.
 */
#include "commands/app_fixture.hpp"
#include "commands/db_helpers.hpp"
#include "model/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace reelmint::testing {
namespace {

using shell::Reply;

// Fixture shared by every test here: a temporary folder plus an app started on its `data`
// subfolder, rebuilt for each test.
class Bodies : public ::testing::Test {
protected:
    // Declared before `m_app` so the folder exists when the app is constructed (members initialise
    // in declaration order) and is destroyed only after the app.
    TempFolder m_dir;
    StartedApp m_app { m_dir / "data" };

    // Stops the test at once if the app failed to start, printing the start error instead of
    // letting later calls fail obscurely.
    void SetUp() override { ASSERT_TRUE(m_app.started().has_value()) << m_app.started().error(); }
    // Path of the app's database file, used by the helpers that count rows or run raw SQL outside
    // the commands.
    std::filesystem::path db_file() const { return m_dir / "data" / "reelmint.db"; }

    // Returns the preset names in the order `list_presets` gives them, so tests can check sorting
    // and positions.
    std::vector<std::string> listed_names()
    {
        std::vector<std::string> names;
        const json::Value list = m_app.ok("list_presets");
        for (const json::Value& p : *list.as_array())
            names.push_back(member_text(p, "name"));
        return names;
    }
    // Wraps a preset JSON object as the `preset` member of the argument object that `save_preset`
    // takes.
    std::string with_preset(std::string_view preset_json) { return "{\"preset\":" + std::string(preset_json) + "}"; }
    // Builds preset JSON from `kPagePreset` by rewriting three exact text spans; `find` must
    // locate each one, so the template has to contain them verbatim.
    std::string preset_named(
        std::string_view name, std::string_view id = "00000000-0000-0000-0000-000000000000", bool builtin = false)
    {
        std::string text(kPagePreset);
        // 6 is the length of `"Mine"` including its quotes, so the quoted name replaces the quoted
        // placeholder whole.
        text.replace(text.find("\"Mine\""), 6, "\"" + std::string(name) + "\"");
        // 36 is the length of a UUID written with hyphens, so the whole placeholder id is
        // replaced.
        text.replace(text.find("00000000-0000-0000-0000-000000000000"), 36, id);
        if (builtin)
            text.replace(text.find("\"isBuiltin\":false"), 17, "\"isBuiltin\":true");
        return text;
    }
};

// A new database starts with six built-in presets, sorted by name and all flagged as built-in.
TEST_F(Bodies, FreshDatabaseListsTheSixBuiltInPresetsByName)
{
    const json::Value list = m_app.ok("list_presets");
    ASSERT_EQ(list.as_array()->size(), 6U);
    std::vector<std::string> names = listed_names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const json::Value& p : *list.as_array())
        EXPECT_EQ(*p.find("isBuiltin"), json::Value(true));
}

// Saving the returned preset again gives back the same preset without adding a row: 6 built-ins +
// 1 user preset = 7 rows.
TEST_F(Bodies, SavingAUserPresetGivesItAnIdOnceAndKeepsItsRow)
{
    const json::Value saved = m_app.ok("save_preset", with_preset(preset_named("zebra")));
    const std::string id = member_text(saved, "id");
    EXPECT_NE(id, "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(m_app.ok("save_preset", with_preset(json::to_string(saved))), saved);
    EXPECT_EQ(count_rows(db_file(), "presets"), 7);
    // The creation time is read now so the rename below can be checked against it.
    const std::string created = query_text(db_file(), "SELECT created_at FROM presets WHERE id = '" + id + "'");

    // Renamed, it moves to its new place among the user presets; its row keeps its first creation time.
    m_app.ok("save_preset", with_preset(preset_named("Alpha", id)));
    // A second user preset, so the order among user presets can be checked.
    m_app.ok("save_preset", with_preset(preset_named("beta")));
    const std::vector<std::string> names = listed_names();
    ASSERT_EQ(names.size(), 8U);
    // Indexes 0 to 5 hold the six built-ins, which come first; from index 6 on are the two user
    // presets in name order.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.end()), (std::vector<std::string> { "Alpha", "beta" }));
    EXPECT_EQ(query_text(db_file(), "SELECT created_at FROM presets WHERE id = '" + id + "'"), created);

    EXPECT_EQ(m_app.ok("get_preset", R"({"id":")" + id + R"("})").find("name")->as_string()[0], "Alpha");
    // A successful delete resolves with JSON `null`; afterwards a lookup fails with
    // `PresetNotFound` carrying the id.
    EXPECT_EQ(m_app.call("delete_preset", R"({"id":")" + id + R"("})"), (Reply { Reply::Kind::Resolved, "null" }));
    EXPECT_EQ(m_app.call("get_preset", R"({"id":")" + id + R"("})"), failed(err::PresetNotFound { id }));
}

// A name of only spaces counts as empty: the save is refused and the table keeps just its six
// built-in rows.
TEST_F(Bodies, InvalidPresetsAreRefusedAndNothingIsStored)
{
    EXPECT_EQ(m_app.call("save_preset", with_preset(preset_named("   "))),
        failed(err::InvalidConfig { "preset name cannot be empty" }));
    EXPECT_EQ(count_rows(db_file(), "presets"), 6);
}

TEST_F(Bodies, BuiltInPresetsAreProtectedByTheFlagTheyCarry)
{
    const json::Value list = m_app.ok("list_presets");
    // The first listed row is a built-in one, since built-in rows are listed before user presets.
    const std::string builtin_id = member_text(list.as_array()->front(), "id");
    const std::string builtin_name = member_text(list.as_array()->front(), "name");
    EXPECT_EQ(m_app.call("delete_preset", R"({"id":")" + builtin_id + R"("})"), failed(err::BuiltinPresetReadOnly {}));
    // Deleting an id that no row has resolves like a successful delete instead of failing.
    EXPECT_EQ(m_app.call("delete_preset", R"({"id":")" + Uuid::random().to_string() + R"("})"),
        (Reply { Reply::Kind::Resolved, "null" }));

    // A built-in preset with the nil id keeps it; a new id with the flag set is listed and protected as
    // built-in.
    const json::Value nil
        = m_app.ok("save_preset", with_preset(preset_named("Nil", "00000000-0000-0000-0000-000000000000", true)));
    EXPECT_EQ(member_text(nil, "id"), "00000000-0000-0000-0000-000000000000");
    const std::string flagged = Uuid::random().to_string();
    m_app.ok("save_preset", with_preset(preset_named("Flagged", flagged, true)));
    EXPECT_EQ(m_app.call("delete_preset", R"({"id":")" + flagged + R"("})"), failed(err::BuiltinPresetReadOnly {}));
    std::vector<std::string> names = listed_names();
    // Six original built-ins plus `Nil` and `Flagged` make eight built-in rows, which must be
    // sorted among themselves.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + 8)) << "built-in rows first, by name";

    // Saved over a built-in id without the flag: stays among the built-in rows, but can then be deleted.
    m_app.ok("save_preset", with_preset(preset_named("AAA replaced", builtin_id, false)));
    names = listed_names();
    EXPECT_EQ(names.front(), "AAA replaced");
    EXPECT_EQ(
        m_app.call("delete_preset", R"({"id":")" + builtin_id + R"("})"), (Reply { Reply::Kind::Resolved, "null" }));
    // Eight rows before the delete: 6 originals + `Nil` + `Flagged`; the overwrite added none, and
    // the delete removes one.
    EXPECT_EQ(count_rows(db_file(), "presets"), 8 - 1);
    (void)builtin_name;
}

// Exact JSON text that `get_settings` resolves with when nothing is stored; it is compared as a
// string, so key order and spelling both matter.
constexpr std::string_view kDefaults
    = R"({"defaultOutputFolder":null,"parallelJobs":1,"theme":"system","hwAccelOverride":"auto",)"
      R"("keepPreviewFiles":false,"verboseFfmpegLog":false,"forcedHwBackend":null,"skipConvertConfirm":false,)"
      R"("uiMode":"queue","libraryFolders":[]})";

TEST_F(Bodies, SettingsDefaultUntilReplacedWhole)
{
    EXPECT_EQ(m_app.call("get_settings"), (Reply { Reply::Kind::Resolved, std::string(kDefaults) }));
    // Reading the defaults writes nothing to the `settings` table.
    EXPECT_EQ(count_rows(db_file(), "settings"), 0);

    // Only the required keys, plus one nobody knows: the answer is normalised and so is what is stored.
    const std::string minimal = R"({"settings":{"parallelJobs":200,"theme":"dark","hwAccelOverride":"softwareOnly",)"
                                R"("keepPreviewFiles":true,"verboseFfmpegLog":false,"extra":1}})";
    const Reply updated = m_app.call("update_settings", minimal);
    const std::string expected
        = R"({"defaultOutputFolder":null,"parallelJobs":200,"theme":"dark","hwAccelOverride":"softwareOnly",)"
          R"("keepPreviewFiles":true,"verboseFfmpegLog":false,"forcedHwBackend":null,"skipConvertConfirm":false,)"
          R"("uiMode":"queue","libraryFolders":[]})";
    EXPECT_EQ(updated, (Reply { Reply::Kind::Resolved, expected }));
    // `get_settings` returns exactly the update's reply, so the stored record was normalised the
    // same way.
    EXPECT_EQ(m_app.call("get_settings"), updated);

    // A record missing a required field stops in the shell; the stored settings stay.
    const Reply refused = m_app.call("update_settings",
        R"({"settings":{"parallelJobs":0,"hwAccelOverride":"auto","keepPreviewFiles":true,"verboseFfmpegLog":false}})");
    EXPECT_EQ(refused.kind, Reply::Kind::RejectedText);
    EXPECT_NE(refused.body.find("theme"), std::string::npos) << refused.body;
    EXPECT_EQ(m_app.call("get_settings"), updated);
}

TEST_F(Bodies, ANewOutputFolderIsRefusedWhenNothingCanBeWrittenThere)
{
    // Builds a full update whose only varying parts are the output folder and the theme.
    const auto with_folder = [](const std::string& folder, std::string_view theme = "system") {
        return R"({"settings":{"defaultOutputFolder":")" + folder + R"(","parallelJobs":1,"theme":")"
            + std::string(theme) + R"(","hwAccelOverride":"auto","keepPreviewFiles":false,"verboseFfmpegLog":false}})";
    };
    const std::string good = (m_dir / "Exports").string();
    // The folder must exist before the update, since a new output folder is checked for writing.
    std::filesystem::create_directories(good);
    const json::Value stored = m_app.ok("update_settings", with_folder(good));

    // /sys takes no new file, not even from root.
    EXPECT_EQ(m_app.call("update_settings", with_folder("/sys/out")),
        failed(err::Io { "cannot write to the output folder /sys/out: Permission denied (os error 13)" }));
    EXPECT_EQ(m_app.ok("get_settings"), stored) << "a refused update stores nothing";

    // A folder stored earlier that went bad since does not block the other settings, which are saved whole.
    std::filesystem::remove(good);
    // The stored folder is replaced by a regular file with the same path.
    std::ofstream(good) << "now a file";
    // Re-sending the same stored folder is not checked again, so this update succeeds.
    EXPECT_EQ(member_text(m_app.ok("update_settings", with_folder(good, "dark")), "theme"), "dark");
    // Clearing it is always accepted; choosing it again is checked again.
    m_app.ok("update_settings",
        R"({"settings":{"defaultOutputFolder":null,"parallelJobs":1,"theme":"dark","hwAccelOverride":"auto",)"
        R"("keepPreviewFiles":false,"verboseFfmpegLog":false}})");
    // After the folder was cleared, the same path counts as newly chosen, is checked again, and is
    // refused because it is now a file.
    EXPECT_EQ(m_app.call("update_settings", with_folder(good)),
        failed(err::Io { "the output folder " + good + " is not a folder" }));
}

TEST_F(Bodies, DamagedStoredSettingsReadAsDefaultsAndAreOverwritten)
{
    m_app.ok("update_settings",
        R"({"settings":{"parallelJobs":0,"theme":"light","hwAccelOverride":"auto",)"
        R"("keepPreviewFiles":false,"verboseFfmpegLog":true}})");
    // Runs raw SQL through `query_text` so the stored JSON under `app_settings` no longer parses.
    query_text(db_file(), "UPDATE settings SET value = '{broken' WHERE key = 'app_settings'");
    // Settings that cannot be parsed are read as the defaults instead of as an error.
    EXPECT_EQ(m_app.call("get_settings"), (Reply { Reply::Kind::Resolved, std::string(kDefaults) }));
    const json::Value stored = m_app.ok("update_settings",
        R"({"settings":{"parallelJobs":0,"theme":"light","hwAccelOverride":"auto","keepPreviewFiles":false,)"
        R"("verboseFfmpegLog":true}})");
    EXPECT_EQ(m_app.ok("get_settings"), stored);
    // A `parallelJobs` of 0 is stored and returned as unsigned 0, not replaced by a default.
    EXPECT_EQ(*stored.find("parallelJobs"), json::Value(std::uint64_t { 0 }));
}

} // namespace
} // namespace reelmint::testing
