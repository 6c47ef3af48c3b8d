/*
 * Builds the license-agreement wizard step and its screen. The step owns the agreed flag.
 * create_screen hands the screen a pointer to that flag, the screen's checkbox writes it, and go
 * reads it to decide whether Next is offered. The usage-data checkbox works through get_value and
 * set_value on installer_state::send_analytics. The step's constructor sets that flag to 1, and a
 * change from 0 to nonzero starts an analytics session. The supplier's terms come from one static
 * table and are laid out in a scrolling column.
 */
#include "app/Installer-f/ins_eula.h"

#include <cmath>

#include "app/Installer-f/ins_analytics.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_layout.h"
#include "core/utils/TRN_translate.h"

namespace {

enum : int {
    style_body = 7,
    style_terms_heading = 29,
    style_terms_introduction = 26,
    style_terms = 3,
};

const int color_terms_background = 41;

// The usage checkbox's control id and the Learn More command id; set_value and run_command do not
// compare against them.
const int control_send_usage_data = 0;
const int command_learn_more = 1;

}  // namespace

// A mutable static shared by every caller, so a change affects every screen built after it.
std::string& ins_bullet_prefix() {
    static std::string prefix = "\u2022 ";
    return prefix;
}

// Built once on the first call and kept for the rest of the process; every screen reads the same
// untranslated text.
const ins_supplier_terms& ins_eula_supplier_terms() {
    static const ins_supplier_terms terms = {
        "Kestrion contains aeronautical navigation data (airports, runways, navigation aids, fixes, airways and "
        "procedures) that a third-party data supplier (the \"Supplier\") licenses to Orvellan for use in the "
        "simulator. By installing or using Kestrion you accept the following terms, which apply to that data in "
        "addition to the End User License Agreement.",
        {
            "1. For simulation only. The navigation data is supplied for entertainment and flight simulation and for "
            "nothing else. In particular:",
            "2. Licence. The Supplier grants you a personal, non-exclusive and non-transferable licence to use the "
            "navigation data inside Kestrion, on the computers on which the End User License Agreement lets you use "
            "Kestrion.",
            "3. Ownership. The navigation data and its compilation remain the property of the Supplier and its "
            "licensors. You receive no right in them other than the licence in section 2.",
            "4. No extraction. You may not copy, extract, export, convert or decode the navigation data, in whole "
            "or in part, for use outside Kestrion.",
            "5. No redistribution. You may not sell, rent, lend, share, publish or otherwise give the navigation "
            "data to anyone else, on its own or as part of another product.",
            "6. Updates. Updated navigation data may be offered from time to time. Updates are covered by these "
            "terms; neither the Supplier nor Orvellan is obliged to provide them.",
            "7. No warranty. The navigation data is provided \"as is\", without any warranty, express or implied, "
            "including any warranty of accuracy, completeness, currency or fitness for a particular purpose.",
            "8. Limitation of liability. As far as the law allows, neither the Supplier nor Orvellan is liable for "
            "any loss or damage that arises from the use of the navigation data or from being unable to use it.",
            "9. Indemnity. You will hold the Supplier and Orvellan harmless from any claim that arises from your use "
            "of the navigation data in breach of these terms.",
            "10. Termination. Your licence to the navigation data ends automatically when you breach these terms. "
            "You must then stop using the data and delete every copy of it.",
            "11. Export. You will comply with every export and import law that applies to the navigation data.",
            "12. Third-party beneficiary. The Supplier is a beneficiary of these terms and may enforce them against "
            "you directly.",
            "13. Severability. If a court holds any part of these terms unenforceable, the rest of them remains in "
            "full effect.",
            "14. Precedence. Where these terms and the End User License Agreement disagree about the navigation "
            "data, these terms prevail.",
            "15. Contact. Questions about these terms can be sent to support@kestrion.invalid. More information is "
            "available at www.kestrion.invalid.",
        },
        {
            "a) Never use the data to plan, conduct or check a real flight, or for any other real-world navigation.",
            "b) The data may be incomplete, simplified or out of date, and it is not revised on the schedule of "
            "official aeronautical publications.",
            "c) No aviation authority has checked or approved the data.",
            "d) Maps, charts, flight plans and displays that the simulator draws from the data are not official "
            "charts.",
            "e) The data may not be relied on for training that counts toward a pilot's licence, rating or "
            "certificate.",
            "f) Before any real flight you alone are responsible for obtaining current, official aeronautical "
            "information.",
        },
        "By ticking \"I agree to the terms of the EULA\" you confirm that you have read, understood and accepted "
        "these additional terms.",
    };
    return terms;
}

// ---- the step ----

see_eula::see_eula(wizard_collection* owner) : wizard_func(owner, "License", "EULA") {
    // Runs on each construction, so a step built later ticks the usage box again even if the user
    // had cleared it.
    ins_state().send_analytics = 1;
}

wizard_target see_eula::go(wizard_page& page) {
    page.title = TRN_translate("End User License Agreement");
    page.back = owner->previous_step(this);
    // A null target gives no Next until m_agreed, which the screen's checkbox writes, becomes
    // true.
    page.next = m_agreed ? owner->next_step(this) : wizard_target(nullptr);
    return this;
}

// The screen keeps a pointer into this step, so the step must outlive every screen it makes.
gui_widget_controller* see_eula::create_screen() { return new ins_ui_eula(&m_agreed); }

