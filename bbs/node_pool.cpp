#include "bbs/node_pool.h"

#include <algorithm>

#include "bbs/log.h"

namespace bbs {

namespace {

constexpr int64_t kReportMicros = 1000000;  // at most one line a second about calls without a node

}  // namespace

NodePool::NodePool(int max_callers, int max_per_address)
    : nodes_(static_cast<size_t>(std::max(1, max_callers))), max_per_address_(max_per_address) {}

bool NodePool::AddressMayCall(const std::string& address, int64_t now) {
  if (max_per_address_ <= 0) return true;
  // addresses that made no call in the window are forgotten, whenever their number has doubled
  if (calls_.size() >= 2 * std::max<size_t>(calls_kept_after_forgetting_, 512)) Forget(now);
  std::deque<int64_t>& times = calls_[address];
  while (!times.empty() && now - times.front() >= kAddressWindowMicros) times.pop_front();
  if (times.size() >= static_cast<size_t>(max_per_address_)) return false;
  times.push_back(now);
  return true;
}

void NodePool::Forget(int64_t now) {
  for (auto it = calls_.begin(); it != calls_.end();) {
    if (it->second.empty() || now - it->second.back() >= kAddressWindowMicros)
      it = calls_.erase(it);
    else
      ++it;
  }
  calls_kept_after_forgetting_ = calls_.size();
}

std::optional<size_t> NodePool::FreeNode() const {
  for (size_t k = 0; k < nodes_.size(); ++k)
    if (nodes_[k].pid == 0) return k;
  return std::nullopt;
}

void NodePool::Take(size_t node, pid_t pid, std::string peer, int64_t now) {
  nodes_[node] = Node{pid, std::move(peer), now};
}

std::optional<std::pair<size_t, Node>> NodePool::Release(pid_t pid) {
  for (size_t k = 0; k < nodes_.size(); ++k) {
    if (nodes_[k].pid != pid) continue;
    std::pair<size_t, Node> ended{k, std::move(nodes_[k])};
    nodes_[k] = Node{};
    return ended;
  }
  return std::nullopt;
}

size_t NodePool::Live() const {
  return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.pid != 0; }));
}

void NodePool::NoteNoNode(NoNode why, const std::string& peer, int64_t now) {
  const bool quiet = now - last_line_ >= kReportMicros && ReportDue() == std::nullopt;
  if (!quiet) {
    ++counted_[static_cast<size_t>(why)];
    last_counted_ = peer;
    return;
  }
  last_line_ = now;
  switch (why) {
    case NoNode::kAllBusy:
      HostLog("a call from %s turned away: all nodes busy (%zu at once)", peer.c_str(), nodes_.size());
      break;
    case NoNode::kTooManyFromAddress:
      HostLog("a call from %s turned away: its address made %d calls in the last %lld s (--max-per-address)",
              peer.c_str(), max_per_address_, static_cast<long long>(kAddressWindowMicros / 1000000));
      break;
    case NoNode::kHungUpWaiting:
      HostLog("a call from %s hung up while it waited for a node", peer.c_str());
      break;
    case NoNode::kForeignPage:
      HostLog("a call from %s refused: a page not of this board's origin (--web-origin)", peer.c_str());
      break;
  }
}

std::optional<int64_t> NodePool::ReportDue() const {
  for (size_t k = 0; k < kNoNodeKinds; ++k)
    if (counted_[k] > 0) return last_line_ + kReportMicros;
  return std::nullopt;
}

void NodePool::Report(int64_t now, bool now_anyway) {
  const auto due = ReportDue();
  if (!due || (now < *due && !now_anyway)) return;
  static constexpr const char* kWhy[kNoNodeKinds] = {"turned away, all nodes busy", "turned away, too many from one address",
                                               "hung up while waiting", "refused, from another site's page"};
  size_t all = 0;
  std::string parts;
  for (size_t k = 0; k < kNoNodeKinds; ++k) {
    if (counted_[k] == 0) continue;
    all += counted_[k];
    parts += (parts.empty() ? "" : ", ") + std::to_string(counted_[k]) + " " + kWhy[k];
    counted_[k] = 0;
  }
  HostLog("%zu more call(s) got no node in %.1f s: %s; the last from %s", all,
          static_cast<double>(now - last_line_) / 1e6, parts.c_str(), last_counted_.c_str());
  last_line_ = now;
}

}  // namespace bbs
