#include "core/ui_modal/modal_alert.h"

#include <GL/gl.h>

#include <string>

#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_stream.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/alert_windows.h"
#include "core/ui_modal/modal_screen.h"
#include "core/utils/alert.h"

namespace {

// The window's close request that came while an alert waited. No command runs in a
// modal frame, so it waits for the alert's end and then goes to the window's own
// close callback, as it would have outside the alert.
bool close_requested = false;

void note_close_request(kestrion_window*, void*, void*, void*) { close_requested = true; }

void close_after_alert() {
    if (!close_requested) return;
    close_requested = false;
    // A quit under way already takes the road the close would ask for.
    if (MACIBM_quit_asked() || MACIBM_display_lost()) return;
    if (kestrion_window* main = WMG_main_window_object()) main->on_close();
}

}  // namespace

void MACIBM_end_pending_drawing() {
    // A batch can be open only while the draw list replays its text: its fonts are
    // the ones it holds. Ended here, the caller's own end later is ignored.
    OGL_draw_list& list = OGL_main_draw_list();
    for (const auto& layer : list.text_layers)
        for (const auto& entry : layer)
            while (entry.first.font && entry.first.font->batch_nesting() > 0) entry.first.font->end_batch();
    OGL_immediate_stream().flush();
    if (list.context) list.flush();
}

void MACIBM_run_modal_alert(const macibm_alert_content& content, unsigned type) {
    const int mode = MACIBM_screen().screen_mode;
    macibm_alert_wc* alert = MACIBM_alert_window();
    macibm_language_wc* language = MACIBM_language_window();
    gui_widget_controller* window = type == alert_choose_language ? static_cast<gui_widget_controller*>(language)
                                                                  : static_cast<gui_widget_controller*>(alert);
    if (!window) {
        // Nothing to show it in: the system box still tells the user.
        if (type != alert_choose_language && MACIBM_alert_hooks().message_box)
            MACIBM_alert_hooks().message_box(
                "Tarnwick Message", (content.text1 ? *content.text1 : "") + "\n" + (content.text2 ? *content.text2 : "") +
                                        "\n" + (content.text3 ? *content.text3 : "") + "\n" +
                                        (content.plain4   ? *content.plain4
                                         : content.link4  ? *content.link4
                                         : content.button4 ? "[ " + *content.button4 + " ]"
                                                           : std::string()));
        return;
    }
    if (OGL_context* ctx = OGL_current_context()) {
        OGL_gl_table& gl = OGL_gl();
        for (int i = 0; i < 30; ++i)
            if (gl.GetError) gl.GetError();
        MACIBM_end_pending_drawing();
        OGL_bind_framebuffer(0);
        if (gl.BlendFunc) gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ctx->blend_mode = 3;  // set directly: the next mode change applies itself again
        OGL_disable_scissor();
        using polygon_mode_fn = void(APIENTRY*)(GLenum, GLenum);
        const auto polygon_mode =
            OGL_get_proc_loader() ? reinterpret_cast<polygon_mode_fn>(OGL_get_proc_loader()("glPolygonMode")) : nullptr;
        if (polygon_mode) polygon_mode(GL_FRONT_AND_BACK, GL_FILL);
    }
    MACIBM_set_screen_mode(994, 0);
    MACIBM_alert_dismissed() = 0;
    gui_widget_controller* previous = gui_get_root_controller();
    if (type != alert_choose_language) alert->set_content(content);
    gui_set_root_controller(window, 1);
    const std::pair<float, float> offset = MACIBM_modal_take_state();
    MACIBM_host_hooks& h = MACIBM_hooks();
    // Worker alerts drained by the modal frames would be alerts inside this one, which
    // end the process: they wait in their queue for the next ordinary frame.
    void (*const drain)() = h.drain_worker_alerts;
    h.drain_worker_alerts = nullptr;
    // The window's close request ends the wait; its own callback runs once the alert
    // has ended (close_after_alert).
    kestrion_window* const main = WMG_main_window_object();
    const kestrion_window_close_fn close_fn = main ? main->m_close_fn : nullptr;
    void* const close_data = main ? main->m_close_data : nullptr;
    if (main) main->set_close_callback(note_close_request, nullptr);
    // A quit request that comes while the alert is up (SIGTERM, SIGINT) ends the wait,
    // or the program could not be stopped while an alert shows; so does a lost
    // display, where nobody can answer. An alert raised once a quit was asked never
    // gets here: the alert call passes it over.
    // The harness does not step here: an alert shown as a window holds it until the
    // user answers (runs that must not stall have their alerts logged instead).
    while (!MACIBM_alert_dismissed() && !close_requested && !MACIBM_display_lost() && !MACIBM_quit_asked()) {
        MACIBM_modal_draw_frame();
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0.0f;
    }
    if (!MACIBM_alert_dismissed()) MACIBM_alert_log_passed_over(type);
    if (main && WMG_main_window_object() == main) main->set_close_callback(close_fn, close_data);
    h.drain_worker_alerts = drain;
    if (type == alert_fatal || type == alert_assertion) return;
    // An answer cut short by a quit leaves no content behind.
    if (type != alert_choose_language) alert->reset_content();
    MACIBM_modal_leave(mode, offset, previous);
    // Without a screen before it, the answered window does not stay the root.
    if (!previous) gui_set_root_controller(nullptr, 2);
}

void host_gui_install_alerts() {
    MACIBM_alert_hooks().run_modal_alert = MACIBM_run_modal_alert;
    MACIBM_alert_hooks().quit_asked = MACIBM_quit_asked;
    MACIBM_alert_hooks().after_alert = close_after_alert;
    MACIBM_hooks().create_alert_windows = MACIBM_create_alert_windows;
}
