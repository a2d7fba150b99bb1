// The stand-in's workers: a fixed number of threads that take connections from a bounded queue.
#include "Pool.h"

namespace lumivera::vendor {

// Runs jobs on a fixed set of threads that share one queue under mutex_. submit adds at the back
// and wakes one worker; work takes from the front and runs the job with the mutex released, so
// jobs run side by side. The destructor sets stopping_, wakes every worker and joins them.
WorkerPool::WorkerPool(int workers, std::size_t queueCapacity)
    : capacity_(queueCapacity) {
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

bool WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_)
            return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping_ is set; jobs still queued are run first.
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

} // namespace lumivera::vendor
