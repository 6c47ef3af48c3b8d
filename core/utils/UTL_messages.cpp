#include "core/utils/UTL_messages.h"

#include <algorithm>

UTL_broadcaster::~UTL_broadcaster() {
    for (UTL_listener* l : m_listeners) l->m_broadcasters.erase(this);
    m_listeners.clear();
}

void UTL_broadcaster::add_listener(UTL_listener* listener) {
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
    m_listeners.push_back(listener);
    listener->m_broadcasters.insert(this);
}

void UTL_broadcaster::unlink(UTL_listener* listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end()) return;
    const size_t index = static_cast<size_t>(it - m_listeners.begin());
    m_listeners.erase(it);
    for (cursor* c = m_cursors; c; c = c->outer) {
        if (index < c->next) --c->next;
        if (index < c->end) --c->end;
    }
}

void UTL_broadcaster::broadcast(int64_t message, int64_t parameter) {
    // A listener may destroy itself (and so leave the list) inside receive; the
    // cursor follows. Listeners linked meanwhile wait for the next broadcast.
    cursor c{0, m_listeners.size(), m_cursors};
    m_cursors = &c;
    while (c.next < c.end) {
        UTL_listener* l = m_listeners[c.next++];
        l->receive(message, parameter, this);
    }
    m_cursors = c.outer;
}

UTL_listener::~UTL_listener() {
    for (UTL_broadcaster* b : m_broadcasters) b->unlink(this);
    m_broadcasters.clear();
}

UTL_postcard::UTL_postcard(UTL_listener* listener, int64_t message, int64_t parameter)
    : m_message(message), m_parameter(parameter) {
    add_listener(listener);
}

UTL_postcard::UTL_postcard(const UTL_postcard& other)
    : UTL_broadcaster(), m_message(other.m_message), m_parameter(other.m_parameter) {
    for (UTL_listener* l : other.listeners()) add_listener(l);
}

namespace {
UTL_notifiable* notifiable_head = nullptr;
}

UTL_notifiable::UTL_notifiable() : m_next(notifiable_head) {
    if (notifiable_head) notifiable_head->m_prev = this;
    notifiable_head = this;
}

UTL_notifiable::~UTL_notifiable() {
    if (m_prev) m_prev->m_next = m_next;
    else notifiable_head = m_next;
    if (m_next) m_next->m_prev = m_prev;
}

UTL_notifiable* UTL_notifiable::list_head() { return notifiable_head; }

void UTL_notifiable::notify_all(int a, int b, int64_t c) {
    for (UTL_notifiable* n = notifiable_head; n;) {
        UTL_notifiable* next = n->m_next;
        n->notify(a, b, c);
        n = next;
    }
}
