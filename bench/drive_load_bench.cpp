// Cost of opening a .drive file against its number of defects, side by side
// with a plain read of the same file: time, and the peak memory of a process
// that does only the one or the other. Prints; asserts nothing.
//
//   drive_load_bench [repeats]

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/bios/Bios.h"
#include "support/TempFolder.h"

namespace {

// Every kind of defect in turn, three sectors each, ten sectors apart.
std::string Description(long defects) {
  static const char* const Kinds[] = {R"("bad")",  R"("weak", "heal_after": 2)", R"("slow", "ms": 5)",
                                      R"("timeout")", R"("seek")", R"("write-fail", "status": 5)"};
  std::string json = R"({"sectors": )" + std::to_string(defects * 10 + 10) + R"(, "model": "KV BENCH", "defects": [)";
  for (long k = 0; k < defects; k++)
    json += std::string(k ? ",\n" : "\n") + R"({"first": )" + std::to_string(k * 10) + R"(, "count": 3, "kind": )" +
            Kinds[k % 6] + "}";
  return json + "]}\n";
}

double NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Cost {
  double seconds = 1e30;  // best of the runs
  long peakKb = 0;        // of the process that did the work
};

// `work` in a process of its own, `repeats` times: its time from fork to
// exit and its peak resident memory.
Cost InChild(const std::function<bool()>& work, int repeats) {
  Cost cost;
  for (int r = 0; r < repeats; r++) {
    const double start = NowSeconds();
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cost.seconds = std::min(cost.seconds, NowSeconds() - start);
    cost.peakKb = std::max(cost.peakKb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (run %d failed)\n", r);
  }
  return cost;
}

bool ReadPlainly(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  static char buffer[65536];
  while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
  }
  std::fclose(file);
  return true;
}

bool Open(const std::string& path) {
  std::string error;
  if (OpenSimulatedDrive(path, error)) return true;
  std::printf("  %s\n", error.c_str());
  return false;
}

void Measure(long defects, const TempFolder& folder, int repeats) {
  const std::string path = folder.File(std::to_string(defects) + ".drive");
  size_t bytes = 0;
  {
    // Freed before the children are forked: they would start with it resident.
    const std::string text = Description(defects);
    WriteWholeFile(path, text);
    bytes = text.size();
  }
  const Cost open = InChild([&] { return Open(path); }, repeats);
  const Cost read = InChild([&] { return ReadPlainly(path); }, repeats);
  std::printf("%10ld %12zu %10.3f %10.3f %8.1f %10.0f %10ld %10ld %8.2f\n", defects, bytes, open.seconds * 1e3,
              read.seconds * 1e3, open.seconds / read.seconds, open.seconds * 1e9 / static_cast<double>(defects),
              open.peakKb, read.peakKb, static_cast<double>(open.peakKb) / static_cast<double>(read.peakKb));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TempFolder folder("kovrin-drive-load-bench");
  std::printf("opening a .drive file against a plain read of it, each in a process of its own, best of %d\n",
              repeats);
  std::printf("%10s %12s %10s %10s %8s %10s %10s %10s %8s\n", "defects", "bytes", "open ms", "read ms", "ratio",
              "ns/defect", "open KB", "read KB", "ratio");
  for (long defects : {1000L, 100000L, 1000000L}) Measure(defects, folder, repeats);
  return 0;
}
