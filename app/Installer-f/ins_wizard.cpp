/*
 * Carries out wizard navigation. A step's neighbours come from its owning wizard_collection, and
 * fail records an error in that wizard and jumps to its last step. wizard_resolve_at_startup and
 * ins_wizard_driver::navigate both follow resolve chains one hop at a time through resolve_once.
 * Each chain stops when a step answers itself, or after max_resolve_hops. The driver's frame
 * rebuilds the step titles and a fresh page, calls go, and passes the answer to navigate, which
 * the buttons also use. Once m_quitting is set, no further move is made and go is not called
 * again.
 */
#include "app/Installer-f/ins_wizard.h"

#include <algorithm>

#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

namespace {

// A resolve chain longer than this is a cycle between steps; the window would
// hang in it, so the chain stops where it is.
constexpr int max_resolve_hops = 64;

// One hop of a resolve chain; a step that answers null stays itself.
wizard_func* resolve_once(wizard_func* step) {
    // A null answer counts as staying, so callers detect the end of a chain by comparing the
    // result with the step they passed in.
    wizard_func* r = step->resolve();
    return r ? r : step;
}

}  // namespace

bool wizard_page::shows_choice(int i) const {
    // Both bounds apply: with 12 labels, i = 10 has a label but no button, so this answers false.
    return i >= 0 && i < wizard_shown_rows && static_cast<size_t>(i) < choice_labels.size();
}

std::string wizard_page::choice_label(int i) const {
    return i >= 0 && static_cast<size_t>(i) < choice_labels.size() ? choice_labels[static_cast<size_t>(i)] : std::string();
}

wizard_target wizard_page::choice_target(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= choice_targets.size()) return nullptr;
    return choice_targets[static_cast<size_t>(i)];
}

wizard_func::wizard_func(wizard_collection* owner_, const std::string& english_title, const std::string& label_)
    : owner(owner_), title(TRN_translate(english_title, 0)), label(label_) {}

wizard_func::~wizard_func() = default;

gui_widget_controller* wizard_func::create_screen() { return nullptr; }
wizard_func* wizard_func::resolve() { return this; }
void wizard_func::on_leave() {}
int wizard_func::confirm_leave(int) { return 1; }
int wizard_func::skip_when_going_back() { return 0; }

wizard_func* wizard_func::previous() const { return owner ? owner->previous_step(this) : nullptr; }
wizard_target wizard_func::next() const { return owner ? owner->next_step(this) : wizard_target(); }

wizard_target wizard_func::fail(result_code code, const std::string& text) {
    if (!owner) return this;
    // A zero code is replaced by an own-domain failure, so error_code is never left at 0 once fail
    // has run.
    owner->error_code = code ? code : make_failure_code(rc_domain_own, 0);
    owner->error_text = text;
    wizard_func* last = owner->last_step();
    // In an empty wizard the failing step answers itself, which navigate treats as staying.
    return last ? wizard_target(last) : wizard_target(this);
}

wizard_collection::wizard_collection(wizard_func* owner_) : owner(owner_) {}

wizard_collection::~wizard_collection() {
    // The collection deletes every step it lists, so each must be heap-allocated and listed in one
    // wizard only.
    for (wizard_func* s : steps) delete s;
    steps.clear();
    error_text.clear();
}

wizard_target wizard_collection::next_step(const wizard_func* step) const {
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] != step) continue;
        // With three steps, next_step(steps[2]) is quit, while next_step(steps[1]) is steps[2].
        if (i + 1 == steps.size()) return wizard_target::quit();
        return steps[i + 1];
    }
    return nullptr;
}

wizard_func* wizard_collection::previous_step(const wizard_func* step) const {
    auto it = std::find(steps.begin(), steps.end(), step);
    if (it == steps.end()) return nullptr;
    // With steps A, B, C where B skips, the walk from C passes B and answers A; from A nothing is
    // earlier, so owner is answered.
    while (it != steps.begin()) {
        --it;
        if ((*it)->skip_when_going_back() == 0) return *it;
    }
    return owner;
}

