#pragma once

// Demuxing and decoding of the video stream of one file with libavformat and
// libavcodec. It knows
// nothing of playback: the media engine decides which frame to show. Not
// thread-safe: one thread at a time uses it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ffmpeg_handles.h"
#include "platform/media_types.h"

namespace bm {

struct MediaStreamInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  // Seconds; from the header, or found by reading the whole stream at open
  // when the header gives none (a live recording, a raw stream).
  double duration = 0.0;
  float frameRate = 0.0f;  // frames per second; 0 when the file does not say
  // The file's index shows a key frame on every frame (clips made for
  // scrubbing). Such a clip is decoded without FFmpeg's frame threads: they
  // hold several frames in flight, so a seek would decode that many frames
  // before its own came out, and every frame decodes on its own anyway.
  bool everyFrameKey = false;
};

// The threads FFmpeg decodes a picture of this size on: 0, FFmpeg's own
// choice of one per core (and one more), from the area of a 1080p picture up;
// two below it. Each frame thread holds a frame in flight and a decoding
// context of its own, and a film keeps several clips open at once (the one
// shown and those loaded ahead), so one thread per core for every clip would
// cost tens of megabytes a clip; two threads decode a 720p clip many times
// faster than it plays. Unknown sizes (0) count as small. Slice threads alone
// (frameThreads false: a clip with a key frame on every frame) hold no frames
// in flight and shorten each exact-frame seek, so they are FFmpeg's choice at
// any size.
int decodingThreadsFor(uint32_t width, uint32_t height, bool frameThreads);

enum class DecodeStatus {
  frame,        // a frame was decoded
  endOfStream,  // no more frames: end of file, unreadable data, or a stop
};

class MediaDecoder {
 public:
  // Opens the file and its best video stream with a decoder that uses
  // FFmpeg's own threads. Reads are abandoned as soon as stopRequested turns
  // true, so opening a file on a stalled file system still ends on a stop.
  // Returns null and sets error when the file cannot be played.
  static std::unique_ptr<MediaDecoder> open(const std::string& path,
                                            const std::atomic<bool>& stopRequested,
                                            MediaEngineError& error);
  ~MediaDecoder();
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;

  const MediaStreamInfo& info() const { return info_; }
  // The threads the decoder was opened with (FFmpeg's own count once it
  // chose one).
  int decodingThreads() const;

  // The next frame in presentation order into frame. Every call ends: each
  // pass reads one packet, and the file's end, a read error or a stop drains
  // the decoder.
  DecodeStatus decodeNext(AVFrame& frame);

  // Repositions at the key frame at or before seconds and empties the decoder;
  // the next decodeNext gives that key frame. With keyFramesBack above 0 it
  // goes that many key frames further back in the file's index (a file
  // without an index: that many seconds), for a key frame whose picture
  // comes after seconds though its index time does not (frames reordered
  // for B-frames). A stream whose packets carry no time (a raw stream)
  // cannot be placed by time and always goes back to its start. False when
  // the file refuses even that: nothing moved then.
  bool seekBefore(double seconds, int keyFramesBack = 0);

  // About when the picture of the key frame seekBefore(seconds) lands on
  // shows (its index time plus the reorder delay); false when the file has
  // no index that tells (a raw stream, a live recording without cues).
  bool keyFrameBefore(double seconds, double& keyFrameSeconds) const;

  // Goes back to the first frame. False when the file refuses.
  bool rewind();

  // Until the next seekBefore, rewind or stopSkipping, the frames no other
  // frame is predicted from and whose packets are timed before seconds are
  // dropped unseen instead of decoded: a seek decodes only what the frame
  // it looks for depends on. Every frame timed at or after seconds still
  // decodes, and so does every frame when the format cannot say which frames
  // are left unreferenced (only H.264 marks each slice; other formats' marks
  // do not promise that no later frame uses the picture).
  void skipUnreferencedBefore(double seconds);
  void stopSkipping();

  // Presentation time of a decoded frame in seconds from the stream's start.
  // A frame without a time stamp follows the previous frame by one frame;
  // timed is false for such a frame, which right after a seek has no
  // previous frame to follow.
  double frameSeconds(const AVFrame& frame, bool& timed);
  double frameSeconds(const AVFrame& frame) {
    bool timed = false;
    return frameSeconds(frame, timed);
  }

  // Seconds of one unit of the stream's time stamps.
  double timeResolution() const { return av_q2d(timeBase_); }

  // True when the stream's packets carry no time at all (a raw stream):
  // frames are then timed by counting from the start.
  bool untimedStream() const { return untimedStream_; }

 private:
  MediaDecoder() = default;
  void scanDuration();
  // Sets the decoder's skipping for the packet about to be sent.
  void chooseSkipping(const AVPacket& packet);
  int64_t streamTimestamp(double seconds) const;
  double reorderSeconds() const;
  // Index entry of the key frame at or before timestamp, stepped back
  // keyFramesBack key frames; -1 when the index has none.
  int keyFrameEntry(int64_t timestamp, int keyFramesBack) const;
  FormatContextPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  int streamIndex_ = -1;
  AVRational timeBase_{1, 1};
  int64_t startTimestamp_ = 0;
  bool startKnown_ = false;  // false until the first frame gives the start
  bool untimedStream_ = false;
  bool atStart_ = true;  // no seek since the open or the last rewind
  bool draining_ = false;
  double lastFrameSeconds_ = -1.0;
  bool canSkipUnreferenced_ = false;  // the codec marks unreferenced frames reliably
  int64_t skipBeforeTimestamp_ = AV_NOPTS_VALUE;  // AV_NOPTS_VALUE: no skipping
  MediaStreamInfo info_;
  const std::atomic<bool>* stopRequested_ = nullptr;
};

}  // namespace bm
