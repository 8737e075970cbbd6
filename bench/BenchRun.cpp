// benchrun: times commands side by side, interleaved and repeated, and prints
// min / median / max per command and the median of the per-round ratios.
//
//   benchrun [--rounds N] [--warmup N] [--title TEXT]
//            --run NAME OUT [+sync] [+settle] [+rounds=K] [+in=FILE] [+out=FILE] [+bytes=N] CMD ARG... ';'
//            [--sub NAME A B] [--ratio A B [min|max VALUE]] [--rate NAME min|max MBS]
//            [--tsv FILE] ...
//
// Every round runs each command once, starting one command further along
// than the round before, so no command always follows the same one. OUT (a
// file or a folder, '-' for none) is removed before each run, untimed; with
// +sync every file under it is fsynced after the command, timed, so tools
// that sync their output and tools that do not are measured alike; with
// +settle the whole machine's unwritten data is synced before each run,
// untimed, so that no run pays for what an earlier one (or another program)
// left to write. A command with +rounds=K takes part in the first K rounds only and in no
// warm-up (for the very slow ones). +in / +out redirect stdin / stdout;
// +bytes gives the size that MB/s is computed from. Time is wall-clock, from
// the fork to the end of the sync; memory is the peak resident set the
// kernel reports for the command's process.
//
// --sub NAME A B is a derived figure: A minus B of the same round (the cost
// of a start-up, timed on its own, taken off). --ratio A B is the median over
// rounds of B's time divided by A's, with the middle half of those ratios
// (first to third quartile), their whole range and a 95 % interval of the
// median (between two order statistics: it holds whatever the distribution
// of the rounds), optionally checked against a bound: the median decides;
// "sure" when the whole interval lies on the median's side of the bound.
// --rate NAME checks a command's MB/s (from its median time) against a
// bound. --tsv FILE appends one line per command to FILE: the title, the
// name, the median seconds, the MB/s and the peak resident set in MiB, tab
// separated, for tables made from several runs.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TCommand {
  std::string Name;
  std::string Out;
  bool Sync = false;
  bool Settle = false;
  int Rounds = -1;  // every round
  std::string In, StdOut;
  double Bytes = 0;
  std::vector<std::string> Argv;
  std::map<int, double> Seconds;  // by round
  long MaxRssKb = 0;
};

struct TSub {
  std::string Name, A, B;
};

struct TRatio {
  std::string A, B, Bound;
  double Value = 0;
};

struct TRate {
  std::string Name, Bound;
  double Value = 0;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "benchrun: %s\n", what.c_str());
  std::exit(2);
}

int SyncOne(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_F && type != FTW_D) return 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  ::fsync(fd);
  ::close(fd);
  return 0;
}

void SyncTree(const std::string& path) {
  if (path != "-") ::nftw(path.c_str(), SyncOne, 16, FTW_PHYS);
}

void RemoveOut(const std::string& path) {
  if (path == "-") return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) Die("cannot remove " + path + ": " + ec.message());
}

void Redirect(const std::string& file, int fd, int flags) {
  if (file.empty()) return;
  const int f = ::open(file.c_str(), flags, 0644);
  if (f < 0 || ::dup2(f, fd) < 0) _exit(127);
  ::close(f);
}

