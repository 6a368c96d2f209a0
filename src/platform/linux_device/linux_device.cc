#include "platform/linux_device/linux_device.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/thread_task_runner.h"

namespace tv::platform {

// Tasks cross threads through this runner's own mutex, never through GLib's: GLib
// only wakes the main context up. That keeps every hand-over visible to race
// detectors, which do not see GLib's internal locking.
//
// The wake-up is one long-lived source made ready by its ready time, so handing a task
// over costs no allocation, and a burst of posts wakes the loop once.
//
// A main loop asleep in poll takes tens of microseconds to wake, longer once its core
// has gone idle: as much as the rest of a plug-in call's round trip. So when the main
// thread hands work to the call queue, its loop keeps turning without sleeping until a
// task comes back, for at most kStayAwakeUs; an idle app sleeps as before. While it
// turns, a post only raises a flag the loop looks at each turn: waking it through the
// context would contend for the context's lock with the turning loop.
//
// Delayed work is a GLib timer each. Work cancelled before its time (a debounced sync
// rescheduled on every write, a call's time limit once the call is answered) would keep
// its timer until then, so under a burst of such work the timers of cancelled items are
// swept out whenever their number has doubled since the last sweep.
class LinuxDevice::MainLoopRunner final : public TaskRunner {
 public:
  static constexpr gint64 kStayAwakeUs = 1000;
  static constexpr std::size_t kFirstSweep = 256;

  MainLoopRunner() : context_(g_main_context_ref(g_main_context_default())) {
    static GSourceFuncs funcs = {&MainLoopRunner::wakePrepare,
                                 &MainLoopRunner::wakeCheck,
                                 &MainLoopRunner::wakeDispatch,
                                 nullptr,
                                 nullptr,
                                 nullptr};
    wake_ = g_source_new(&funcs, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(wake_)->runner = this;
    g_source_set_priority(wake_, G_PRIORITY_DEFAULT);
    g_source_set_ready_time(wake_, -1);
    g_source_attach(wake_, context_);
  }

  ~MainLoopRunner() override {
    shutdown();
    g_main_context_unref(context_);
  }

  // Drops every pending task and refuses new ones.
  void shutdown() {
    std::deque<Task> ready;
    std::map<std::uint64_t, Timer> timers;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      ready.swap(ready_);
      timers.swap(timers_);
      if (wake_)
        destroySource(wake_);
      wake_ = nullptr;
    }
    for (auto& [id, timer] : timers)
      destroySource(timer.source);
  }

  void postTask(Task task) override {
    if (!task)
      return;
    std::lock_guard lock(mutex_);
    if (stopped_)
      return;
    ready_.push_back(std::move(task));
    if (wakeRequested_)
      return;
    wakeRequested_ = true;
    // Either the turning loop sees the flag, or this sees that the loop may sleep.
    hasReady_.store(true);
    if (turning_.load())
      return;
    // Under the mutex, so the source cannot be destroyed meanwhile; safe from any thread.
    g_source_set_ready_time(wake_, 0);
  }

  void postDelayedTask(double delaySeconds, Task task) override {
    if (!task)
      return;
    if (delaySeconds <= 0)
      return postTask(std::move(task));
    addTimer(delaySeconds, Timer{nullptr, std::move(task), nullptr});
  }

  void postCancellableDelayedTask(double delaySeconds,
                                  std::shared_ptr<CancellableTask> task) override {
    if (task && delaySeconds <= 0)
      return TaskRunner::postCancellableDelayedTask(delaySeconds, std::move(task));
    if (task)
      addTimer(delaySeconds, Timer{nullptr, nullptr, std::move(task)});
  }

