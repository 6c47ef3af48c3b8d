#pragma once
// How much room an installation needs against what its disk offers: the report
// text, the test behind the Next buttons of the location and disk pages, and the
// small body screen that shows the report for install_folder.
#include <string>

#include "core/GUI/gui_widget_controller.h"

// Bytes a second of the last full-product directory download of this run; 0 until
// one has finished.
float& directory_download_rate();

// The report for the volume that holds the parent folder of path: its size, the
// free space, the space needed and (after a full-product directory download) the
// download's size and time, then the enough or not-enough sentence. "" when the
// volume cannot be measured. Computes the totals first while disk_kb is 0.
std::string disk_space_report(const std::string& path, const std::string& enough, const std::string& not_enough);

// The free space of install_folder's volume, in kilobytes of 1000 bytes, is
// strictly greater than the space needed; true when it cannot be measured.
bool enough_disk_space();

class ins_ui_show_disk_space : public gui_widget_controller {
public:
    // Both sentences already translated.
    ins_ui_show_disk_space(const std::string& enough, const std::string& not_enough);

    // Recomputes the report, so it follows the totals, the folder and the free space.
    void update() override;

    const std::string& report() const { return m_report; }

private:
    std::string m_enough;
    std::string m_not_enough;
    std::string m_report;
};