// One run: wall-clock seconds, and the peak resident set in KiB.
std::pair<double, long> RunOnce(const TCommand& c) {
  RemoveOut(c.Out);
  if (c.Settle) ::sync();
  std::vector<char*> argv;
  for (const auto& a : c.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) Die("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    Redirect(c.In, 0, O_RDONLY);
    Redirect(c.StdOut, 1, O_WRONLY | O_CREAT | O_TRUNC);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "benchrun: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) Die("wait4: " + std::string(std::strerror(errno)));
  if (c.Sync) SyncTree(c.Out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(c.Name + ": the command failed");
  return {seconds, usage.ru_maxrss};
}

struct TStats {
  size_t N = 0;
  double Min = 0, Q1 = 0, Median = 0, Q3 = 0, Max = 0;
};

// The value at fraction `f` of the sorted `v`, between its neighbours.
double Quantile(const std::vector<double>& v, double f) {
  const double at = f * double(v.size() - 1);
  const size_t low = size_t(at);
  const size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (v[high] - v[low]) * (at - double(low));
}

TStats StatsOf(std::vector<double> v) {
  TStats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.N = v.size();
  s.Min = v.front();
  s.Max = v.back();
  s.Median = Quantile(v, 0.5);
  s.Q1 = Quantile(v, 0.25);
  s.Q3 = Quantile(v, 0.75);
  return s;
}

// The 95 % interval of the median of the sorted `v`: from its k-th smallest value to its k-th largest, k
// the largest rank for which fewer than k of n values fall below the median with at most 2.5 % chance.
// False when there are too few values for one (fewer than 6).
bool MedianInterval(const std::vector<double>& v, double& low, double& high) {
  const size_t n = v.size();
  double below = 0;  // the chance that at most i - 1 values fall below the median
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    const double p = std::exp(std::lgamma(double(n) + 1) - std::lgamma(double(i) + 1) -
                              std::lgamma(double(n - i) + 1) - double(n) * std::log(2.0));
    if (below + p > 0.025) break;
    below += p;
    k = i + 1;
  }
  if (k == 0) return false;
  low = v[k - 1];
  high = v[n - k];
  return true;
}

std::vector<double> Values(const std::map<int, double>& m) {
  std::vector<double> v;
  for (const auto& [round, t] : m) v.push_back(t);
  return v;
}

class TBench {
 public:
  void Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (++i >= argc) Die("missing value after " + a);
        return argv[i];
      };
      if (a == "--rounds") Rounds = std::stoi(next());
      else if (a == "--warmup") Warmup = std::stoi(next());
      else if (a == "--title") Title = next();
      else if (a == "--sub") {
        TSub s;
        s.Name = next();
        s.A = next();
        s.B = next();
        Subs.push_back(s);
      } else if (a == "--ratio") {
        TRatio r;
        r.A = next();
        r.B = next();
        if (i + 2 < argc && (std::strcmp(argv[i + 1], "min") == 0 || std::strcmp(argv[i + 1], "max") == 0)) {
          r.Bound = next();
          r.Value = std::stod(next());
        }
        Ratios.push_back(r);
      } else if (a == "--rate") {
        TRate r;
        r.Name = next();
        r.Bound = next();
        if (r.Bound != "min" && r.Bound != "max") Die("--rate " + r.Name + ": min or max, not " + r.Bound);
        r.Value = std::stod(next());
        Rates.push_back(r);
      } else if (a == "--tsv") {
        Tsv = next();
      } else if (a == "--run") {
        TCommand c;
        c.Name = next();
        c.Out = next();
        while (i + 1 < argc && argv[i + 1][0] == '+') {
          const std::string o = argv[++i];
          if (o == "+sync") c.Sync = true;
          else if (o == "+settle") c.Settle = true;
          else if (o.rfind("+rounds=", 0) == 0) c.Rounds = std::stoi(o.substr(8));
          else if (o.rfind("+in=", 0) == 0) c.In = o.substr(4);
          else if (o.rfind("+out=", 0) == 0) c.StdOut = o.substr(5);
          else if (o.rfind("+bytes=", 0) == 0) c.Bytes = std::stod(o.substr(7));
          else Die("unknown option " + o);
        }
        while (i + 1 < argc && std::strcmp(argv[i + 1], ";") != 0) c.Argv.push_back(argv[++i]);
        if (++i >= argc) Die(c.Name + ": the command does not end with ';'");
        if (c.Argv.empty()) Die(c.Name + ": no command");
        Commands.push_back(c);
      } else {
        Die("unknown argument " + a);
      }
    }
    if (Commands.empty()) Die("nothing to run");
  }

  void Run() {
    const size_t n = Commands.size();
    for (int w = 0; w < Warmup; ++w)
      for (auto& c : Commands)
        if (c.Rounds < 0) RunOnce(c);
    for (int r = 0; r < Rounds; ++r) {
      for (size_t k = 0; k < n; ++k) {
        TCommand& c = Commands[(size_t(r) + k) % n];
        if (c.Rounds >= 0 && r >= c.Rounds) continue;
        const auto [seconds, rss] = RunOnce(c);
        c.Seconds[r] = seconds;
        c.MaxRssKb = std::max(c.MaxRssKb, rss);
      }
    }
    for (const auto& s : Subs) {
      TCommand d;
      d.Name = s.Name;
      const TCommand& a = Find(s.A);
      const TCommand& b = Find(s.B);
      d.Bytes = a.Bytes;
      for (const auto& [round, t] : a.Seconds)
        if (b.Seconds.count(round)) d.Seconds[round] = t - b.Seconds.at(round);
      Derived.push_back(d);
    }
  }

  int Report() const {
    std::printf("\n== %s\n", Title.c_str());
    std::printf("   %d rounds after %d warm-up, interleaved; wall-clock seconds\n", Rounds, Warmup);
    std::printf("   %-28s %4s %9s %9s %9s %9s %10s\n", "command", "runs", "min", "median", "max", "MB/s", "peak RSS");
    for (const auto& c : Commands) Line(c, true);
    for (const auto& c : Derived) Line(c, false);
    int missed = 0;
    if (!Ratios.empty()) std::printf("   ratios (median over rounds of the second's time / the first's):\n");
    for (const auto& r : Ratios) {
      std::vector<double> q;
      const TCommand& a = Find(r.A);
      const TCommand& b = Find(r.B);
      for (const auto& [round, t] : a.Seconds)
        if (b.Seconds.count(round) && t > 0) q.push_back(b.Seconds.at(round) / t);
      const TStats s = StatsOf(q);
      std::sort(q.begin(), q.end());
      double low = 0, high = 0;
      const bool interval = MedianInterval(q, low, high);
      std::printf("   %-44s %8.2f x  (%zu rounds, middle half %.2f .. %.2f, all %.2f .. %.2f", (r.B + " / " + r.A).c_str(),
                  s.Median, s.N, s.Q1, s.Q3, s.Min, s.Max);
      if (interval) std::printf("; median's 95 %% interval %.2f .. %.2f", low, high);
      std::printf(")");
      if (!r.Bound.empty()) {
        const bool min = r.Bound == "min";
        const bool met = min ? s.Median >= r.Value : s.Median <= r.Value;
        // Whether the median's interval lies on the median's side of the bound.
        const bool sure =
            interval && (met ? (min ? low >= r.Value : high <= r.Value) : (min ? high < r.Value : low > r.Value));
        std::printf("  target %s %.2f: %s%s", min ? ">=" : "<=", r.Value, met ? "met" : "MISSED",
                    sure ? ", sure" : interval ? ", not sure (more rounds or a quieter machine)" : "");
        missed += !met;
      }
      std::printf("\n");
    }
    for (const auto& r : Rates) {
      const TCommand& c = Find(r.Name);
      const TStats s = StatsOf(Values(c.Seconds));
      const double rate = s.Median > 0 ? c.Bytes / s.Median / 1e6 : 0;
      const bool met = r.Bound == "min" ? rate >= r.Value : rate <= r.Value;
      std::printf("   %-44s %8.1f MB/s  target %s %.1f: %s\n", (r.Name + " speed").c_str(), rate,
                  r.Bound == "min" ? ">=" : "<=", r.Value, met ? "met" : "MISSED");
      missed += !met;
    }
    std::fflush(stdout);
    if (!Tsv.empty()) WriteTsv();
    return missed;
  }

  void WriteTsv() const {
    FILE* f = std::fopen(Tsv.c_str(), "a");
    if (!f) Die("cannot write " + Tsv);
    for (const auto& c : Commands) {
      const TStats s = StatsOf(Values(c.Seconds));
      std::fprintf(f, "%s\t%s\t%.4f\t%.1f\t%.1f\n", Title.c_str(), c.Name.c_str(), s.Median,
                   c.Bytes > 0 && s.Median > 0 ? c.Bytes / s.Median / 1e6 : 0.0, double(c.MaxRssKb) / 1024.0);
    }
    std::fclose(f);
  }

 private:
  const TCommand& Find(const std::string& name) const {
    for (const auto& c : Commands)
      if (c.Name == name) return c;
    for (const auto& c : Derived)
      if (c.Name == name) return c;
    Die("no command named " + name);
  }

  static void Line(const TCommand& c, bool measured) {
    const TStats s = StatsOf(Values(c.Seconds));
    char rate[32] = "";
    if (c.Bytes > 0 && s.Median > 0) std::snprintf(rate, sizeof rate, "%.0f", c.Bytes / s.Median / 1e6);
    char rss[32] = "";
    if (measured) std::snprintf(rss, sizeof rss, "%.1f MiB", double(c.MaxRssKb) / 1024.0);
    std::printf("   %-28s %4zu %9.4f %9.4f %9.4f %9s %10s\n", c.Name.c_str(), s.N, s.Min, s.Median, s.Max, rate, rss);
  }

  int Rounds = 7;
  int Warmup = 1;
  std::string Title = "benchmark";
  std::vector<TCommand> Commands;
  std::vector<TCommand> Derived;
  std::vector<TSub> Subs;
  std::vector<TRatio> Ratios;
  std::vector<TRate> Rates;
  std::string Tsv;
};

}  // namespace

int main(int argc, char** argv) {
  TBench bench;
  bench.Parse(argc, argv);
  bench.Run();
  // A missed target is a finding to report, not a failure of the run.
  bench.Report();
  return 0;
}
