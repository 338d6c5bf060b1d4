// Worker threads for per-entry work over an archive whose reads and writes
// stay on the calling thread, in order. The caller reads an entry, hands its
// job in with Add, and later takes the jobs back in the order it handed them
// in (Done / WaitFor), so whatever it writes or reports comes out exactly as
// a run on one thread would produce it.
//
// Job is any type with a member `bool processed` (false when handed in); the
// jobs stay owned by the caller and must outlive the workers, or be waited
// for. The work routine runs on the worker threads: it may touch only its
// job and data that no thread changes while the workers run, and it catches
// its own exceptions (the job records them).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Cpu.h"

template <class Job>
class TOrderedWorkers {
public:
    TOrderedWorkers(unsigned threads, std::function<void(Job&)> work)
        : work_(std::move(work))
    {
        for (unsigned t = 0; t < threads; ++t)
            pool_.emplace_back([this] { Work(); });
    }
    ~TOrderedWorkers()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : pool_)
            t.join();
    }
    TOrderedWorkers(const TOrderedWorkers&) = delete;
    TOrderedWorkers& operator=(const TOrderedWorkers&) = delete;

    // One worker per processor this process may run on, at least one.
    static unsigned DefaultThreads() { return vellplatform::UsableCpuCount(); }

    // Hands a job in. A sleeping worker is woken only once kWakeBatch jobs
    // wait (or when the caller waits, see WaitFor): one wake then serves
    // several jobs, and the caller, which reads the archive for all the
    // workers, spends less of its time waking them.
    void Add(Job* job)
    {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            todo_.push_back(job);
            wake = idle_ > 0 && todo_.size() >= kWakeBatch;
        }
        if (wake)
            wake_.notify_one();
    }
    bool Done(const Job* job)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return job->processed;
    }
    // Waits until job is processed, running idle (when set) about every
    // 20 ms meanwhile. Jobs still waiting for a worker are handed out first.
    void WaitFor(const Job* job, const std::function<void()>& idle)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (job->processed)
            return;
        waitingFor_ = job;
        const size_t sleepers = std::min<size_t>(idle_, todo_.size());
        if (sleepers > 0) {
            lock.unlock();
            for (size_t i = 0; i < sleepers; ++i)
                wake_.notify_one();
            lock.lock();
        }
        while (!job->processed) {
            done_.wait_for(lock, std::chrono::milliseconds(20));
            if (idle && !job->processed) {
                lock.unlock();
                idle();
                lock.lock();
            }
        }
        waitingFor_ = nullptr;
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
            --idle_;
            if (stop_)
                return;
            // Runs jobs as long as there are any, then sleeps again.
            while (!todo_.empty()) {
                Job* job = todo_.front();
                todo_.pop_front();
                // Another sleeping worker takes part when more jobs wait.
                const bool more = idle_ > 0 && todo_.size() >= kWakeBatch;
                lock.unlock();
                if (more)
                    wake_.notify_one();
                work_(*job);
                lock.lock();
                job->processed = true;
                // Only the job the caller waits for wakes it.
                if (job == waitingFor_)
                    done_.notify_all();
                if (stop_)
                    return;
            }
        }
    }

    static constexpr size_t kWakeBatch = 4;

    std::function<void(Job&)> work_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> todo_;
    const Job* waitingFor_ = nullptr; // the job WaitFor waits for
    unsigned idle_ = 0; // workers asleep on wake_
    bool stop_ = false;
    std::vector<std::thread> pool_;
};

// The whole round for count entries: prepare(i) runs on this thread for each
// i in order (the archive reads) and returns the entry's job, or nullptr for
// an entry with nothing to do; work runs on threads workers (here, when
// threads is 1) for every job not already marked processed; finish runs on
// this thread for every job, in the order of i (the writes, messages and
// progress). At most four jobs per worker are held at a time. An exception
// from prepare or finish ends the round after the workers have stopped.
template <class Job>
void RunInOrder(int32_t count, unsigned threads, const std::function<std::unique_ptr<Job>(int32_t)>& prepare,
    const std::function<void(Job&)>& work, const std::function<void(Job&)>& finish)
{
    std::deque<std::unique_ptr<Job>> held;
    std::unique_ptr<TOrderedWorkers<Job>> workers; // destroyed first: joins before the jobs go
    if (threads > 1)
        workers = std::make_unique<TOrderedWorkers<Job>>(threads, work);
    const size_t maxHeld = workers ? size_t(4) * threads : 1;
    auto finishFront = [&](bool wait) {
        Job& front = *held.front();
        if (workers && !workers->Done(&front)) {
            if (!wait)
                return false;
            workers->WaitFor(&front, nullptr);
        }
        finish(front);
        held.pop_front();
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<Job> job = prepare(i);
        if (!job)
            continue;
        Job* added = job.get();
        held.push_back(std::move(job));
        if (!added->processed) {
            if (workers) {
                workers->Add(added);
            } else {
                work(*added);
                added->processed = true;
            }
        }
        while (!held.empty() && finishFront(held.size() >= maxHeld))
            ;
    }
    while (!held.empty())
        finishFront(true);
}
