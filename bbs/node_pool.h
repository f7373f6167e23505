// Who of a server's callers gets a node: at most a number of calls at once, and at most a number of calls from
// one address in a minute, whichever kind of listener took the call. The pool keeps the nodes and the counts;
// the listeners keep the connections. The calls that got no node are said in the log at most once a second:
// the first at once, the rest of that second counted in one line.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bbs {

// The calls one address may make in this long, with --max-per-address.
inline constexpr int64_t kAddressWindowMicros = 60 * 1000000;
// Unless --max-per-address says otherwise: more than a caller who redials ever makes.
inline constexpr int kDefaultMaxPerAddress = 30;

struct Node {
  pid_t pid = 0;  // 0: free
  std::string peer;
  int64_t started = 0;  // µs
};

// Why a call got no node.
enum class NoNode { kAllBusy, kTooManyFromAddress, kHungUpWaiting, kForeignPage };
inline constexpr size_t kNoNodeKinds = 4;

class NodePool {
 public:
  // max_per_address 0: no limit.
  NodePool(int max_callers, int max_per_address);

  // Counts a call from address (without its port) at now (µs); false, and the call not counted, when the
  // address has made its calls of the window already.
  bool AddressMayCall(const std::string& address, int64_t now);

  std::optional<size_t> FreeNode() const;
  void Take(size_t node, pid_t pid, std::string peer, int64_t now);
  // The node of a process that ended, now free, and the call it held; nothing for a process that held none.
  std::optional<std::pair<size_t, Node>> Release(pid_t pid);
  size_t Live() const;
  const std::vector<Node>& nodes() const { return nodes_; }

  // A call that got no node, for the log.
  void NoteNoNode(NoNode why, const std::string& peer, int64_t now);
  // When the counted calls are due to be said (µs), or nothing while none wait.
  std::optional<int64_t> ReportDue() const;
  // Says the counted calls when they are due, or at once with now_anyway (the server's end).
  void Report(int64_t now, bool now_anyway = false);

 private:
  void Forget(int64_t now);

  std::vector<Node> nodes_;
  int max_per_address_;
  std::unordered_map<std::string, std::deque<int64_t>> calls_;  // each address's calls in the window
  size_t calls_kept_after_forgetting_ = 0;
  int64_t last_line_ = INT64_MIN / 2;  // when a line about calls without a node was written
  size_t counted_[kNoNodeKinds] = {};
  std::string last_counted_;
};

}  // namespace bbs
