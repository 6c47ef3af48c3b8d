#pragma once
// Message links between objects that must not know each other's types.
#include <cstdint>
#include <cstddef>
#include <set>
#include <vector>

class UTL_listener;

// Sends (message, parameter) to every linked listener, in the order they were
// linked. Both ends hold the link, so whichever is destroyed first unlinks itself
// from the other.
class UTL_broadcaster {
public:
    UTL_broadcaster() = default;
    UTL_broadcaster(const UTL_broadcaster&) = delete;
    UTL_broadcaster& operator=(const UTL_broadcaster&) = delete;
    virtual ~UTL_broadcaster();

    // Each listener receives the message with this broadcaster as its sender. A
    // listener may destroy itself inside its receive; it must not destroy another
    // listener of this broadcaster while the broadcast runs.
    void broadcast(int64_t message, int64_t parameter);
    bool has_no_listeners() const { return m_listeners.empty(); }
    void add_listener(UTL_listener* listener);
    const std::vector<UTL_listener*>& listeners() const { return m_listeners; }

private:
    friend class UTL_listener;
    void unlink(UTL_listener* listener);
    // The positions of the broadcasts in progress, kept right when a listener
    // leaves meanwhile.
    struct cursor {
        size_t next;
        size_t end;
        cursor* outer;
    };
    std::vector<UTL_listener*> m_listeners;
    cursor* m_cursors = nullptr;
};

class UTL_listener {
public:
    UTL_listener() = default;
    UTL_listener(const UTL_listener&) = delete;
    UTL_listener& operator=(const UTL_listener&) = delete;
    virtual ~UTL_listener();
    // sender: the broadcaster (a postcard, say) that delivers the message.
    virtual void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) = 0;
    const std::set<UTL_broadcaster*>& broadcasters() const { return m_broadcasters; }

private:
    friend class UTL_broadcaster;
    std::set<UTL_broadcaster*> m_broadcasters;
};

// A broadcaster that carries one stored message and sends it on demand.
class UTL_postcard : public UTL_broadcaster {
public:
    UTL_postcard(UTL_listener* listener, int64_t message, int64_t parameter);
    // Same message, linked to every listener of the other (which keeps its links).
    UTL_postcard(const UTL_postcard& other);
    ~UTL_postcard() override = default;

    void send() { broadcast(m_message, m_parameter); }
    int64_t message() const { return m_message; }
    int64_t parameter() const { return m_parameter; }

private:
    int64_t m_message = 0;
    int64_t m_parameter = 0;
};

// Every object of this class is on one process-wide list, newest first.
class UTL_notifiable {
public:
    UTL_notifiable();
    UTL_notifiable(const UTL_notifiable&) = delete;
    UTL_notifiable& operator=(const UTL_notifiable&) = delete;
    virtual ~UTL_notifiable();
    virtual void notify(int a, int b, int64_t c) = 0;

    // Calls notify on every object, from the newest to the oldest.
    static void notify_all(int a, int b, int64_t c);
    static UTL_notifiable* list_head();
    UTL_notifiable* next() const { return m_next; }

private:
    UTL_notifiable* m_prev = nullptr;
    UTL_notifiable* m_next = nullptr;
};
