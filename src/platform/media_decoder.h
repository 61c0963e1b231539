#pragma once

// Demuxing and decoding of the video stream of one file with libavformat and
// libavcodec, and conversion of a decoded frame to packed RGBA8. It knows
// nothing of playback: the media engine decides which frame to show.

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
  double duration = 0.0;   // seconds; 0 when the file does not say
  float frameRate = 0.0f;  // frames per second; 0 when the file does not say
};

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

  // The next frame in presentation order into frame. Every call ends: each
  // pass reads one packet, and the file's end, a read error or a stop drains
  // the decoder.
  DecodeStatus decodeNext(AVFrame& frame);

  // Repositions at the key frame at or before seconds and empties the decoder;
  // the next decodeNext gives that key frame. False when the file refuses.
  bool seekBefore(double seconds);

  // Presentation time of a decoded frame in seconds from the stream's start.
  double frameSeconds(const AVFrame& frame);

  // Converts frame to RGBA8 at the stream's size into destination, rows
  // rowPitch bytes apart (at least width x 4).
  bool convertToRgba(const AVFrame& frame, uint8_t* destination, size_t rowPitch);

 private:
  MediaDecoder() = default;

  FormatContextPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  ScaleContextPtr scaler_;
  AvMemoryPtr rgbaBuffer_;  // aligned scratch the scaler writes into
  int rgbaStride_ = 0;
  int streamIndex_ = -1;
  AVRational timeBase_{1, 1};
  int64_t startTimestamp_ = 0;
  bool draining_ = false;
  double lastFrameSeconds_ = -1.0;
  MediaStreamInfo info_;
  const std::atomic<bool>* stopRequested_ = nullptr;
};

}  // namespace bm
