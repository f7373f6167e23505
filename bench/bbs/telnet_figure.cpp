// Figure of doorhost as a telnet and web server: many loopback callers at once of each kind, each playing a
// cyclic animation of the real module. It prints, for each kind, how far the gaps between a caller's frames
// stray from the door's pause (the 99th percentile) and memory per caller; the server's processor time (it and
// every caller's process); and afterwards whether any process is left and whether every call ended clean.
//   telnet_figure [--callers N] [--web-callers N] [--seconds S] [--cpus LIST]
// (defaults: 200 telnet callers and 200 web callers, 30 s, the server on CPUs 0,1 as taskset -c 0,1 would put
// it, to stand for a machine of two cores; the callers' side runs on the other CPUs where there are any)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>  // before libtelnet.h
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libtelnet.h>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/bbs/figure_tools.h"

namespace fs = std::filesystem;

using figures::Children;
using figures::Count;
using figures::CpuSeconds;
using figures::Slurp;

namespace {

// The door's pause field 1: 8 × 10 ms. (The pause field gives 0, 80, 160, 240 or 300 ms.)
constexpr double kPeriodMs = 80;
constexpr int kSkipFrames = 3;  // the backdrop and the first frames of each call

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

cpu_set_t ParseCpus(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) {
    const size_t dash = part.find('-');
    const int from = std::atoi(part.c_str()), to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
    for (int c = from; c <= to; ++c) CPU_SET(c, &set);
  }
  return set;
}

// Each frame of the door ends with the clear-to-end-of-line "ESC [ K": notes when each came; match is how much of
// it the bytes before ended with.
void NoteFrameEnds(const char* data, size_t size, double now, int& match, std::vector<double>& ends) {
  for (size_t i = 0; i < size; ++i) {
    const char b = data[i];
    match = b == "\x1b[K"[match] ? match + 1 : b == '\x1b' ? 1 : 0;
    if (match == 3) {
      ends.push_back(now);
      match = 0;
    }
  }
}

// A caller: a telnet client that answers as an ANSI terminal of 80x25 and notes when each frame ends.
struct Caller {
  int fd = -1;
  telnet_t* telnet = nullptr;
  int match = 0;  // of the "ESC [ K" that ends each frame
  std::vector<double> frame_ends;
  bool ended = false;
};

const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
                                    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
                                    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
                                    {-1, 0, 0}};

void OnEvent(telnet_t* telnet, telnet_event_t* event, void* user) {
  auto* c = static_cast<Caller*>(user);
  switch (event->type) {
    case TELNET_EV_SEND:
      [[maybe_unused]] ssize_t n;
      n = send(c->fd, event->data.buffer, event->data.size, MSG_NOSIGNAL);
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_NAWS) telnet_subnegotiation(telnet, TELNET_TELOPT_NAWS, "\0\x50\0\x19", 4);
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet, "ANSI");
      break;
    case TELNET_EV_DATA:
      NoteFrameEnds(event->data.buffer, event->data.size, NowMs(), c->match, c->frame_ends);
      break;
    default:
      break;
  }
}

// A web caller: a browser's side of the line (Boost.Beast), noting when each frame ends.
struct WebCaller {
  explicit WebCaller(boost::asio::io_context& io) : ws(io) {}
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
  boost::beast::flat_buffer in;
  int match = 0;
  std::vector<double> frame_ends;
  bool ended = false;
};

// Reads the caller's messages for as long as its line is up.
void ReadFrames(WebCaller& c) {
  c.ws.async_read(c.in, [&c](boost::beast::error_code ec, size_t) {
    if (ec) {
      c.ended = true;
      return;
    }
    const double now = NowMs();
    const auto bytes = c.in.data();  // one piece: a flat buffer
    NoteFrameEnds(static_cast<const char*>(bytes.data()), bytes.size(), now, c.match, c.frame_ends);
    c.in.clear();
    ReadFrames(c);
  });
}

// The gaps between the frames of each caller after its first ones (and after first[i] frames), as errors
// against the door's pause.
std::vector<double> GapErrors(const std::vector<const std::vector<double>*>& ends, const std::vector<size_t>& first) {
  std::vector<double> errors;
  for (size_t i = 0; i < ends.size(); ++i)
    for (size_t k = std::max<size_t>(first[i], kSkipFrames + 1); k < ends[i]->size(); ++k)
      errors.push_back(std::abs((*ends[i])[k] - (*ends[i])[k - 1] - kPeriodMs));
  return errors;
}

