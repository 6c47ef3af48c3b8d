#pragma once
// A pipeline stage: worker threads that pop a record from the input queue, turn
// it into a new record and push that into the output queue. After a record a
// stage may sit out for a while (one worker at a time, in the penalty box); at
// its end it reports how its workers spent their time.
//
// Every derived stage calls shutdown_workers() first thing in its destructor:
// the workers call process(), which must not run on a half-destroyed stage.
// Stages that share an input queue are all stopped before any of them is
// destroyed, since a worker ends on whichever end marker it meets.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/UTL_thread.h"
#include "core/thread/fifo_queue.h"
#include "core/thread/now_usec.h"

// The closing report line of a stage; shares of 0.0 when nothing was measured.
std::string UTL_fifo_report_line(const char* name, int wait_input_ms, int work_ms, int wait_output_ms);

// The end of the process on a thread that cannot stop and join the stages (exit()
// called on a thread other than the one that runs them): every stage of the process
// is held for good before its next record, so that none touches what exit() destroys
// after. Returns once no other thread is inside a record; wake is called first, for
// waits inside a record that give up once UTL_fifo_stages_held() answers true.
void UTL_fifo_hold_every_stage(void (*wake)());
bool UTL_fifo_stages_held();
// A worker's record, from its pop to its hand-off: the worker may touch state outside
// its stage in between. The begin never returns once the stages are held; the end
// does nothing on a thread that holds no record.
void UTL_fifo_record_begin();
void UTL_fifo_record_end();

template <class In, class Out>
class UTL_fifo_processor {
public:
    UTL_fifo_processor(const char* name, fifo_queue<In>* input, fifo_queue<Out>* output)
        : m_name(name ? name : ""), m_input(input), m_output(output) {
        UTL_semaphore_create(&m_penalty_box, 0);
    }
    virtual ~UTL_fifo_processor() {
        shutdown_workers();
        UTL_semaphore_close(m_penalty_box);
        std::fputs(UTL_fifo_report_line(m_name.c_str(), m_wait_input_ms.load(), m_work_ms.load(), m_wait_output_ms.load()).c_str(),
                   stdout);
        std::fflush(stdout);
    }
    UTL_fifo_processor(const UTL_fifo_processor&) = delete;
    UTL_fifo_processor& operator=(const UTL_fifo_processor&) = delete;

    // Takes ownership of *input and destroys it; stores a new record in *output, or
    // leaves it null when the stage handed its work on itself (see
    // note_output_wait); returns the seconds to sit out before more input (<= 0: none).
    virtual float process(In** input, Out** output) = 0;
    virtual void on_worker_exit() {}

    // Closes the input: one end marker per worker, behind the records queued.
    void stop() {
        if (m_stopped) return;
        for (size_t i = 0; i < m_workers.size(); ++i) m_input->push(m_end_marker, -1);
        m_stopped = true;
    }

    const std::string& name() const { return m_name; }
    int worker_count() const { return static_cast<int>(m_workers.size()); }
    bool sitting_out() const { return m_in_box.load() != 0; }
    // Workers that ended without meeting an end marker (a fatal alert on the worker).
    int lost_workers() const { return m_lost_workers.load(); }
    int wait_input_ms() const { return m_wait_input_ms.load(); }
    int work_ms() const { return m_work_ms.load(); }
    int wait_output_ms() const { return m_wait_output_ms.load(); }

protected:
    void start_workers(int n) {
        for (int i = 0; i < n; ++i) {
            worker w{nullptr, 0};
            UTL_thread_create(worker_entry, this, &w.handle, &w.id);
            if (w.handle) m_workers.push_back(w);
        }
    }

    // Wakes a worker that sits out at once; from now on no worker sits out.
    void end_sitting_out() {
        m_no_sitting_out.store(true);
        if (m_in_box.load() == 1) {
            UTL_semaphore_signal(m_penalty_box);
            while (m_in_box.load() != 0) std::this_thread::yield();
        }
    }

    // Wakes a sitting-out worker, sends the end markers unless stop() did, and
    // joins the workers. Safe to call more than once.
    void shutdown_workers() {
        if (m_joined) return;
        end_sitting_out();
        stop();
        for (worker& w : m_workers) UTL_thread_join(w.handle);
        m_joined = true;
    }