wizard_func* wizard_collection::last_step() const { return steps.empty() ? nullptr : steps.back(); }

wizard_func* wizard_resolve_at_startup(wizard_func* first) {
    wizard_func* step = first;
    for (int hops = 0; step; ++hops) {
        log_printf(log_debug, "WIZ", "Starting installer... opening wizard step \"%s\"", step->label.c_str());
        wizard_func* r = resolve_once(step);
        // A step that resolves to itself ends the chain normally.
        if (r == step) break;
        // The counter reaches the limit on the 65th change of step, and that step is returned
        // without being resolved.
        if (hops == max_resolve_hops) {
            log_printf(log_error, "WIZ", "Wizard step \"%s\" keeps passing on to other steps; staying there.",
                       r->label.c_str());
            return r;
        }
        step = r;
    }
    return step;
}

ins_wizard_driver::ins_wizard_driver(wizard_func* first) : m_current(first) {}

wizard_move ins_wizard_driver::frame() {
    // A step that was left to quit would start its work again in the frames before
    // the program ends.
    if (m_quitting) return wizard_move::none;
    // A step without a wizard leaves the previous titles and index in place; otherwise m_index
    // stays -1 only when the step is not among its own wizard's steps.
    if (wizard_collection* w = m_current->owner) {
        m_titles.clear();
        m_index = -1;
        for (size_t i = 0; i < w->steps.size(); ++i) {
            m_titles.push_back(w->steps[i]->title);
            if (w->steps[i] == m_current) m_index = static_cast<int>(i);
        }
    }
    // Reset before go, so nothing from the previous frame's page survives into this one.
    m_page.reset();
    return navigate(m_current->go(m_page), wizard_cause_frame);
}

wizard_move ins_wizard_driver::navigate(wizard_target target, int cause) {
    if (m_quitting) return wizard_move::none;
    // A step that answers null from go, or a disabled button: nowhere to go.
    if (target.is_null() || target.step() == m_current) return wizard_move::none;
    // Per-frame answers move without asking; only user-caused moves can be refused.
    if (cause != wizard_cause_frame && m_current->confirm_leave(cause) == 0) return wizard_move::none;
    // on_leave runs before every outcome below, including run_sim, which keeps the left step
    // current.
    m_current->on_leave();
    if (target.is_quit()) return quit();
    if (target.is_run_sim()) return wizard_move::run_sim;

    std::string previous_title = m_current->title;
    m_current = target.step();
    for (int hops = 0;; ++hops) {
        wizard_func* called = m_current;
        m_current = resolve_once(called);
        // Logs only when the title changes, so hops between steps sharing a title add no lines.
        if (m_current->title != previous_title)
            log_printf(log_debug, "WIZ", "Advancing from wizard step \"%s\" to \"%s\"", previous_title.c_str(),
                       m_current->title.c_str());
        previous_title = m_current->title;
        // The loop ends when the step just called resolves to itself, leaving m_current as the
        // step to show.
        if (m_current == called) break;
        if (hops == max_resolve_hops) {
            log_printf(log_error, "WIZ", "Wizard step \"%s\" keeps passing on to other steps; staying there.",
                       m_current->label.c_str());
            break;
        }
    }
    return wizard_move::moved;
}

wizard_move ins_wizard_driver::next() {
    // Quitting through Next skips both confirm_leave and on_leave.
    if (m_page.next.is_quit()) return quit();
    return navigate(m_page.next, wizard_cause_next);
}

wizard_move ins_wizard_driver::cancel() {
    // Repeated cancels after a quit keep reporting quit without leaving the step again.
    if (m_quitting) return wizard_move::quit;
    if (m_current->confirm_leave(wizard_cause_cancel) == 0) return wizard_move::none;
    m_current->on_leave();
    return quit();
}

void ins_wizard_driver::leave_for_quit() {
    // The guard keeps on_leave from running twice when a move to quit already left the step.
    if (m_quitting) return;
    m_current->on_leave();
    m_quitting = true;
}

wizard_move ins_wizard_driver::quit() {
    m_quitting = true;
    return wizard_move::quit;
}
