// Figures of doorhost running klavo: on a pseudo-terminal, the host's processor time while the door spins on
// the key poll of a static display, the bytes each frame costs, and what an animation without any pause
// costs, unlimited and at line speeds; and what a caller costs who streams what gives the door no key (NUL
// bytes on standard input, NULs or telnet NOPs over telnet).
//   doorhost_figure [SECONDS]   (default 10 for the static display, a third of it for each other run)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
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

#include "bench/bbs/figure_tools.h"

namespace fs = std::filesystem;
using figures::Count;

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

void Home(const fs::path& home, const fs::path& animation) {
  fs::create_directories(home / "ENTERS");
  fs::copy_file(animation, home / "ENTERS" / "ENTER1.ANS", fs::copy_options::overwrite_existing);
}

// What the door drew between the start-up's row clear and its end steps, without the synchronized-output
// markers this terminal gets around each update (a caller on a paced line or over telnet gets none).
std::string Play(const std::string& output) {
  const std::string row_clear = "\x1b[24;1H\x1b[K";
  const size_t begin = output.find(row_clear) + row_clear.size();
  std::string play = output.substr(begin, output.rfind(kEndSteps) - begin);
  for (const std::string marker : {"\x1b[?2026h", "\x1b[?2026l"})
    for (size_t at; (at = play.find(marker)) != std::string::npos;) play.erase(at, marker.size());
  return play;
}

double PercentOfACore(double cpu_seconds, double wall_seconds) { return 100 * cpu_seconds / wall_seconds; }