  std::size_t pendingTimers() {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

  bool runsTasksInCurrentSequence() const override {
    return std::this_thread::get_id() == mainThread_;
  }

  // Main thread only: work whose answer comes back to this queue was just handed over.
  void awaitAnswer() { awakeUntil_ = g_get_monotonic_time() + kStayAwakeUs; }

 private:
  // Either `task` or `cancellable` is set.
  struct Timer {
    GSource* source = nullptr;
    Task task;
    std::shared_ptr<CancellableTask> cancellable;
  };
  struct TimerKey {
    MainLoopRunner* runner;
    std::uint64_t id;
  };
  struct WakeSource {
    GSource source;
    MainLoopRunner* runner;
  };

  static void destroySource(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
  }

  static gboolean wakePrepare(GSource* source, gint* timeout) {
    auto* runner = reinterpret_cast<WakeSource*>(source)->runner;
    if (runner->hasReady_.load())
      return TRUE;
    if (runner->awakeUntil_ && g_get_monotonic_time() < runner->awakeUntil_) {
      runner->turning_.store(true);
      *timeout = 0;
      return FALSE;
    }
    runner->awakeUntil_ = 0;
    runner->turning_.store(false);
    *timeout = -1;
    return runner->hasReady_.load();
  }

  static gboolean wakeCheck(GSource* source) {
    return reinterpret_cast<WakeSource*>(source)->runner->hasReady_.load();
  }

  static gboolean wakeDispatch(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    reinterpret_cast<WakeSource*>(source)->runner->drain();
    return G_SOURCE_CONTINUE;
  }

  static gboolean timerThunk(gpointer p) {
    auto* key = static_cast<TimerKey*>(p);
    key->runner->fire(key->id);
    return G_SOURCE_REMOVE;
  }

  void drain() {
    awakeUntil_ = 0;
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(ready_);
      wakeRequested_ = false;
      hasReady_.store(false);
    }
    // Tasks posted while the batch runs wait for the next turn of the loop, so the
    // loop keeps serving GTK and WebKit in between.
    for (auto& task : batch) {
      task();
      task = nullptr;
    }
  }

  void addTimer(double delaySeconds, Timer timer) {
    auto ms = static_cast<guint>(std::ceil(delaySeconds * 1000));
    std::vector<std::shared_ptr<CancellableTask>> swept;  // released outside the lock
    std::lock_guard lock(mutex_);
    if (stopped_)
      return;
    if (timers_.size() >= sweepAt_) {
      for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.cancellable && it->second.cancellable->isCancelled()) {
          destroySource(it->second.source);
          swept.push_back(std::move(it->second.cancellable));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
      sweepAt_ = std::max(kFirstSweep, 2 * timers_.size());
    }
    std::uint64_t id = nextTimer_++;
    timer.source = g_timeout_source_new(ms);
    // The timer carries only its number; the task stays behind our mutex.
    auto* key = new TimerKey{this, id};
    g_source_set_callback(timer.source, &MainLoopRunner::timerThunk, key,
                          [](gpointer p) { delete static_cast<TimerKey*>(p); });
    g_source_attach(timer.source, context_);
    timers_.emplace(id, std::move(timer));
  }

  void fire(std::uint64_t id) {
    Timer timer;
    {
      std::lock_guard lock(mutex_);
      auto it = timers_.find(id);
      if (it == timers_.end())
        return;
      timer = std::move(it->second);
      g_source_unref(timer.source);
      timers_.erase(it);
    }
    if (timer.task) {
      timer.task();
    } else {
      timer.cancellable->run();
    }
  }

  GMainContext* context_;
  std::thread::id mainThread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<Task> ready_;
  GSource* wake_ = nullptr;
  bool wakeRequested_ = false;
  gint64 awakeUntil_ = 0;  // main thread only
  std::atomic<bool> hasReady_{false};
  std::atomic<bool> turning_{false};  // the loop is turning without sleeping
  std::map<std::uint64_t, Timer> timers_;
  std::size_t sweepAt_ = kFirstSweep;
  std::uint64_t nextTimer_ = 1;
  bool stopped_ = false;
};

// The call queue's worker, telling the main loop when the main thread hands it work.
class LinuxDevice::CallQueueRunner final : public TaskRunner {
 public:
  explicit CallQueueRunner(MainLoopRunner& main) : main_(main) {}
  void postTask(Task task) override {
    if (main_.runsTasksInCurrentSequence())
      main_.awaitAnswer();
    worker_.postTask(std::move(task));
  }
  void postDelayedTask(double delaySeconds, Task task) override {
    worker_.postDelayedTask(delaySeconds, std::move(task));
  }
  bool runsTasksInCurrentSequence() const override { return worker_.runsTasksInCurrentSequence(); }

 private:
  MainLoopRunner& main_;
  ThreadTaskRunner worker_;
};

LinuxDevice::LinuxDevice()
    : Device(Face::kLinux),
      main_(std::make_unique<MainLoopRunner>()),
      call_(std::make_unique<CallQueueRunner>(*main_)) {
  install();
}

LinuxDevice::~LinuxDevice() {
  // The worker goes first: the running plug-in call finishes (the rest are dropped)
  // while the device is still installed, since it may reach the device and post to
  // the main queue.
  call_.reset();
  main_->shutdown();
  uninstall();
  destroyServices();
}

TaskRunner& LinuxDevice::mainQueue() {
  return *main_;
}
TaskRunner& LinuxDevice::callQueue() {
  return *call_;
}

std::size_t LinuxDevice::pendingDelayedTasks() const {
  return main_->pendingTimers();
}

double LinuxDevice::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tv::platform
