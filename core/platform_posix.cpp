#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include "core/intro.h"
#include "core/platform.h"

double clock_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void platform_output_open() {
  // A reader that went away must fail the write, not end the program.
  signal(SIGPIPE, SIG_IGN);
}

int32_t platform_output_write(const void* data, int32_t size) {
  for (;;) {
    const ssize_t n = write(STDOUT_FILENO, data, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

void platform_sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void platform_exit(int32_t status) { std::_Exit(status); }

namespace {
struct ThreadStart {
  PlatformThreadFn fn;
  void* arg;
};

void* thread_entry(void* p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.fn(start.arg);
  return nullptr;
}
}  // namespace

void* platform_thread_start(PlatformThreadFn fn, void* arg) {
  auto* start = new (std::nothrow) ThreadStart{fn, arg};
  auto* thread = new (std::nothrow) pthread_t{};
  if (start == nullptr || thread == nullptr || pthread_create(thread, nullptr, thread_entry, start) != 0) {
    delete start;
    delete thread;
    return nullptr;
  }
  // The highest priority granted without special rights: real-time scheduling where allowed,
  // otherwise the normal policy stays.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_RR);
  pthread_setschedparam(*thread, SCHED_RR, &param);
  return thread;
}

void platform_thread_join(void* thread) {
  auto* t = static_cast<pthread_t*>(thread);
  pthread_join(*t, nullptr);
  delete t;
}

const void* platform_resource_find(uint32_t, const void*, uint32_t* size) {
  *size = 0;
  return nullptr;
}