    // Time that process() spent on the calling worker handing a record on by itself
    // (a push into another stage's queue): reported as waiting for output, not as work.
    static void note_output_wait(uint64_t usec) { noted_output_wait() += usec; }

    // Hands a record on into another stage's queue from process(), waiting for room as
    // long as needed; the wait is noted as waiting for output. A queue whose consumer
    // is held never makes room: the stages may be held while this waits.
    template <class T>
    static void hand_on(fifo_queue<T>* queue, T* record) {
        const uint64_t start = now_usec();
        UTL_fifo_record_end();
        queue->push(record, -1);
        UTL_fifo_record_begin();
        note_output_wait(now_usec() - start);
    }

    // The totals the report is made from; a stage may add its own.
    void add_totals(int wait_input_ms, int work_ms, int wait_output_ms) {
        m_wait_input_ms.fetch_add(wait_input_ms);
        m_work_ms.fetch_add(work_ms);
        m_wait_output_ms.fetch_add(wait_output_ms);
    }

private:
    struct worker {
        UTL_thread_handle handle;
        UTL_thread_id id;
    };

    static uint64_t& noted_output_wait() {
        thread_local uint64_t usec = 0;
        return usec;
    }

    static uint32_t worker_entry(void* self) {
        static_cast<UTL_fifo_processor*>(self)->fifo_processor_worker();
        return 0;
    }

    void sit_out(float seconds) {
        int expected = 0;
        if (!m_in_box.compare_exchange_strong(expected, 1)) return;  // another worker sits out
        // Checked after entering the box: a stop that comes before this finds the
        // box taken and signals it; one that comes after is seen here.
        if (!m_no_sitting_out.load()) {
            const double ms = static_cast<double>(seconds) * 1000.0;
            UTL_semaphore_wait(m_penalty_box, ms >= INT_MAX ? INT_MAX : static_cast<int>(ms));
        }
        m_in_box.store(0);
    }

    void fifo_processor_worker() {
        uint64_t input_us = 0, work_us = 0, output_us = 0;
        {
            // Also runs when the thread is ended under the loop (a fatal alert).
            struct totals_guard {
                UTL_fifo_processor* stage;
                uint64_t& in;
                uint64_t& work;
                uint64_t& out;
                bool ended = false;
                ~totals_guard() {
                    stage->add_totals(static_cast<int>(in / 1000), static_cast<int>(work / 1000), static_cast<int>(out / 1000));
                    if (!ended) {
                        UTL_fifo_record_end();  // ended inside a record: the hold waits for it no more
                        stage->m_lost_workers.fetch_add(1);
                    }
                }
            } guard{this, input_us, work_us, output_us};

            uint64_t t0 = now_usec();
            for (;;) {
                In* record = nullptr;
                m_input->pop(-1, &record);
                UTL_fifo_record_begin();
                const uint64_t t1 = now_usec();
                input_us += t1 - t0;
                if (record == m_end_marker) {
                    UTL_fifo_record_end();
                    break;
                }
                Out* result = nullptr;
                noted_output_wait() = 0;
                const float d = process(&record, &result);
                UTL_fifo_record_end();
                const uint64_t t2 = now_usec();
                const uint64_t handed_on = std::min(noted_output_wait(), t2 - t1);
                work_us += t2 - t1 - handed_on;
                if (result) m_output->push(result, -1);
                const uint64_t t3 = now_usec();
                output_us += t3 - t2 + handed_on;
                t0 = t3;
                if (d > 0) sit_out(d);  // the time in the box counts as waiting for input
            }
            guard.ended = true;
        }
        on_worker_exit();
    }

    std::string m_name;
    fifo_queue<In>* m_input;
    fifo_queue<Out>* m_output;
    In* const m_end_marker = nullptr;
    std::vector<worker> m_workers;
    bool m_stopped = false;
    bool m_joined = false;
    UTL_semaphore* m_penalty_box = nullptr;
    std::atomic<int32_t> m_in_box{0};
    std::atomic<bool> m_no_sitting_out{false};
    std::atomic<int32_t> m_lost_workers{0};
    std::atomic<int32_t> m_wait_input_ms{0};
    std::atomic<int32_t> m_wait_output_ms{0};
    std::atomic<int32_t> m_work_ms{0};
};
