// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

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

void platform_sleep_until(double t) {
  if (!(t > 0)) return;
  // Absolute on the clock clock_seconds reads, so an interrupted sleep resumes to the same end.
  const double whole = std::floor(t);
  timespec end{static_cast<time_t>(whole), static_cast<long>((t - whole) * 1e9)};
  if (end.tv_nsec > 999999999L) end.tv_nsec = 999999999L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
}

void platform_exit(int32_t status) { std::_Exit(status); }

namespace {
struct ThreadStart {
  PlatformThreadFn fn;
  void* arg;
  bool raise;
};

// The highest priority granted without special rights: real-time round robin at the top where
// allowed, else as high as RLIMIT_RTPRIO lets an unprivileged thread go (as for an audio group),
// else the lowest nice value RLIMIT_NICE lets it take; failing all that the thread stays as it is.
void priority_raise() {
  sched_param param{};
  const int top = sched_get_priority_max(SCHED_RR);
  param.sched_priority = top;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
    param.sched_priority = limit.rlim_cur < static_cast<rlim_t>(top) ? static_cast<int>(limit.rlim_cur) : top;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
  }
  // A nice limit of r allows nice values down to 20 - r. On Linux the nice value is per thread.
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur > 0) {
    const int lowest = 20 - (limit.rlim_cur < 40 ? static_cast<int>(limit.rlim_cur) : 40);
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && lowest < now) setpriority(PRIO_PROCESS, self, lowest);
  }
}

void* thread_entry(void* p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  if (start.raise) priority_raise();
  start.fn(start.arg);
  return nullptr;
}
}  // namespace

void* platform_thread_start(PlatformThreadFn fn, void* arg, bool raise_priority) {
  auto* start = new (std::nothrow) ThreadStart{fn, arg, raise_priority};
  auto* thread = new (std::nothrow) pthread_t{};
  if (start == nullptr || thread == nullptr || pthread_create(thread, nullptr, thread_entry, start) != 0) {
    delete start;
    delete thread;
    return nullptr;
  }
  return thread;
}

void platform_thread_join(void* thread) {
  auto* t = static_cast<pthread_t*>(thread);
  pthread_join(*t, nullptr);
  delete t;
}

uint64_t platform_thread_self() {
  const pthread_t self = pthread_self();
  uint64_t id = 0;
  std::memcpy(&id, &self, sizeof self < sizeof id ? sizeof self : sizeof id);
  return id == 0 ? 1 : id;
}

const void* platform_resource_find(const void*, const void*, uint32_t* size) {
  *size = 0;
  return nullptr;
}
