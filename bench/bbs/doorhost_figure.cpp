// Figures of doorhost running klavo on a pseudo-terminal: the host's processor time while
// the door spins on the key poll of a static display, the bytes each frame costs, and what an
// animation without any pause costs, unlimited and at line speeds.
//   doorhost_figure [SECONDS]   (default 10 for the static display, a third of it for each other run)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  double cpu_percent = 0;
  double wall = 0;
  std::string output;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs the door in home for the given time, then presses a key and waits for the end.
Result Run(const fs::path& home, double seconds, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{DOORHOST_PATH, "--strict", "--charset", "cp437", "--home", home.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    // the host's log is not the caller's output
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  bool key_sent = false;
  for (;;) {
    if (!key_sent && elapsed() >= seconds) {
      [[maybe_unused]] ssize_t n = write(master, "x", 1);
      key_sent = true;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      r.output.append(buf, static_cast<size_t>(n));
    }
  }
  const double wall = elapsed();
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  r.cpu_percent = 100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall;
  r.wall = wall;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "doorhost ended with status %d\n", status);
  return r;
}

// The door's end steps: light grey, black, clear screen.
const std::string kEndSteps = "\x1b[0;37m\x1b[40m\x1b[40m\x1b[2J";

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

void Home(const fs::path& home, const fs::path& animation) {
  fs::create_directories(home / "ENTERS");
  fs::copy_file(animation, home / "ENTERS" / "ENTER1.ANS", fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  char* parsed_to = nullptr;
  const double seconds = argc > 1 ? std::strtod(argv[1], &parsed_to) : 10.0;
  if (argc > 2 || (argc > 1 && (parsed_to == argv[1] || *parsed_to != 0 || seconds <= 0))) {
    const bool help = std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help";
    std::fprintf(help ? stdout : stderr,
                 "usage: doorhost_figure [SECONDS]\n"
                 "  host CPU of doorhost with the door's static display for SECONDS (10), the bytes a frame, and\n"
                 "  an animation with no pause, unlimited and at 9600 and 2400 bps (a third of SECONDS each)\n");
    return help ? 0 : 2;
  }
  char pattern[] = "/tmp/doorhost-figure-XXXXXX";
  const fs::path work = mkdtemp(pattern);

  // Static display: one frame, then nothing but key polls.
  const fs::path still = work / "still";
  fs::create_directories(still / "ENTERS");
  std::ofstream(still / "ENTERS" / "ENTER1.ANS", std::ios::binary) << "1 N 0 5\r\n\x1b[1;35m\xc4\xc4\xb4 STILL \xc3\xc4\xc4\r\n";
  const Result r = Run(still, seconds);
  // The frame is everything after the row clear of the start-up and before the end steps.
  const std::string row_clear = "\x1b[24;1H\x1b[K";
  const size_t from = r.output.find(row_clear) + row_clear.size();
  const size_t to = r.output.rfind(kEndSteps);
  std::printf("static display, %.0f s: host CPU %.3f %% of one core, frame %zu bytes, %zu bytes in all\n", seconds,
              r.cpu_percent, to - from, r.output.size());

  // The sample animations: bytes per frame as sent, frames counted by their clear-to-end-of-line.
  for (int n = 1; n <= 5; ++n) {
    const fs::path file = fs::path(SAMPLES_HOME) / "ENTERS" / ("ENTER" + std::to_string(n) + ".ANS");
    if (!fs::exists(file)) continue;
    const fs::path home = work / ("anim" + std::to_string(n));
    Home(home, file);
    const Result a = Run(home, seconds / 3);
    const size_t begin = a.output.find(row_clear) + row_clear.size();
    const size_t end = a.output.rfind(kEndSteps);
    const std::string play = a.output.substr(begin, end - begin);
    const size_t frames = Count(play, "\x1b[K");
    std::printf("sample ENTER%d.ANS, %.1f s: %zu frames, %.1f bytes per frame, host CPU %.3f %% of one core\n", n,
                seconds / 3, frames, frames ? static_cast<double>(play.size()) / static_cast<double>(frames) : 0.0,
                a.cpu_percent);
  }
  // No pause at all (a pause field of 0): as fast as the line lets the door go.
  const fs::path fast = work / "fast";
  fs::create_directories(fast / "ENTERS");
  std::ofstream(fast / "ENTERS" / "ENTER1.ANS", std::ios::binary)
      << "4 N 0 5\r\n\x1b[1;31m<*>   \r\n \x1b[1;32m<*>  \r\n  \x1b[1;33m<*> \r\n   \x1b[1;34m<*>\r\n";
  for (const char* bps : {"", "9600", "2400"}) {
    std::vector<std::string> options;
    if (*bps) options = {"--bps", bps};
    const Result f = Run(fast, seconds / 3, options);
    const size_t begin = f.output.find(row_clear) + row_clear.size();
    const size_t end = f.output.rfind(kEndSteps);
    const std::string play = f.output.substr(begin, end - begin);
    std::printf("no pause, %s: %.0f frames/s, %.1f KB/s to the caller, host CPU %.2f %% of one core\n",
                *bps ? (std::string(bps) + " bps").c_str() : "unlimited",
                static_cast<double>(Count(play, "\x1b[K")) / f.wall, static_cast<double>(play.size()) / f.wall / 1000,
                f.cpu_percent);
  }
  fs::remove_all(work);
  return 0;
}