// ---- the screen ----

ins_ui_eula::ins_ui_eula(bool* agreed) : gui_layout_widget_controller("EULA WC") {
    ins_layout_builder b(this);
    b.begin_packer("EULA outer container");

    // The packer places the top and bottom blocks first; the terms, packed with fill afterwards,
    // get the space between them and scroll inside it.
    b.pack_top();
    b.begin_column(gui_align_fill, gui_align_fill, "EULA body container");
    b.set_margins_and_spacing(0, 8, 0, 8, 8);  // left, bottom, right, top, spacing
    // The same prefix goes before each summary statement; a change made through ins_bullet_prefix
    // before this runs shows here.
    const std::string& bullet = ins_bullet_prefix();
    b.add_static_text(bullet + TRN_translate("Kestrion is licensed to you, not sold: you may install it and use it on "
                                             "your own computers under the terms of this agreement."),
                      style_body);
    b.add_static_text(bullet + TRN_translate("You may not make copies of Kestrion or of its discs, except one backup "
                                             "copy for your own use."),
                      style_body);
    b.add_static_text(bullet + TRN_translate("You may not distribute the scenery, aircraft, images or any other artwork "
                                             "of Kestrion without written permission from Orvellan."),
                      style_body);
    b.add_spacer();
    // Writes the step's flag through the binding; -1 leaves the row without an id.
    b.add_bound_checkbox_row(TRN_translate("I agree to the terms of the EULA"), bind_bool(agreed), "", true, -1);
    b.add_spacer();
    b.add_static_text(TRN_translate("Additional Terms of the Navigation Data Supplier"), style_terms_heading);
    b.end_container();

    b.pack_bottom();
    b.begin_column(gui_align_fill, gui_align_fill, "Analytics container");
    b.set_margins_and_spacing(0, 16, 0, 0, 0);
    b.add_static_text(TRN_translate("Help make Kestrion better by allowing Kestrion to send us information about how "
                                    "you use it. We do not collect personally identifying information."),
                      style_body);
    b.add_spacer();
    b.begin_packer("Checkbox and more btn");
    b.pack_right();
    b.add_tertiary_button(TRN_translate("Learn More"), command_learn_more, 15, 12);
    b.set_help_text(TRN_translate("Click to learn more about how Orvellan collects diagnostic information"));
    b.pack_fill();
    // Answered through this class's get_value and set_value under control_send_usage_data.
    b.add_checkbox_row(TRN_translate("Send diagnostic and usage data to Orvellan"), control_send_usage_data,
                       TRN_translate("If you check this, Kestrion will send usage data to Orvellan so we can learn "
                                     "how you use Kestrion and make it better."),
                       false);
    b.end_container();
    b.end_container();

    b.pack_fill();
    b.begin_scroll_area();
    b.begin_column(gui_align_fill, gui_align_fill, "EULA terms");
    // Only the terms column gets a solid background fill, at full strength 1.0.
    b.add_solid_background(color_terms_background, 1.0f);
    b.set_margins_and_spacing(8, 8, 8, 16, 16);
    const ins_supplier_terms& terms = ins_eula_supplier_terms();
    b.add_static_text(terms.introduction, style_terms_introduction);
    // The indented column of lettered paragraphs follows only the first section (index 0), so they
    // read as that section's list.
    for (size_t i = 0; i < terms.sections.size(); ++i) {
        b.add_static_text(terms.sections[i], style_terms);
        if (i != 0) continue;
        b.begin_column(gui_align_fill, gui_align_fill, "EULA section 1 paragraphs");
        // A left margin of 32 indents the lettered paragraphs under section 1.
        b.set_margins_and_spacing(32, 0, 0, 0, 8);
        for (const std::string& p : terms.section_1_paragraphs) b.add_static_text(p, style_terms);
        b.end_container();
    }
    b.add_static_text(terms.closing, style_terms);
    b.end_container();
    b.end_container();

    // Closes the outer packer opened first; every begin above has its end before the root is
    // attached.
    b.end_container();
    b.attach_root();
}

// Ignores the id: whatever control asks, the answer is the usage flag as 1 or 0.
float ins_ui_eula::get_value(int) { return ins_state().send_analytics != 0 ? 1.0f : 0.0f; }

void ins_ui_eula::set_value(int id, float value) {
    // The base class sees every value, even one that is then ignored here.
    gui_layout_widget_controller::set_value(id, value);
    if (std::isnan(value)) return;
    // Clamped first: a float far outside int's range has no integer to round to.
    const float limit = 1e9f;
    // For example, 3e12 becomes 1e9 before rounding.
    const float v = value > limit ? limit : value < -limit ? -limit : value;
    const int was = ins_state().send_analytics;
    // Halves round away from zero: 0.5 gives 1, 0.4 gives 0, and -0.5 gives -1, which counts as
    // ticked.
    ins_state().send_analytics = static_cast<int>(std::lround(v));
    // Only a change from 0 to nonzero starts a session; setting an already ticked box again starts
    // none.
    if (was == 0 && ins_state().send_analytics != 0) ins_analytics_start_session();
}

void ins_ui_eula::run_command(int) {
    // Does nothing when no shell_open hook is installed; the id is not checked, so any command
    // opens the page.
    if (auto open = ins_get_hooks().shell_open)
        open("http://" + ins_lookup_host() + "/_lookup_11_/installer_about_analytics.html");
}
