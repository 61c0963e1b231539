#include "platform/media_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace bm {
namespace {

// Stride alignment of the scaler's scratch image; wide enough for any SIMD path.
constexpr int kScratchAlignment = 64;

int interruptWhenStopped(void* opaque) {
  const auto* stopRequested = static_cast<const std::atomic<bool>*>(opaque);
  return stopRequested->load(std::memory_order_relaxed) ? 1 : 0;
}

// The program writes no log; FFmpeg would otherwise print every damaged
// packet of a broken clip to stderr.
void silenceFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The deprecated full-range "J" formats are their plain twins with full range.
AVPixelFormat plainPixelFormat(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    default: return format;
  }
}

double streamDuration(const AVFormatContext& format, const AVStream& stream) {
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  }
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    return static_cast<double>(format.duration) / AV_TIME_BASE;
  }
  return 0.0;
}

float streamFrameRate(const AVStream& stream) {
  for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
    if (rate.num > 0 && rate.den > 0) {
      return static_cast<float>(av_q2d(rate));
    }
  }
  return 0.0f;
}

}  // namespace

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::string& path,
                                                 const std::atomic<bool>& stopRequested,
                                                 MediaEngineError& error) {
  silenceFfmpegLog();
  error = MediaEngineError::sourceNotSupported;
  std::unique_ptr<MediaDecoder> decoder(new MediaDecoder());
  decoder->stopRequested_ = &stopRequested;

  AVFormatContext* rawFormat = avformat_alloc_context();
  if (rawFormat == nullptr) {
    return nullptr;
  }
  rawFormat->interrupt_callback.callback = interruptWhenStopped;
  rawFormat->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&stopRequested);
  // avformat_open_input frees the context itself when it fails.
  if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) {
    if (stopRequested.load()) {
      error = MediaEngineError::aborted;
    }
    return nullptr;
  }
  decoder->format_.reset(rawFormat);
  if (avformat_find_stream_info(rawFormat, nullptr) < 0) {
    return nullptr;
  }

  const AVCodec* codec = nullptr;
  int streamIndex = av_find_best_stream(rawFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex < 0 || codec == nullptr) {
    return nullptr;
  }
  AVStream& stream = *rawFormat->streams[streamIndex];
  decoder->streamIndex_ = streamIndex;
  decoder->timeBase_ = stream.time_base;
  decoder->startTimestamp_ = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  // Only the video stream is read; the demuxer skips the others' packets.
  for (unsigned index = 0; index < rawFormat->nb_streams; ++index) {
    if (static_cast<int>(index) != streamIndex) {
      rawFormat->streams[index]->discard = AVDISCARD_ALL;
    }
  }

  decoder->codec_.reset(avcodec_alloc_context3(codec));
  AVCodecContext* codecContext = decoder->codec_.get();
  if (codecContext == nullptr || avcodec_parameters_to_context(codecContext, stream.codecpar) < 0) {
    return nullptr;
  }
  codecContext->thread_count = 0;  // FFmpeg picks one thread per core
  codecContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  codecContext->pkt_timebase = stream.time_base;
  if (avcodec_open2(codecContext, codec, nullptr) < 0) {
    return nullptr;
  }
  decoder->packet_ = makePacket();

  MediaStreamInfo& info = decoder->info_;
  info.width = static_cast<uint32_t>(std::max(stream.codecpar->width, 0));
  info.height = static_cast<uint32_t>(std::max(stream.codecpar->height, 0));
  info.duration = streamDuration(*rawFormat, stream);
  info.frameRate = streamFrameRate(stream);
  if (info.width == 0 || info.height == 0 || decoder->packet_ == nullptr) {
    return nullptr;
  }
  error = MediaEngineError::none;
  return decoder;
}

MediaDecoder::~MediaDecoder() = default;

