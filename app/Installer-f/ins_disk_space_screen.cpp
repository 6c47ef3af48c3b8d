/*
 * Measures an install volume against the space the install needs and turns the result into report
 * text. disk_space_report and enough_disk_space both read disk_kb from the shared installer_state
 * and compare it with the volume's free space in kilobytes of 1000 bytes. The screen class
 * recomputes its report on every update and shows it through a bound string.
 */
#include "app/Installer-f/ins_disk_space_screen.h"

#include <cstdint>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_utils.h"
#include "core/utils/TRN_translate.h"

namespace {
enum : int { style_report = 7 };
}

// A function-local static, so every caller reads and writes the same value through the reference;
// it stays 0 until someone stores a rate.
float& directory_download_rate() {
    static float rate = 0.0f;
    return rate;
}

std::string disk_space_report(const std::string& path, const std::string& enough, const std::string& not_enough) {
    installer_state& st = ins_state();
    if (st.disk_kb == 0) update_install_totals();
    uint64_t total_bytes = 0, free_bytes = 0;
    if (FILE_get_free_space(path, &total_bytes, &free_bytes) != 0) return "";
    // Bytes are divided as integers before the conversion, so 2,500,999 bytes count as 2500
    // kilobytes.
    const double disk_size = static_cast<double>(total_bytes / 1000);
    const double free_space = static_cast<double>(free_bytes / 1000);
    // The not-enough sentence appears only when the need is strictly greater; equal amounts get
    // the enough sentence.
    const std::string& status = st.disk_kb > free_space ? not_enough : enough;
    const float rate = directory_download_rate();
    if (rate > 0) {
        // The time is kilobytes times 1000 over bytes a second: 500,000 kB at 2,000,000 B/s gives
        // 250 seconds.
        return TRN_substitute(
            TRN_translate("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk space needed to "
                          "install: %3:required disk space%\nDownload size: %4:download size% (%5:download time%)\n\n"
                          "%6:status message%"),
            size_text(disk_size), size_text(free_space), size_text(st.disk_kb), size_text(st.download_kb),
            duration_text(st.download_kb * 1000.0 / rate), status);
    }
    return TRN_substitute(TRN_translate("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk "
                                        "space needed to install: %3:required disk space%\n\n%4:status message%"),
                          size_text(disk_size), size_text(free_space), size_text(st.disk_kb), status);
}

bool enough_disk_space() {
    uint64_t free_bytes = 0;
    // A failed measurement answers true, so it never blocks a caller.
    if (FILE_get_free_space(install_folder(), nullptr, &free_bytes) != 0) return true;
    return static_cast<double>(free_bytes / 1000) > ins_state().disk_kb;
}

ins_ui_show_disk_space::ins_ui_show_disk_space(const std::string& enough, const std::string& not_enough)
    : gui_widget_controller("Support btn"), m_enough(enough), m_not_enough(not_enough) {
    ins_layout_builder b(this);
    b.begin_row_with_margins(3, 1, 0, 8, 0, 0, 0, "Support btn frame");
    b.add_provided_text(bind_string(&m_report, false), style_report);
    b.end_container();
    b.attach_root();
}

void ins_ui_show_disk_space::update() { m_report = disk_space_report(install_folder(), m_enough, m_not_enough); }
