#pragma once

// What the video player is measured against: FFmpeg's libavformat and
// libavcodec in this process, with the player's own decoder thread setting
// (frame and slice threads, as many as the player gives a clip of that size:
// one per core from 1080p up, two below), opened once and
// reused, so that start-up and library loading count on neither side; and,
// as a second figure, the ffmpeg tool's own -benchmark times.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ffmpeg_handles.h"
#include "platform/media_decoder.h"

namespace bench {

// CPU seconds of every thread of this process, user and system.
inline double processCpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the calling thread.
inline double threadCpuSeconds() {
  timespec time {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return time.tv_sec + time.tv_nsec / 1e9;
}

// One clip opened with libavformat and libavcodec, decoded from its start or
// sought frame-accurately.
class ReferenceDecoder {
 public:
  bool open(const std::string& clip, int framesPerSecond) {
    m_framesPerSecond = framesPerSecond;
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, clip.c_str(), nullptr, nullptr) < 0) {
      return false;
    }
    m_format.reset(rawFormat);
    if (avformat_find_stream_info(rawFormat, nullptr) < 0) {
      return false;
    }
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(rawFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0) {
      return false;
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(m_codec.get(), rawFormat->streams[m_stream]->codecpar);
    // As the player's decoder: its thread count for the size, frame and slice threads.
    const AVCodecParameters& parameters = *rawFormat->streams[m_stream]->codecpar;
    m_codec->thread_count = bm::decodingThreadsFor(static_cast<uint32_t>(std::max(parameters.width, 0)),
                                                   static_cast<uint32_t>(std::max(parameters.height, 0)), true);
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    return avcodec_open2(m_codec.get(), codec, nullptr) >= 0;
  }

  // Back to the first frame with nothing decoded ahead.
  bool rewind() {
    if (av_seek_frame(m_format.get(), m_stream, startTimestamp(), AVSEEK_FLAG_BACKWARD) < 0) {
      return false;
    }
    avcodec_flush_buffers(m_codec.get());
    return true;
  }

  // Decodes every frame from where the clip stands to its end; the count.
  int64_t decodeToEnd() {
    int64_t frames = 0;
    bool draining = false;
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
      if (received == 0) {
        ++frames;
        continue;
      }
      if (received != AVERROR(EAGAIN) || draining) {
        return frames;
      }
      if (!sendNextPacket()) {
        draining = true;
      }
    }
  }

  // Frame-accurate seek: back to the key frame at or before the frame, then
  // decoding up to it. False if it was not reached.
  bool seekTo(int32_t frame) {
    const AVStream& stream = *m_format->streams[m_stream];
    const int64_t target =
        startTimestamp() + av_rescale_q(frame, AVRational {1, m_framesPerSecond}, stream.time_base);
    const int64_t halfFrame = av_rescale_q(1, AVRational {1, 2 * m_framesPerSecond}, stream.time_base);
    if (av_seek_frame(m_format.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
      return false;
    }
    avcodec_flush_buffers(m_codec.get());
    bool draining = false;
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
      if (received == 0) {
        if (m_frame->best_effort_timestamp >= target - halfFrame) {
          return true;
        }
        continue;
      }
      if (received != AVERROR(EAGAIN) || draining) {
        return false;
      }
      if (!sendNextPacket()) {
        draining = true;
      }
    }
  }

 private:
  int64_t startTimestamp() const {
    const AVStream& stream = *m_format->streams[m_stream];
    return stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  }

  // False at the end of the file, after asking the decoder to drain.
  bool sendNextPacket() {
    for (;;) {
      if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
        avcodec_send_packet(m_codec.get(), nullptr);
        return false;
      }
      const bool ours = m_packet->stream_index == m_stream;
      if (ours) {
        avcodec_send_packet(m_codec.get(), m_packet.get());
      }
      av_packet_unref(m_packet.get());
      if (ours) {
        return true;
      }
    }
  }

  bm::FormatContextPtr m_format;
  bm::CodecContextPtr m_codec;
  bm::FramePtr m_frame = bm::makeFrame();
  bm::PacketPtr m_packet = bm::makePacket();
  int m_stream = -1;
  int m_framesPerSecond = 30;
};

struct ToolDecode {
  double realSeconds = 0.0;
  double cpuSeconds = 0.0;  // user + system, every thread
};

// The ffmpeg tool decoding the clip to nothing with one thread per core, its
// own -benchmark figures (which include its start-up and probing); the run
// with the best real time of three.
inline ToolDecode ffmpegToolDecode(const std::string& clip) {
  ToolDecode best;
  for (int run = 0; run < 3; ++run) {
    const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 0 -i \"" + clip +
                                "\" -f null - 2>&1 | grep -o 'utime=.*'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return {};
    }
    double user = 0.0;
    double system = 0.0;
    double real = 0.0;
    if (std::fscanf(pipe, "utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) != 3) {
      real = 0.0;
    }
    pclose(pipe);
    if (real > 0.0 && (best.realSeconds == 0.0 || real < best.realSeconds)) {
      best = {real, user + system};
    }
  }
  return best;
}

}  // namespace bench