DecodeStatus MediaDecoder::decodeNext(AVFrame& frame) {
  AVCodecContext* codec = codec_.get();
  for (;;) {
    if (stopRequested_->load(std::memory_order_relaxed)) {
      return DecodeStatus::endOfStream;
    }
    int received = avcodec_receive_frame(codec, &frame);
    if (received == 0) {
      return DecodeStatus::frame;
    }
    if (received != AVERROR(EAGAIN) || draining_) {
      // The end of the drained stream, or a decoder that cannot go on.
      return DecodeStatus::endOfStream;
    }
    int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
      // End of file, a damaged file or a stop: hand out what the decoder holds.
      draining_ = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet_->stream_index == streamIndex_) {
      // A damaged packet is skipped; the next key frame resynchronises.
      avcodec_send_packet(codec, packet_.get());
    }
    av_packet_unref(packet_.get());
  }
}

bool MediaDecoder::seekBefore(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    seconds = 0.0;
  }
  int64_t timestamp = startTimestamp_ + static_cast<int64_t>(std::floor(seconds / av_q2d(timeBase_)));
  int result = av_seek_frame(format_.get(), streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    // Some files refuse a backward seek before their first index entry.
    result = avformat_seek_file(format_.get(), streamIndex_, INT64_MIN, startTimestamp_, startTimestamp_, 0);
  }
  avcodec_flush_buffers(codec_.get());
  draining_ = false;
  lastFrameSeconds_ = -1.0;
  return result >= 0;
}

double MediaDecoder::frameSeconds(const AVFrame& frame) {
  int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  double seconds = 0.0;
  if (timestamp != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(timestamp - startTimestamp_) * av_q2d(timeBase_);
  } else if (lastFrameSeconds_ >= 0.0) {
    // No time stamp: assume the frame follows the previous one.
    double frameRate = info_.frameRate > 0.0f ? info_.frameRate : 24.0;
    seconds = lastFrameSeconds_ + 1.0 / frameRate;
  }
  lastFrameSeconds_ = seconds;
  return seconds;
}

bool MediaDecoder::convertToRgba(const AVFrame& frame, uint8_t* destination, size_t rowPitch) {
  const int width = static_cast<int>(info_.width);
  const int height = static_cast<int>(info_.height);
  if (destination == nullptr || rowPitch < static_cast<size_t>(width) * 4 || frame.width <= 0 ||
      frame.height <= 0) {
    return false;
  }
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  AVPixelFormat sourceFormat = plainPixelFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  SwsContext* scaler = sws_getCachedContext(scaler_.release(), frame.width, frame.height, sourceFormat, width,
                                            height, AV_PIX_FMT_RGBA, SWS_BILINEAR | SWS_ACCURATE_RND,
                                            nullptr, nullptr, nullptr);
  scaler_.reset(scaler);
  if (scaler == nullptr) {
    return false;
  }
  int colourSpace = frame.colorspace != AVCOL_SPC_UNSPECIFIED ? frame.colorspace : SWS_CS_DEFAULT;
  const int* coefficients = sws_getCoefficients(colourSpace);
  const int* rgbCoefficients = sws_getCoefficients(SWS_CS_DEFAULT);
  // Brightness 0, contrast and saturation 1.0 in swscale's 16.16 fixed point.
  sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, rgbCoefficients, 1, 0, 1 << 16, 1 << 16);

  if (!rgbaBuffer_) {
    rgbaStride_ = FFALIGN(width * 4, kScratchAlignment);
    // One spare row: some SIMD paths of the scaler write a little past the end.
    rgbaBuffer_.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(rgbaStride_) * (height + 1))));
    if (!rgbaBuffer_) {
      return false;
    }
  }
  uint8_t* planes[4] = {rgbaBuffer_.get(), nullptr, nullptr, nullptr};
  int strides[4] = {rgbaStride_, 0, 0, 0};
  if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) != height) {
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    std::memcpy(destination + row * rowPitch, rgbaBuffer_.get() + static_cast<size_t>(row) * rgbaStride_, rowBytes);
  }
  return true;
}

}  // namespace bm
