#include "engine/core/band_workers.h"

#include <algorithm>
#include <system_error>

namespace quillon {

BandWorkers::BandWorkers(int helpers) {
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
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
        }
        Take(worker);
    }
}

void BandWorkers::Take(int worker) {
    for (;;) {
        // A helper woken late may take from the call after the one that woke
        // it: the claim and the job it reads are that call's.
        const uint32_t c = claim_.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t chunk = c & 0xFFFF, chunks = c >> 16;
        if (chunk >= chunks) return;
        try {
            (*job_.load(std::memory_order_acquire))(int(chunk), worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) finished_.notify_all();
    }
}

void BandWorkers::Run(int chunks, const std::function<void(int, int)>& job) {
    chunks = std::clamp(chunks, 0, 0x7FFF);  // failed claims add to the count past it
    if (chunks == 0) return;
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
            ++round_;
        }
        wake_.notify_all();
    }
    Take(0);
    // Only chunks a helper took and has not finished are left to wait for.
    for (uint32_t f = finished_.load(std::memory_order_acquire); f != uint32_t(chunks);
         f = finished_.load(std::memory_order_acquire))
        finished_.wait(f, std::memory_order_acquire);
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(error, error_);
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace quillon