// kB of a field of /proc/PID/smaps_rollup ("Pss:", "Rss:").
double MemoryKb(pid_t pid, const char* field) {
  const std::string text = Slurp("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const size_t at = text.find(std::string("\n") + field);
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 1 + std::strlen(field));
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int callers = 200, web_callers = 200;
  double seconds = 30;
  std::string cpus = "0,1";
  const char* usage =
      "usage: telnet_figure [--callers N] [--web-callers N] [--seconds S] [--cpus LIST]\n"
      "  N loopback telnet callers (200) and N web callers (200) of one doorhost playing a cyclic animation for\n"
      "  S seconds (30), the server on the CPUs of LIST (0,1); prints the frame-gap error and memory per caller\n"
      "  of each kind, the server's CPU, and whether every call ended clean\n";
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "-h" || opt == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    const bool known = opt == "--callers" || opt == "--web-callers" || opt == "--seconds" || opt == "--cpus";
    if (!known || i + 1 == argc) {
      std::fprintf(stderr, "telnet_figure: %s: %s\n%s", known ? "missing value for" : "unknown option", opt.c_str(), usage);
      return 2;
    }
    if (opt == "--callers") callers = std::atoi(argv[i + 1]);
    else if (opt == "--web-callers") web_callers = std::atoi(argv[i + 1]);
    else if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
    else cpus = argv[i + 1];
  }
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/telnet-figure-XXXXXX";
  const fs::path work = mkdtemp(pattern);
  const fs::path home = work / "home";
  fs::create_directories(home / "ENTERS");
  fs::copy_file(fs::path(SAMPLES_HOME) / "BACKDROP.ANS", home / "BACKDROP.ANS");
  std::ofstream(home / "ENTERS" / "ENTER1.ANS", std::ios::binary)
      << "4 N 1 20\r\n\x1b[1;31m\xfe\xfe\xfe\xfe  scanning  \r\n\x1b[1;33m \xfe\xfe\xfe\xfe  scanning \r\n"
         "\x1b[1;32m  \xfe\xfe\xfe\xfe  scanning\r\n\x1b[1;36m   \xfe\xfe\xfe\xfe scanning\r\n";
  const fs::path log = work / "server.log";

  const cpu_set_t server_cpus = ParseCpus(cpus);
  const pid_t server = fork();
  if (server == 0) {
    sched_setaffinity(0, sizeof server_cpus, &server_cpus);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string max = std::to_string(callers + web_callers), home_dir = home.string(), log_file = log.string();
    // (every caller comes from the one loopback address)
    execl(DOORHOST_PATH, DOORHOST_PATH, "--telnet", "127.0.0.1:0", "--web", "127.0.0.1:0", "--max-callers",
          max.c_str(), "--max-per-address", "0", "--strict", "--log", log_file.c_str(), "--home", home_dir.c_str(),
          KLAVO_MODULE_PATH, "24", "1", "BACKDROP.ANS", nullptr);
    _exit(127);
  }
  // the callers' side on the other processors, where there are any
  cpu_set_t others;
  CPU_ZERO(&others);
  for (int c = 0; c < CPU_SETSIZE && c < sysconf(_SC_NPROCESSORS_ONLN); ++c)
    if (!CPU_ISSET(c, &server_cpus)) CPU_SET(c, &others);
  if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);

  const int port = figures::ListeningPort(log), web_port = figures::ListeningPort(log, true);
  if (port == 0 || web_port == 0) {
    std::fprintf(stderr, "the server did not start\n");
    kill(server, SIGKILL);
    return 1;
  }

  std::vector<std::unique_ptr<Caller>> all;
  for (int i = 0; i < callers; ++i) {
    auto c = std::make_unique<Caller>();
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("connect");
      return 1;
    }
    c->telnet = telnet_init(kOptions, OnEvent, 0, c.get());
    all.push_back(std::move(c));
  }

  // The web callers open their lines one after the other, and are read in a thread of their own.
  boost::asio::io_context io;
  std::vector<std::unique_ptr<WebCaller>> web;
  for (int i = 0; i < web_callers; ++i) {
    auto c = std::make_unique<WebCaller>(io);
    boost::beast::error_code ec;
    c->ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(web_port)}, ec);
    if (!ec) c->ws.handshake("127.0.0.1", "/door", ec);
    if (!ec) c->ws.write(boost::asio::buffer(std::string("\0size 80 25", 12)), ec);
    if (ec) {
      std::fprintf(stderr, "web caller %d: %s\n", i, ec.message().c_str());
      return 1;
    }
    ReadFrames(*c);
    web.push_back(std::move(c));
  }
  auto work_guard = boost::asio::make_work_guard(io);
  std::thread web_reader([&io] { io.run(); });

  // Reads every caller's line for the given time; returns once `until` has passed.
  auto pump = [&](double until) {
    std::vector<pollfd> fds(all.size());
    while (NowMs() < until) {
      for (size_t i = 0; i < all.size(); ++i) fds[i] = {all[i]->ended ? -1 : all[i]->fd, POLLIN, 0};
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (size_t i = 0; i < all.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[16384];
        const ssize_t n = recv(all[i]->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
          telnet_recv(all[i]->telnet, buf, static_cast<size_t>(n));
        else if (n == 0)
          all[i]->ended = true;
      }
    }
  };
  // every caller in play first
  const double start_by = NowMs() + 20000;
  std::atomic<bool> web_playing{false};
  for (bool all_playing = false; !all_playing && NowMs() < start_by;) {
    pump(NowMs() + 100);
    all_playing = std::all_of(all.begin(), all.end(), [](const auto& c) { return c->frame_ends.size() > kSkipFrames; });
    boost::asio::post(io, [&] {
      web_playing = std::all_of(web.begin(), web.end(), [](const auto& c) { return c->frame_ends.size() > kSkipFrames; });
    });
    all_playing = all_playing && web_playing;
  }

  const std::vector<pid_t> processes = Children(server);
  auto total_cpu = [&] {
    double s = CpuSeconds(server);
    for (pid_t p : processes) s += CpuSeconds(p);
    return s;
  };
  const double t0 = NowMs(), cpu0 = total_cpu();
  std::vector<size_t> first(all.size()), web_first(web.size());
  for (size_t i = 0; i < all.size(); ++i) first[i] = all[i]->frame_ends.size();
  boost::asio::post(io, [&] {
    for (size_t i = 0; i < web.size(); ++i) web_first[i] = web[i]->frame_ends.size();
  });
  pump(t0 + seconds * 500);
  // the web callers' processes, as the log names them
  std::set<pid_t> web_processes;
  {
    const std::string text = Slurp(log);
    const std::regex web_call(R"(\(web, [^\n]*\(process (\d+)\))");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), web_call); m != std::sregex_iterator(); ++m)
      web_processes.insert(std::stoi((*m)[1]));
  }
  double pss[2] = {}, rss[2] = {};
  size_t kind_count[2] = {};
  for (pid_t p : processes) {
    const int kind = web_processes.count(p) ? 1 : 0;
    pss[kind] += MemoryKb(p, "Pss:");
    rss[kind] += MemoryKb(p, "Rss:");
    ++kind_count[kind];
  }
  pump(t0 + seconds * 1000);
  const double t1 = NowMs(), cpu1 = total_cpu();

  // every caller hangs up; the server ends each call, then is told to end
  work_guard.reset();
  boost::asio::post(io, [&] {
    for (auto& c : web) {
      boost::beast::error_code ec;
      c->ws.next_layer().close(ec);
    }
  });
  web_reader.join();
  std::vector<const std::vector<double>*> ends, web_ends;
  for (const auto& c : all) ends.push_back(&c->frame_ends);
  for (const auto& c : web) web_ends.push_back(&c->frame_ends);
  const std::vector<double> errors[2] = {GapErrors(ends, first), GapErrors(web_ends, web_first)};
  for (auto& c : all) {
    close(c->fd);
    telnet_free(c->telnet);
  }
  for (double until = NowMs() + 20000;
       Count(Slurp(log), "the call from") < static_cast<size_t>(callers + web_callers) && NowMs() < until;)
    usleep(50000);
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  const std::string text = Slurp(log);
  size_t left = 0;
  for (pid_t p : processes) left += kill(p, 0) == 0;

  std::printf("doorhost: %d telnet and %d web callers on loopback for %.0f s, server on CPUs %s, a cyclic animation "
              "of %.0f ms\n", callers, web_callers, (t1 - t0) / 1000, cpus.c_str(), kPeriodMs);
  const char* const kinds[2] = {"telnet", "web"};
  for (int k = 0; k < 2; ++k) {
    const double n = static_cast<double>(kind_count[k]);
    std::printf("  %-6s frames: %zu (%.0f a second); frame-gap error p50 %.2f ms, p99 %.2f ms, max %.2f ms; memory "
                "per caller %.0f kB (PSS), %.0f kB resident (RSS), %zu processes\n",
                kinds[k], errors[k].size(), static_cast<double>(errors[k].size()) / ((t1 - t0) / 1000),
                Percentile(errors[k], 50), Percentile(errors[k], 99), Percentile(errors[k], 100),
                n > 0 ? pss[k] / n : 0, n > 0 ? rss[k] / n : 0, kind_count[k]);
  }
  std::printf("  server's CPU (itself and every caller's process): %.1f %% of one core\n",
              100 * (cpu1 - cpu0) / ((t1 - t0) / 1000));
  std::printf("  afterwards: %zu caller process(es) left, %zu of %d calls ended clean, server exit code %d\n", left,
              Count(text, "ended clean"), callers + web_callers, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  fs::remove_all(work);
  return 0;
}
