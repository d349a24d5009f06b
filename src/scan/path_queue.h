#pragma once
// A bounded first-in-first-out queue of paths: one producer, many consumers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

/// Thread-safe. push blocks while the queue is full; pop blocks while it is
/// empty and open. After close, pop drains what is left and then returns none.
class PathQueue {
 public:
  explicit PathQueue(std::size_t capacity) : capacity_(capacity) {}
  PathQueue(const PathQueue&) = delete;
  PathQueue& operator=(const PathQueue&) = delete;

  void Push(std::string path) {
    std::unique_lock<std::mutex> lock(mu_);
    notFull_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(path));
    notEmpty_.notify_one();
  }

  std::optional<std::string> Pop() {
    std::unique_lock<std::mutex> lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    std::string path = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return path;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<std::string> items_;
  bool closed_ = false;
};

}  // namespace kestrune
