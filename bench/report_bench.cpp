// `kovrin report` on the statistics files of the 4 TB histories, each
// format run as a user runs it: the program in a process of its own, its
// standard output read and counted here. Per run its time, its peak memory
// (the child's getrusage) and the report's size, per record of the file.
// A run is held to an address space of 8 GB and to a time limit, so that a
// report that grows with the sectors ends instead of the machine. The
// program named runs, so an older build's figures come out beside today's.
// Prints; asserts nothing.
//
//   report_bench [KOVRIN] [SECONDS]   the program (default: the build's
//                                     kovrin), the time a run may take (60)
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Histories.h"
#include "support/TempFolder.h"

namespace {

double NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Run {
  double seconds = 0;
  double peakMb = 0;
  unsigned long long bytes = 0;
  std::string end;  // how it ended
};

// The program with `args`, its output counted as it comes, ended at `limit` seconds.
Run RunReport(const std::string& kovrin, const std::vector<std::string>& args, double limit) {
  int out[2];
  if (pipe(out) != 0) return {0, 0, 0, "no pipe"};
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);  // fewer turns between the writer and the counting
  const double began = NowSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit space{size_t{8} << 30, size_t{8} << 30};
    setrlimit(RLIMIT_AS, &space);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(kovrin.c_str()), const_cast<char*>("report")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(kovrin.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  Run run;
  bool killed = false;
  static char chunk[1 << 20];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const double left = limit - (NowSeconds() - began);
    if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) == 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    run.bytes += static_cast<unsigned long long>(n);
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = NowSeconds() - began;
  run.peakMb = usage.ru_maxrss / 1024.0;
  if (killed) run.end = "cut off";
  else if (WIFSIGNALED(status)) run.end = std::string("signal ") + std::to_string(WTERMSIG(status));
  else if (WEXITSTATUS(status) != 0) run.end = "exit " + std::to_string(WEXITSTATUS(status));
  else run.end = "ok";
  return run;
}

std::string Beside(const char* self, const char* name) {
  std::string path = self;
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/../" + name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kovrin = argc > 1 ? argv[1] : Beside(argv[0], "kovrin");
  const double limit = argc > 2 ? std::atof(argv[2]) : 60;
  signal(SIGPIPE, SIG_IGN);
  bench::UseDrive(bench::Drive4TB);
  TempFolder folder("kovrin-report-bench");
  std::printf("%s, runs cut off at %.0f s\n", kovrin.c_str(), limit);
  std::printf("%-24s %-15s %8s %9s %10s %14s %12s  %s\n", "history", "format", "records", "seconds", "peak MB",
              "report bytes", "bytes/record", "end");
  const std::vector<std::vector<std::string>> formats = {
      {"--format", "text"}, {"--format", "json"}, {"--format", "html"},
      {"--format", "badblocks", "--block-size", "4096"}, {"--format", "badblocks", "--block-size", "65536"}};
  struct Statistics {
    std::string name, file;
    unsigned long long records;  // the record lines of the file: its body, before the end block
  };
  std::vector<Statistics> files;
  {
    // Freed, and given back, before the children are forked: each would
    // start with them resident, and its peak memory would count them.
    const std::vector<bench::History> histories = bench::Histories4TB();
    for (const bench::History& h : histories) {
      files.push_back({h.name, folder.File("HDD" + std::to_string(files.size() + 1) + ".log"), 0});
      WriteWholeFile(files.back().file, h.cumulative);
      for (size_t at = 0, end = h.cumulative.find("\r\n\r\n"); at <= end + 1; at++)
        files.back().records += h.cumulative[at] == '\n';
    }
  }
  malloc_trim(0);
  for (const Statistics& statistics : files) {
    for (const std::vector<std::string>& format : formats) {
      std::vector<std::string> args{statistics.file};
      args.insert(args.end(), format.begin(), format.end());
      const Run run = RunReport(kovrin, args, limit);
      std::string name = format[1];
      if (format.size() > 2) name += " " + format[3];
      std::printf("%-24s %-15s %8llu %9.3f %10.1f %14llu %12.1f  %s\n", statistics.name.c_str(), name.c_str(),
                  statistics.records, run.seconds, run.peakMb, run.bytes,
                  static_cast<double>(run.bytes) / static_cast<double>(statistics.records), run.end.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
