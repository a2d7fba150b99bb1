// The stand-in's workers: a fixed number of threads that take connections from a bounded queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivera::vendor {

class WorkerPool {
public:
    WorkerPool(int workers, std::size_t queueCapacity);
    ~WorkerPool(); // lets the queued jobs run, then joins the workers
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues the job for the next free worker; false, and the job dropped, when the queue is full.
    bool submit(std::function<void()> job);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t capacity_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace lumivera::vendor
