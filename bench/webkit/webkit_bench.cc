// The real web view's costs, each against a bare WebKitGTK page on the same engine and
// web context, measured in one run and printed as ratios:
//   round trip   page → plug-in → page through the bridge, vs a bare page sending the
//                same line to a plain message handler that echoes it (one ratio per
//                pair of processes: the median block of each)
//   cold start   process start to the first answered plug-in call, vs the bare page's
//                first message reaching native code
//   memory       proportional set size of the UI process and every process it started
//                (web, network), vs the bare page, after the same number of round trips
// Every sample is a fresh child process (this executable with --child), under the X
// server in DISPLAY or a private Xvfb. The bare and the bridge child of a pair run one
// after the other, in turns (ABBA), so a change in the machine's speed falls on both.
//
// The two pages are measured apart, not in turns within one page: in one page the two
// paths disturb each other (the plain handler's blocks ran faster, and the bridge's
// slower, than each does in a page of its own), which a page using only the bridge
// never meets.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_device/linux_device.h"
#include "platform/web_view/webkit/web_view_webkit.h"
#include "runtime/bridge_view_controller.h"
#include "shell/plugin_registration.h"
#include "support/xvfb.h"

extern char** environ;

namespace {

using namespace tv;
namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;

std::int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// PSS of this process and all its descendants, in kB.
long treePssKb() {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    auto close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  long total = 0;
  std::vector<int> todo{getpid()};
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) {
        total += std::stol(line.substr(4));
        break;
      }
    }
    for (int child : children[pid])
      todo.push_back(child);
  }
  return total;
}

struct ChildResult {
  std::int64_t firstNs = 0;
  double tripUs = 0;  // the median block's microseconds per round trip
  long pssKb = 0;
};

void printResult(const ChildResult& r) {
  std::printf("%lld %.3f %ld\n", static_cast<long long>(r.firstNs), r.tripUs, r.pssKb);
  std::fflush(stdout);
}

platform::WebKitViewProvider::Options appOptions() {
  platform::WebKitViewProvider::Options options;
  options.folder = platform::AppFolder::Open(TV_BENCH_APP_DIR);
  return options;
}

std::string pageUrl(const char* mode) {
  return std::string("app://localhost/?mode=") + mode;
}

// Memory is measured once the processes have been idle for a while, so that it is their
// settled size rather than the garbage of the last round trips.
void measureMemoryAndQuit(long& pssKb) {
  g_timeout_add(
      1000,
      +[](gpointer p) -> gboolean {
        *static_cast<long*>(p) = treePssKb();
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &pssKb);
}

// --- the bare page: a plain message handler echoing each message from an idle callback

struct Bare {
  ChildResult* result;
  std::vector<std::pair<JSCValue*, WebKitScriptMessageReply*>> replies;
};

gboolean answerBare(gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  for (auto [value, reply] : bare->replies) {
    char* text = jsc_value_to_string(value);
    JSCValue* echo = jsc_value_new_string(jsc_value_get_context(value), text);
    g_free(text);
    webkit_script_message_reply_return_value(reply, echo);
    g_object_unref(echo);
    webkit_script_message_reply_unref(reply);
    g_object_unref(value);
  }
  bare->replies.clear();
  return G_SOURCE_REMOVE;
}

gboolean bareMessage(WebKitUserContentManager*,
                     JSCValue* value,
                     WebKitScriptMessageReply* reply,
                     gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (!bare->result->firstNs)
    bare->result->firstNs = monotonicNs();
  char* text = jsc_value_to_string(value);
  constexpr std::string_view kDone = "{\"done\":true,\"us\":";
  bool done = std::strncmp(text, kDone.data(), kDone.size()) == 0;
  if (done)
    bare->result->tripUs = std::strtod(text + kDone.size(), nullptr);
  g_free(text);
  if (done)
    measureMemoryAndQuit(bare->result->pssKb);
  if (bare->replies.empty())
    g_idle_add(answerBare, bare);
  bare->replies.emplace_back(JSC_VALUE(g_object_ref(value)),
                             webkit_script_message_reply_ref(reply));
  return TRUE;
}

void addBareHandler(WebKitUserContentManager* manager, Bare& bare) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(bareMessage),
                   &bare);
}

// --- the bridge: the shell's plug-ins plus a benchmark plug-in ---------------------

class BenchPlugin : public runtime::BridgePlugin {
 public:
  BenchPlugin() : BridgePlugin("BenchPlugin", "Bench") {}
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("mark", runtime::ReturnType::kNone, &BenchPlugin::mark),
            method("echo", runtime::ReturnType::kPromise, &BenchPlugin::echo),
            method("done", runtime::ReturnType::kNone, &BenchPlugin::done)};
  }
  void mark(runtime::CallPtr) { result.firstNs = monotonicNs(); }
  void echo(runtime::CallPtr call) { call->resolve(call->options()); }
  void done(runtime::CallPtr call) {
    result.tripUs = call->options().value("us", 0.0);
    platform::Device::current().mainQueue().postTask(
        [this] { measureMemoryAndQuit(result.pssKb); });
  }
  ChildResult result;
};

class BenchViewController final : public runtime::BridgeViewController {
 public:
  std::shared_ptr<BenchPlugin> bench = std::make_shared<BenchPlugin>();

 protected:
  void bridgeDidLoad() override {
    shell::registerPlugins(*bridge());
    bridge()->registerPlugin(bench);
  }
};

