/*
 * Moves a fixed set of frame buffers in a circle between a decoding thread and its caller. The
 * thread takes one from spare_, decodes into it without the lock and appends it to ready_; next()
 * swaps its contents with the caller's frame and returns it to spare_. One condition variable
 * serves both sides, so each waiter rechecks its own condition.
 */
#include "platform/media_frame_queue.h"

#include <utility>

#include "platform/media_decoder.h"
#include "platform/threads.h"

namespace bm {

MediaFrameQueue::MediaFrameQueue(MediaDecoder& decoder) : decoder_(decoder) {
  for (size_t index = 0; index < kCapacity; ++index) {
    spare_.push_back(std::make_unique<DecodedFrame>());
  }
  // Without a thread to be had (a process limit) the queue stays paused and
  // empty: the playback decodes each frame itself when it needs it.
  if (std::optional<std::thread> thread = tryStartThread([this] { threadMain(); })) {
    thread_ = std::move(*thread);
  }
}

MediaFrameQueue::~MediaFrameQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void MediaFrameQueue::pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  running_ = false;
  // A decode already under way still finishes, and its frame lands in ready_.
  changed_.wait(lock, [&] { return !busy_; });
}

void MediaFrameQueue::resume() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  changed_.notify_all();
}

void MediaFrameQueue::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!ready_.empty()) {
    spare_.push_back(std::move(ready_.front()));
    ready_.pop_front();
  }
  // Otherwise the thread would stay asleep after a seek back from the end.
  endOfStream_ = false;
}

QueuedFrameStatus MediaFrameQueue::next(DecodedFrame& frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || endOfStream_ || !running_; });
  // Queued frames go out before the end is reported.
  if (ready_.empty()) {
    return endOfStream_ ? QueuedFrameStatus::endOfStream : QueuedFrameStatus::empty;
  }
  std::unique_ptr<DecodedFrame> taken = std::move(ready_.front());
  ready_.pop_front();
  // The caller's old pictures become the spare the thread decodes into next.
  std::swap(frame, *taken);
  spare_.push_back(std::move(taken));
  lock.unlock();
  changed_.notify_all();
  return QueuedFrameStatus::frame;
}

void MediaFrameQueue::threadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // An empty spare_ limits the lead: after three frames nobody took, the thread sleeps.
    changed_.wait(lock, [&] { return quit_ || (running_ && !endOfStream_ && !spare_.empty()); });
    if (quit_) {
      return;
    }
    std::unique_ptr<DecodedFrame> frame = std::move(spare_.back());
    spare_.pop_back();
    // Set before unlocking, so pause() cannot return while a decode is about to start.
    busy_ = true;
    lock.unlock();

    bool decoded = decoder_.decodeNext(*frame->picture) == DecodeStatus::frame;
    if (decoded) {
      frame->seconds = decoder_.frameSeconds(*frame->picture, frame->timed);
    }

    lock.lock();
    busy_ = false;
    if (decoded) {
      ready_.push_back(std::move(frame));
    } else {
      spare_.push_back(std::move(frame));
      // Any status but frame, errors included, counts as the end until flush().
      endOfStream_ = true;
    }
    changed_.notify_all();
  }
}

}  // namespace bm
