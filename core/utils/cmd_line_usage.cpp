/*
 * Supplies the command-line help as one constant text: a single function returns a pointer to a
 * raw string literal. The literal has static storage, so the pointer stays valid for the whole run
 * and a caller need not free it. Nothing here reads or checks arguments. The text only describes
 * options, so it stays correct only while it is kept in step with the code that parses them.
 */
#include "core/utils/cmd_line.h"

// Each call returns the same pointer to the same text. The function keeps no state and takes no
// lock, so any thread may call it at any time.
const char* cmd_line_usage_text() {
    // The R"( ... )" raw literal keeps quotes, backslashes and line breaks exactly as typed, so
    // the help prints as laid out here with no escaping. The sequence )" must never appear inside
    // it, since that would end the literal early. The text starts right after the opening
    // parenthesis and ends with the line break before the closing one, so it finishes with a
    // newline, and its blank lines and four-space indents are part of the output.
    return R"(Usage: Kestrion [options...]

Options are written "--flag" or "--flag=value"; a value holding blanks is enclosed
in double quotes. Options may come in any order; when an option is given twice the
later value wins. Flags that do not apply to a program are ignored.

--help
-h
    Prints this text and quits.

--no_sound
    Starts without opening any sound device.

--missing_strings
    Writes every user-interface text that the chosen translation lacks to the file
    "Untranslated Strings.txt" in the working folder, once per text.

--lang=<lang code>
    Uses the given language for this run instead of the saved choice, for example
    --lang=de or --lang=ja.

--allow_rosetta
    Allows the program to run under a binary translation layer.

OPTIONS TO AUTO-CONFIGURE KESTRION

--pref:<key>=<value>
    Overrides one saved preference for this run. The key is the name under which
    the preference is stored; the value replaces the stored one, also when the
    preference file does not exist yet.

--dref:<ref>=<value>
    Sets a named data value to the given value at start-up.

OPTIONS TO DISABLE HARDWARE ACCELERATION

--no_vbos
    Keeps vertex data in system memory instead of vertex buffer objects.
--no_fbos
    Draws without frame buffer objects.
--no_pbos
    Uploads textures without pixel buffer objects.
--no_sprites
    Draws point sprites as small quads.
--no_pixel_counters
    Does not use occlusion queries.
--no_aniso_filtering
    Turns anisotropic texture filtering off.
--no_hw_mipmap
    Builds texture mipmaps on the processor instead of the graphics card.
--no_fshaders
    Does not use fragment shaders.
--no_vshaders
    Does not use vertex shaders.
--no_glsl
    Does not use the OpenGL shading language.
--limited_glsl
    Uses only a basic subset of the shading language.
--unlimited_glsl
    Uses every shading-language feature the driver reports.
--no_threaded_ogl
    Loads textures on the main thread only.

OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION

--use_vbos
    Uses vertex buffer objects even where the driver is known to have trouble.
--use_sprites
    Uses point sprites even where the driver is known to have trouble.
--use_fshaders
    Uses fragment shaders even where the driver is known to have trouble.
--use_vshaders
    Uses vertex shaders even where the driver is known to have trouble.
--use_glsl
    Uses the shading language even where the driver is known to have trouble.
--use_fbos
    Uses frame buffer objects even where the driver is known to have trouble.
--force_run
    Runs even when the graphics driver is below the minimum requirements. Drawing
    may be wrong or slow.
--fake_vr
    Pretends that a head-mounted display is attached, for testing.

WINDOWING OPTIONS

--full=<width>x<height>
    Runs full screen at the given resolution.
--window=<width>x<height>
    Runs in a window of the given size.

OPTIONS FOR IMPROVING REPRODUCIBILITY

--weather_seed=<number>
    Seeds the weather generator with the given number so that runs repeat.
--time_seed=<number>
    Seeds everything that depends on the clock with the given number.

FRAMERATE TEST

--fps_test=n
    Runs a frame-rate test at level n. A replay file must be given with
    --load_smo=<file>; the result is written when the replay ends.
--verbose
    Writes the frame rate of every second of the test, not only the summary.
--require_fps=n
    Ends a frame-rate test with a failure when the mean frame rate is below n.
--qa_script=<file>
    Runs the given test script and quits when it ends.
)";
}
