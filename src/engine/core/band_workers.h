// Helper threads for work that splits into chunks (bands of rows): the
// caller and the helpers each take the next chunk no one has taken until
// none is left, so a helper slow to wake takes fewer, or none, and the
// caller never waits for one that has not started. Between calls the
// helpers sleep; in a burst of calls (each within kBurst of the last) they
// look for the next one for kLinger first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

class BandWorkers {
public:
    static constexpr std::chrono::microseconds kLinger{500};
    static constexpr std::chrono::microseconds kBurst{2000};

    // Starts up to `helpers` threads; any the system refuses are left out
    // (helpers() says how many run).
    explicit BandWorkers(int helpers);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int helpers() const { return int(threads_.size()); }

    // How a call went for its caller.
    struct Outcome {
        int chunks = 0;                    // the chunks the caller ran itself
        std::chrono::nanoseconds busy{0};  // the time it spent on them
        std::chrono::nanoseconds waited{0};  // then waiting for the helpers'
    };

    // Runs job(chunk, worker) once for each chunk of 0 .. chunks - 1 (at
    // most 32767), worker 0 being the caller and 1 .. helpers() the helpers:
    // no two calls at once have the same worker. Returns once every chunk is
    // done; the first exception any threw (the others still run) is thrown
    // then.
    Outcome Run(int chunks, const std::function<void(int chunk, int worker)>& job);

private:
    void Serve(int worker);
    // Takes chunks until none is left; returns how many it took.
    int Take(int worker);

    // The chunks of this call (high 16 bits) and the next to take.
    std::atomic<uint32_t> claim_{0};
    std::atomic<uint32_t> finished_{0};
    std::atomic<const std::function<void(int, int)>*> job_{nullptr};
    // Calls that woke the helpers so far.
    std::atomic<uint64_t> calls_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace quillon
