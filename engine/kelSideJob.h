// Work on a second thread while the caller goes on with its own share: the two-halves passes
// of the colouring engine and of the RTF reader.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace kel {

/// One job on a thread of its own. Start runs it, or says that no thread could be had, and
/// the caller then does the whole work itself. Join waits for the job and throws what it
/// threw; a job still running when its TSideJob ends is waited for, so that it never
/// outlives what it works on.
class TSideJob {
  public:
    TSideJob() = default;
    TSideJob(const TSideJob&) = delete;
    TSideJob& operator=(const TSideJob&) = delete;
    ~TSideJob() {
        if (Thread.joinable()) Thread.join();
    }

    /// Starts `job` on a new thread; false when the system has no thread to give.
    template <class Job> bool Start(Job&& job) {
        try {
            Thread = std::thread([this, job = std::forward<Job>(job)]() mutable {
                try {
                    job();
                } catch (...) {
                    Failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    /// Waits for the job; throws what it threw.
    void Join() {
        if (Thread.joinable()) Thread.join();
        if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
    }

  private:
    std::thread Thread;
    std::exception_ptr Failure;
};

} // namespace kel