// doorhost --stdio on the static display, its standard input a pipe that NULs are written to as fast as it
// takes them for the given time, then a key: the host's processor time over the whole run, and the NULs it took.
void NulsOnStandardInput(const fs::path& home, double seconds) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    const std::string home_dir = home.string();
    execl(DOORHOST_PATH, DOORHOST_PATH, "--stdio", "--strict", "--home", home_dir.c_str(), KLAVO_MODULE_PATH, "24",
          "1", "BACKDROP.ANS", nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  for (int fd : {in[1], out[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string zeros(65536, '\0');
  double taken = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  char drain[4096];
  while (elapsed() < seconds) {
    while (read(out[0], drain, sizeof drain) > 0) {
    }
    const ssize_t n = write(in[1], zeros.data(), zeros.size());
    if (n > 0) taken += static_cast<double>(n);
    pollfd p{in[1], POLLOUT, 0};
    if (n <= 0) poll(&p, 1, 5);
  }
  fcntl(in[1], F_SETFL, 0);
  [[maybe_unused]] const ssize_t key = write(in[1], "x", 1);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    while (read(out[0], drain, sizeof drain) > 0) {
    }
    usleep(10000);
  }
  const double wall = elapsed();
  close(in[1]);
  close(out[0]);
  std::printf("NULs on standard input (--stdio), %.1f s: host CPU %.2f %% of one core, %.0f MB of NULs taken%s\n",
              seconds, PercentOfACore(Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall), taken / 1e6,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (doorhost did not end clean)");
}

// One telnet caller on the static display who sends `unit` over and over for the given time, then a key: the
// processor time of the caller's process meanwhile. The caller answers none of the server's offers.
void NoKeysOverTelnet(const fs::path& home, const fs::path& work, const char* name, const std::string& unit,
                      double seconds) {
  const fs::path log = work / (std::string("telnet-") + name + ".log");
  const pid_t server = fork();
  if (server == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    const std::string home_dir = home.string(), log_file = log.string();
    execl(DOORHOST_PATH, DOORHOST_PATH, "--telnet", "127.0.0.1:0", "--strict", "--log", log_file.c_str(), "--home",
          home_dir.c_str(), KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS", nullptr);
    _exit(127);
  }
  const int port = figures::ListeningPort(log);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string seen;
  char buf[16384];
  const auto drain = [&] {
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) seen.append(buf, static_cast<size_t>(n));
  };
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  if (port == 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::printf("%s over telnet: the server did not start\n", name);
  } else {
    while (seen.find("STILL") == std::string::npos && elapsed() < 10) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      drain();
    }
    const std::vector<pid_t> callers = figures::Children(server);
    std::string chunk;
    while (chunk.size() < 16384) chunk += unit;
    const double cpu0 = callers.empty() ? 0 : figures::CpuSeconds(callers[0]), t0 = elapsed();
    while (elapsed() < t0 + seconds) {
      drain();
      pollfd p{fd, POLLOUT, 0};
      if (send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) <= 0) poll(&p, 1, 5);
    }
    const double cpu = callers.empty() ? 0 : figures::CpuSeconds(callers[0]) - cpu0, wall = elapsed() - t0;
    send(fd, "x", 1, MSG_NOSIGNAL);
    for (const double until = elapsed() + 5; elapsed() < until && figures::Count(figures::Slurp(log), "the call from") < 2;)
      usleep(20000);
    std::printf("%s over telnet, %.1f s: the caller's process %.2f %% of one core%s\n", name, seconds,
                PercentOfACore(cpu, wall),
                figures::Count(figures::Slurp(log), "ended clean") == 1 ? "" : " (the call did not end clean)");
  }
  close(fd);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  char* parsed_to = nullptr;
  const double seconds = argc > 1 ? std::strtod(argv[1], &parsed_to) : 10.0;
  if (argc > 2 || (argc > 1 && (parsed_to == argv[1] || *parsed_to != 0 || seconds <= 0))) {
    const bool help = std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help";
    std::fprintf(help ? stdout : stderr,
                 "usage: doorhost_figure [SECONDS]\n"
                 "  host CPU of doorhost with the door's static display for SECONDS (10), the bytes a frame, an\n"
                 "  animation with no pause, unlimited and at 9600 and 2400 bps, and a caller streaming what gives\n"
                 "  no key: NULs on standard input, NULs and telnet NOPs over telnet (a third of SECONDS each)\n");
    return help ? 0 : 2;
  }
  char pattern[] = "/tmp/doorhost-figure-XXXXXX";
  const fs::path work = mkdtemp(pattern);

  // Static display: one frame, then nothing but key polls.
  const fs::path still = work / "still";
  fs::create_directories(still / "ENTERS");
  std::ofstream(still / "ENTERS" / "ENTER1.ANS", std::ios::binary) << "1 N 0 5\r\n\x1b[1;35m\xc4\xc4\xb4 STILL \xc3\xc4\xc4\r\n";
  const Result r = Run(still, seconds);
  std::printf("static display, %.0f s: host CPU %.3f %% of one core, frame %zu bytes, %zu bytes in all\n", seconds,
              r.cpu_percent, Play(r.output).size(), r.output.size());

  // The sample animations: bytes per frame as sent, frames counted by their clear-to-end-of-line.
  for (int n = 1; n <= 5; ++n) {
    const fs::path file = fs::path(SAMPLES_HOME) / "ENTERS" / ("ENTER" + std::to_string(n) + ".ANS");
    if (!fs::exists(file)) continue;
    const fs::path home = work / ("anim" + std::to_string(n));
    Home(home, file);
    const Result a = Run(home, seconds / 3);
    const std::string play = Play(a.output);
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
    const std::string play = Play(f.output);
    std::printf("no pause, %s: %.0f frames/s, %.1f KB/s to the caller, host CPU %.2f %% of one core\n",
                *bps ? (std::string(bps) + " bps").c_str() : "unlimited",
                static_cast<double>(Count(play, "\x1b[K")) / f.wall, static_cast<double>(play.size()) / f.wall / 1000,
                f.cpu_percent);
  }
  // A caller who sends what gives the door no key, as fast as the host takes it.
  NulsOnStandardInput(still, seconds / 3);
  NoKeysOverTelnet(still, work, "NULs", std::string(1, '\0'), seconds / 3);
  NoKeysOverTelnet(still, work, "telnet NOPs", "\xff\xf1", seconds / 3);
  fs::remove_all(work);
  return 0;
}