int runBridgeChild() {
  platform::LinuxDevice device;
  device.set<platform::WebViewProvider>(
      std::make_unique<platform::WebKitViewProvider>(appOptions()));
  auto controller = std::make_shared<BenchViewController>();
  auto view = std::static_pointer_cast<platform::WebKitView>(controller->view());
  view->showInWindow("bench", kWidth, kHeight);
  webkit_web_view_load_uri(view->engine(), pageUrl("bridge").c_str());
  gtk_main();
  printResult(controller->bench->result);
  return 0;
}

int runBareChild() {
  platform::WebKitViewProvider provider(appOptions());  // the same web context
  ChildResult result;
  Bare bare{&result, {}};
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  addBareHandler(manager, bare);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", provider.context(),
                                            "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), pageUrl("bare").c_str());
  gtk_main();
  printResult(result);
  return 0;
}

// --- the parent: samples, then ratios -----------------------------------------------

struct Sample {
  double coldSeconds;
  double tripUs;
  double pssMb;
};
std::map<std::string, std::vector<Sample>> g_samples;

bool spawnChild(const std::string& mode, Sample& sample) {
  char dataTemplate[] = "/tmp/tv_bench_XXXXXX";
  if (!mkdtemp(dataTemplate))
    return false;
  setenv("TESSAVINE_DATA_DIR", dataTemplate, 1);
  int out[2];
  if (pipe(out) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = fs::read_symlink("/proc/self/exe");
  const char* args[] = {self.c_str(), "--child", mode.c_str(), nullptr};
  std::int64_t start = monotonicNs();
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, n);
  close(out[0]);
  if (rc == 0)
    waitpid(pid, nullptr, 0);
  fs::remove_all(dataTemplate);
  long long firstNs = 0;
  long pssKb = 0;
  if (rc != 0 || std::sscanf(text.c_str(), "%lld %lf %ld", &firstNs, &sample.tripUs, &pssKb) != 3 ||
      sample.tripUs <= 0)
    return false;
  sample.coldSeconds = (firstNs - start) / 1e9;
  sample.pssMb = pssKb / 1024.0;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double medianOf(const std::string& mode, double Sample::*field) {
  std::vector<double> values;
  for (const auto& s : g_samples[mode])
    values.push_back(s.*field);
  return median(values);
}

// One bare and one bridge child per iteration, which goes first taking turns (ABBA),
// so a change in the machine's load falls on both; each pair gives one round-trip
// ratio.
void BM_Pages(benchmark::State& state) {
  bool bareFirst = true;
  for (auto _ : state) {
    Sample bare, bridge;
    bool ok = bareFirst ? spawnChild("bare", bare) && spawnChild("bridge", bridge)
                        : spawnChild("bridge", bridge) && spawnChild("bare", bare);
    if (!ok) {
      state.SkipWithError("a child process gave no result");
      return;
    }
    bareFirst = !bareFirst;
    state.SetIterationTime(bridge.coldSeconds);
    g_samples["bare"].push_back(bare);
    g_samples["bridge"].push_back(bridge);
  }
  state.counters["bare_round_trip_us"] = medianOf("bare", &Sample::tripUs);
  state.counters["bridge_round_trip_us"] = medianOf("bridge", &Sample::tripUs);
  for (const char* mode : {"bare", "bridge"})
    state.counters[std::string(mode) + "_pss_MB"] = medianOf(mode, &Sample::pssMb);
}
BENCHMARK(BM_Pages)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

void printRatios() {
  if (g_samples["bare"].empty() || g_samples["bridge"].empty())
    return;
  double tripBare = medianOf("bare", &Sample::tripUs);
  double tripBridge = medianOf("bridge", &Sample::tripUs);
  double coldBare = medianOf("bare", &Sample::coldSeconds) * 1000;
  double coldBridge = medianOf("bridge", &Sample::coldSeconds) * 1000;
  double pssBare = medianOf("bare", &Sample::pssMb);
  double pssBridge = medianOf("bridge", &Sample::pssMb);
  std::printf("\nmedians of %zu samples each\n", g_samples["bare"].size());
  std::vector<double> ratios;
  for (std::size_t i = 0; i < g_samples["bridge"].size(); ++i)
    ratios.push_back(g_samples["bridge"][i].tripUs / g_samples["bare"][i].tripUs);
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "round trip: bridge %.1f us / bare page %.1f us; %.2fx (median of %zu pairs of processes, "
      "%.2f-%.2f) (target <= 1.1x)\n",
      tripBridge, tripBare, median(ratios), ratios.size(), ratios.front(), ratios.back());
  std::printf(
      "cold start: first answered plug-in call %.1f ms / bare first message %.1f ms = %.2fx "
      "(target <= 1.15x)\n",
      coldBridge, coldBare, coldBridge / coldBare);
  std::printf(
      "memory (PSS, UI + web + network): bridge %.1f MB / bare %.1f MB = %.2fx, "
      "%+.1f MB (target <= +10 MB)\n",
      pssBridge, pssBare, pssBridge / pssBare, pssBridge - pssBare);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    if (!gtk_init_check(nullptr, nullptr))
      return 1;
    return std::strcmp(argv[2], "bridge") == 0 ? runBridgeChild() : runBareChild();
  }
  tv::testing::XvfbServer xvfb;
  if (!std::getenv("DISPLAY")) {
    if (auto error = xvfb.start(); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
