// A hang in code under test must fail the run, not stall CI until its
// limit: a watchdog aborts the whole test program with a message naming
// what was running once its time is up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

struct watchdog {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string what;
  std::thread t;

  watchdog(int seconds, std::string task) : what(std::move(task)) {
    t = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
        std::fprintf(stderr, "watchdog: %s did not finish within %d s\n", what.c_str(), seconds);
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  // The case now running, named in the message if it hangs.
  void set_task(const std::string& task) {
    std::lock_guard<std::mutex> lock(m);
    what = task;
  }
  ~watchdog() {
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_all();
    t.join();
  }
};
