/*
 * Implements the controller base: the controller tree and its root widgets, activation walks,
 * deferred deletion, and per-frame polling that turns changed values, texts and bound variables
 * into postcards and a repaint. Each frame update_tree runs update and then poll_changes down the
 * tree, and post_frame_tree runs post_frame. The tree walks copy the child list first and skip any
 * child removed meanwhile, so handlers may remove children mid-walk; children added meanwhile are
 * not visited in that walk. Watches compare the provider's current value, or the hash of its text,
 * with the last one seen.
 */
#include "core/GUI/gui_widget_controller.h"

#include <algorithm>

#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_picture.h"

namespace {
template <typename T>
bool erase_first(std::vector<T*>& v, T* item) {
    auto it = std::find(v.begin(), v.end(), item);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

bool contains(const std::vector<gui_widget_controller*>& v, const gui_widget_controller* c) {
    return std::find(v.begin(), v.end(), c) != v.end();
}

// Sends each postcard in order; those whose listeners are all gone are dropped
// after their turn.
void send_and_prune(std::list<std::unique_ptr<UTL_postcard>>& postcards) {
    for (auto it = postcards.begin(); it != postcards.end();) {
        (*it)->send();
        // Erasing through the iterator keeps the remaining postcards in order.
        if ((*it)->has_no_listeners()) it = postcards.erase(it);
        else ++it;
    }
}
}  // namespace

std::vector<gui_widget_controller*>& gui_delete_later_list() {
    // Built on first use and shared by all callers.
    static std::vector<gui_widget_controller*> list;
    return list;
}

uint64_t gui_text_hash(const std::string& text) {
    // Starts at the offset basis; each byte is xored in, then the product with the prime wraps
    // modulo 2^64.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

gui_widget_controller::gui_widget_controller(std::string name) : m_name(std::move(name)) {}

gui_widget_controller::~gui_widget_controller() {
    m_destroying = true;
    // A controller deleted by its parent while also queued must not be deleted
    // again at the end of the frame.
    erase_first(gui_delete_later_list(), this);
    if (gui_get_root_controller() == this) gui_forget_root_controller();
    // Unlinking from the parent keeps it from deleting this again through its own child list.
    if (m_parent) m_parent->remove_child(this);
    std::vector<gui_widget_controller*> children;
    children.swap(m_children);
    // Each child's m_parent is nulled before the delete so its destructor does not call
    // remove_child on this controller.
    for (gui_widget_controller* child : children) {
        child->m_parent = nullptr;
        delete child;
    }
    delete m_root_widget;
    m_root_widget = nullptr;
    m_bindings.clear();
    m_value_watches.clear();
    m_text_watches.clear();
}

void gui_widget_controller::collect_commanders(std::vector<gui_commander*>& out) {
    out.clear();
    // The root widget is the controller's only commander child.
    if (m_root_widget) out.push_back(m_root_widget);
}

bool gui_widget_controller::key_char(int, int k, int flags) {
    // Only a top-level controller takes Tab (key 9); it consumes both press and release but cycles
    // focus only on the press, passing whether shift is held.
    if (!is_top_level() || k != 9) return false;
    if (flags & gui_mod_key_down) gui_focus_cycle((flags & gui_mod_shift) != 0, m_root_widget);
    return true;
}

void gui_widget_controller::show_widget(int id) {
    // Unknown ids are ignored, and only the visibility field changes; no invalidation is made.
    if (gui_widget* w = find_widget(id)) w->m_visibility = 1.0f;
}

void gui_widget_controller::hide_widget(int id) {
    if (gui_widget* w = find_widget(id)) w->m_visibility = 0.0f;
}

void gui_widget_controller::set_widget_visibility(int id, float v) {
    if (gui_widget* w = find_widget(id)) w->m_visibility = v;
}

void gui_widget_controller::set_root_widget(gui_widget* w) {
    // A null widget or the current root changes nothing.
    if (!w || w == m_root_widget) return;
    gui_widget* p = nullptr;
    if (gui_widget* old = m_root_widget) {
        // The new root takes over the old root's parent.
        p = old->m_parent;
        // A new root taken from inside the old tree must leave it before the old
        // tree is deleted.
        if (w->is_within(old)) w->set_parent(nullptr);
        // Cleared before the delete, so find_widget and collect_commanders no longer reach the
        // dying tree.
        m_root_widget = nullptr;
        delete old;
    }
    m_root_widget = w;
    if (w->m_owning_controller != this) {
        w->m_owning_controller = this;
        gui_set_command_parent(w, this);
    }
    // With no old root, p is null and w is taken out of any parent it had; with one, w goes to the
    // back of that parent's children.
    w->set_parent(p);
    gui_commander* target = focus_target();
    // Focus is relinked only when a subclass names a target other than the controller itself.
    if (target && target != this) gui_relink_focus(this, target);
}

void gui_widget_controller::remove_child(gui_widget_controller* child) {
    // Only unlinks; the child is not deleted.
    if (!child) return;
    child->m_parent = nullptr;
    erase_first(m_children, child);
}

void gui_widget_controller::add_listener(int id, UTL_listener* listener, int64_t message, int64_t parameter) {
    // One text watch per id; a new one starts at the hash of the empty text, so its first poll
    // fires only if the text is not empty. More listeners on the same id add postcards.
    auto it = std::find_if(m_text_watches.begin(), m_text_watches.end(), [id](const text_watch& t) { return t.id == id; });
    if (it == m_text_watches.end()) it = m_text_watches.insert(m_text_watches.end(), text_watch{id, gui_text_hash({}), {}});
    it->postcards.push_back(std::make_unique<UTL_postcard>(listener, message, parameter));
}

void gui_widget_controller::add_change_callback(int id, UTL_listener* listener, int64_t message, int64_t parameter) {
    auto it = std::find_if(m_value_watches.begin(), m_value_watches.end(), [id](const value_watch& v) { return v.id == id; });
    // A new value watch starts at 0.0f, so a value of 0.5 fires on the first poll.
    if (it == m_value_watches.end()) it = m_value_watches.insert(m_value_watches.end(), value_watch{id, 0.0f, {}});
    it->postcards.push_back(std::make_unique<UTL_postcard>(listener, message, parameter));
}

void gui_widget_controller::set_value(int id, float value) {
    // A value set through the control is not reported back to its watches.
    for (value_watch& v : m_value_watches)
        if (v.id == id) v.last = value;
}

void gui_widget_controller::embed_child(int placeholder_id, gui_widget_controller* child) {
    if (!child) return;
    // When no widget has placeholder_id, placeholder is null and the child's root widget is
    // detached rather than placed.
    gui_widget* placeholder = find_widget(placeholder_id);
    add_child_controller(this, child, true, placeholder);
    // Put first among the placeholder's children, so it is hit-tested before them.
    if (child->m_root_widget) child->m_root_widget->set_parent_at_front(placeholder);
}

void gui_widget_controller::unembed_child(int placeholder_id, gui_widget_controller* child) {
    if (!child) return;
    // The root widget leaves the placeholder before the controller link is cut; an already
    // detached controller is not detached again.
    if (child->m_root_widget) child->m_root_widget->set_parent(nullptr);
    if (child->m_parent) detach_child_controller(this, child, true, find_widget(placeholder_id));
}

bool gui_widget_controller::in_root_tree(const gui_widget_controller* c) {
    const gui_widget_controller* root = gui_get_root_controller();
    if (!root) return false;
    // Follows parent links from c itself.
    for (; c; c = c->m_parent)
        if (c == root) return true;
    return false;
}

void gui_widget_controller::add_child_controller(gui_widget_controller* parent, gui_widget_controller* child,
                                                 bool activate_it, gui_widget* command_parent) {
    if (!parent || !child) return;
    child->m_parent = parent;
    // No duplicate check: adding the same child twice lists it twice.
    parent->m_children.push_back(child);
    gui_set_command_parent(child, command_parent);
    // Activated only when the parent is under the root controller.
    if (in_root_tree(parent)) activate(child, activate_it);
}

void gui_widget_controller::detach_child_controller(gui_widget_controller* parent, gui_widget_controller* child,
                                                    bool flag, gui_widget* widget) {
    if (!parent || !child) return;
    // The child's widgets are forgotten before deactivation, and deactivation runs while the child
    // is still linked, so in_root_tree still holds for it.
    gui_forget_widget(child->m_root_widget, true);
    if (in_root_tree(parent)) deactivate(child, flag);
    child->m_parent = nullptr;
    if (widget) gui_set_command_parent(child, nullptr);
    erase_first(parent->m_children, child);
}

void gui_widget_controller::activate(gui_widget_controller* c, bool flag) {
    if (!c) return;
    // Parent before children; the snapshot is taken before activated runs, so children it adds are
    // skipped.
    const std::vector<gui_widget_controller*> children = c->m_children;
    c->activated(flag);
    for (gui_widget_controller* child : children)
        if (contains(c->m_children, child)) activate(child, flag);
}

void gui_widget_controller::deactivate(gui_widget_controller* c, bool flag) {
    if (!c) return;
    // Also parent first, but the snapshot follows deactivated, so children it adds are visited.
    c->deactivated(flag);
    const std::vector<gui_widget_controller*> children = c->m_children;
    for (gui_widget_controller* child : children)
        if (contains(c->m_children, child)) deactivate(child, flag);
}

void gui_widget_controller::delete_later(gui_widget_controller* c) {
    if (!c) return;
    // will_delete runs on every call, while the queue keeps one entry per controller.
    c->will_delete();
    if (!contains(gui_delete_later_list(), c)) gui_delete_later_list().push_back(c);
}

void gui_widget_controller::update_tree(gui_widget_controller* c) {
    // update runs before poll_changes, so changes made in update are reported in the same frame.
    c->update();
    c->poll_changes();
    const std::vector<gui_widget_controller*> children = c->m_children;
    for (gui_widget_controller* child : children)
        if (contains(c->m_children, child)) update_tree(child);
}

void gui_widget_controller::post_frame_tree(gui_widget_controller* c) {
    c->post_frame();
    const std::vector<gui_widget_controller*> children = c->m_children;
    for (gui_widget_controller* child : children)
        if (contains(c->m_children, child)) post_frame_tree(child);
}

bool_2_way_binding_provider* gui_widget_controller::bind_bool(bool* variable) {
    // m_bindings owns the binding; the returned pointer stays valid until the controller is
    // destroyed.
    auto* b = new bool_2_way_binding_provider(this, variable);
    m_bindings.emplace_back(b);
    return b;
}

int_2_way_binding_provider* gui_widget_controller::bind_int(int* variable, int min, int max) {
    auto* b = new int_2_way_binding_provider(this, variable, min, max);
    m_bindings.emplace_back(b);
    return b;
}

ratio_2_way_binding_provider<float>* gui_widget_controller::bind_ratio(float* variable) {
    auto* b = new ratio_2_way_binding_provider<float>(this, variable);
    m_bindings.emplace_back(b);
    return b;
}

string_2_way_binding_provider* gui_widget_controller::bind_string(std::string* variable, bool upper_case,
                                                                 std::function<bool()> query) {
    auto* b = new string_2_way_binding_provider(this, variable, upper_case, std::move(query));
    m_bindings.emplace_back(b);
    return b;
}

void gui_widget_controller::poll_changes() {
    for (auto it = m_value_watches.begin(); it != m_value_watches.end();) {
        // Watches whose postcards have all been pruned are erased on the next poll.
        if (it->postcards.empty()) {
            it = m_value_watches.erase(it);
            continue;
        }
        const float v = get_value(it->id);
        // The negated compare makes a NaN value count as changed on every poll.
        if (!(v == it->last)) {
            it->last = v;
            MACIBM_invalidate_picture();
            send_and_prune(it->postcards);
        }
        ++it;
    }
    for (auto it = m_text_watches.begin(); it != m_text_watches.end();) {
        if (it->postcards.empty()) {
            it = m_text_watches.erase(it);
            continue;
        }
        std::string text;
        get_text(it->id, text);
        const uint64_t h = gui_text_hash(text);
        if (h != it->hash) {
            it->hash = h;
            MACIBM_invalidate_picture();
            send_and_prune(it->postcards);
        }
        ++it;
    }
    gui_widget* root = m_root_widget;
    // Bindings are not polled while the root widget is missing, under one pixel wide or tall, or
    // at effective visibility 0.001 or less.
    if (!root || root->m_bounds.right - root->m_bounds.left < 1 || root->m_bounds.top - root->m_bounds.bottom < 1 ||
        gui_effective_visibility(root) <= 0.001f)
        return;
    for (size_t i = 0; i < m_bindings.size(); ++i)
        if (m_bindings[i]->poll_changed()) {
            // The bound variable changed behind its control's back.
            MACIBM_invalidate_picture();
            m_bindings[i]->send_postcards();
        }
}
