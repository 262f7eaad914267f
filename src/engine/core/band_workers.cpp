#include "engine/core/band_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace quillon {

BandWorkers::BandWorkers(int helpers) {
    // The helpers start with every signal blocked (a thread starts with its
    // maker's mask): signals sent to the program stay the caller's, as they
    // were before it had helpers.
    struct BlockedSignals {
        sigset_t old;
        BlockedSignals() {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &old);
        }
        ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    } blocked;
    threads_.reserve(size_t(std::max(helpers, 0)));  // no growth once a thread runs
    for (int i = 0; i < helpers; ++i) {
        try {
            threads_.emplace_back([this, worker = i + 1] { Serve(worker); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others share the work
        }
    }
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void BandWorkers::Serve(int worker) {
    using Clock = std::chrono::steady_clock;
    uint64_t seen = 0;
    Clock::time_point lastDone{};  // when this helper last ran out of chunks
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_.load() || calls_.load() != seen; });
            if (stop_.load()) return;
            seen = calls_.load();
        }
        // Calls soon after one another (the redraws of a fast zoom drag or
        // a resize) make a burst: within one the helper looks for the next
        // call for a while before it sleeps, as waking a sleeping thread,
        // on a virtual machine above all, can take longer than a chunk. A
        // lone call leaves it asleep at once, burning nothing.
        const bool burst = Clock::now() - lastDone <= kBurst;
        Take(worker);
        lastDone = Clock::now();
        for (auto until = lastDone + kLinger; burst && Clock::now() < until && !stop_.load(std::memory_order_relaxed);) {
            const uint64_t now = calls_.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                Take(worker);
                lastDone = Clock::now();
                until = lastDone + kLinger;
            }
            std::this_thread::yield();
        }
    }
}

int BandWorkers::Take(int worker) {
    for (int taken = 0;; ++taken) {
        // A helper woken late may take from the call after the one that woke
        // it: the claim and the job it reads are that call's.
        const uint32_t c = claim_.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t chunk = c & 0xFFFF, chunks = c >> 16;
        if (chunk >= chunks) return taken;
        try {
            (*job_.load(std::memory_order_acquire))(int(chunk), worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
            // The caller may be waiting for this one, the last.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
}

BandWorkers::Outcome BandWorkers::Run(int chunks, const std::function<void(int, int)>& job) {
    using Clock = std::chrono::steady_clock;
    chunks = std::clamp(chunks, 0, 0x7FFF);  // failed claims add to the count past it
    if (chunks == 0) return {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = nullptr;
    }
    job_.store(&job, std::memory_order_release);
    finished_.store(0, std::memory_order_release);
    claim_.store(uint32_t(chunks) << 16, std::memory_order_release);
    if (chunks > 1 && helpers() > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.fetch_add(1, std::memory_order_acq_rel);
        }
        wake_.notify_all();
    }
    Outcome outcome;
    const Clock::time_point start = Clock::now();
    outcome.chunks = Take(0);
    const Clock::time_point own = Clock::now();
    // Only chunks a helper took and has not finished are left to wait for.
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == uint32_t(chunks); });
        std::swap(error, error_);
    }
    outcome.busy = own - start;
    outcome.waited = Clock::now() - own;
    if (error) std::rethrow_exception(error);
    return outcome;
}

}  // namespace quillon
