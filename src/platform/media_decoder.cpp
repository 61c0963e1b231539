#include "platform/media_decoder.h"

#include <algorithm>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace bm {
namespace {

// Frame rate assumed for time arithmetic when the file gives none.
constexpr double kFallbackFrameRate = 24.0;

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

// Only an index that lists every frame can tell (MP4 does; Matroska's cues
// list key frames alone).
bool everyIndexedFrameKey(const AVStream& stream) {
  const int entries = avformat_index_get_entries_count(&stream);
  if (entries < 2 || stream.nb_frames <= 0 || entries < stream.nb_frames) {
    return false;
  }
  for (int index = 0; index < entries; ++index) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), index);
    if (entry == nullptr || (entry->flags & AVINDEX_KEYFRAME) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int decodingThreadsFor(uint32_t width, uint32_t height, bool frameThreads) {
  constexpr uint64_t kFullHdArea = uint64_t {1920} * 1080;
  constexpr int kSmallPictureThreads = 2;
  if (!frameThreads) return 0;
  return uint64_t {width} * height >= kFullHdArea ? 0 : kSmallPictureThreads;
}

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
  decoder->info_.everyFrameKey = everyIndexedFrameKey(stream);
  const bool frameThreads = !decoder->info_.everyFrameKey;
  codecContext->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  codecContext->thread_count = decodingThreadsFor(static_cast<uint32_t>(std::max(stream.codecpar->width, 0)),
                                                  static_cast<uint32_t>(std::max(stream.codecpar->height, 0)),
                                                  frameThreads);
  codecContext->pkt_timebase = stream.time_base;
  decoder->canSkipUnreferenced_ = codec->id == AV_CODEC_ID_H264;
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
  if (info.duration <= 0.0) {
    decoder->scanDuration();
    if (stopRequested.load()) {
      error = MediaEngineError::aborted;
      return nullptr;
    }
  }
  error = MediaEngineError::none;
  return decoder;
}

MediaDecoder::~MediaDecoder() = default;

int MediaDecoder::decodingThreads() const { return codec_->thread_count; }

// The header gives no duration: reads every packet of the stream (no
// decoding) for the end of the last one, then goes back to the start. A
// stream whose packets carry no time at all is timed by counting its
// packets, one frame each.
void MediaDecoder::scanDuration() {
  int64_t packets = 0;
  int64_t firstTime = AV_NOPTS_VALUE;
  int64_t endTime = AV_NOPTS_VALUE;
  int64_t lastDuration = 0;
  while (av_read_frame(format_.get(), packet_.get()) >= 0) {
    if (packet_->stream_index == streamIndex_) {
      ++packets;
      const int64_t time = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      if (time != AV_NOPTS_VALUE) {
        lastDuration = std::max<int64_t>(packet_->duration, 0);
        firstTime = firstTime == AV_NOPTS_VALUE ? time : std::min(firstTime, time);
        endTime = endTime == AV_NOPTS_VALUE ? time + lastDuration : std::max(endTime, time + lastDuration);
      }
    }
    av_packet_unref(packet_.get());
  }
  const double frameRate = info_.frameRate > 0.0f ? info_.frameRate : kFallbackFrameRate;
  if (endTime != AV_NOPTS_VALUE) {
    double seconds = static_cast<double>(endTime - firstTime) * av_q2d(timeBase_);
    // A last packet without a duration still shows for one frame.
    info_.duration = lastDuration > 0 ? seconds : seconds + 1.0 / frameRate;
  } else if (packets > 0) {
    untimedStream_ = true;
    startTimestamp_ = 0;
    startKnown_ = true;
    info_.duration = static_cast<double>(packets) / frameRate;
  }
  rewind();
}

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
      chooseSkipping(*packet_);
      // A damaged packet is skipped; the next key frame resynchronises.
      avcodec_send_packet(codec, packet_.get());
    }
    av_packet_unref(packet_.get());
  }
}

// The decoder takes each packet in the call that sends it (the loop above
// sends only once every frame it had is taken), and its frame threads copy
// the setting with the packet, so the setting made here holds for this
// packet alone.
void MediaDecoder::chooseSkipping(const AVPacket& packet) {
  if (skipBeforeTimestamp_ == AV_NOPTS_VALUE) {
    return;
  }
  const bool before = packet.pts != AV_NOPTS_VALUE && packet.pts < skipBeforeTimestamp_;
  codec_->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

void MediaDecoder::skipUnreferencedBefore(double seconds) {
  if (!canSkipUnreferenced_ || untimedStream_ || !std::isfinite(seconds) || seconds <= 0.0) {
    return;
  }
  skipBeforeTimestamp_ = streamTimestamp(seconds);
}

void MediaDecoder::stopSkipping() {
  skipBeforeTimestamp_ = AV_NOPTS_VALUE;
  codec_->skip_frame = AVDISCARD_DEFAULT;
}

int64_t MediaDecoder::streamTimestamp(double seconds) const {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    seconds = 0.0;
  }
  return startTimestamp_ + static_cast<int64_t>(std::floor(seconds / av_q2d(timeBase_)));
}

int MediaDecoder::keyFrameEntry(int64_t timestamp, int keyFramesBack) const {
  AVStream* stream = format_->streams[streamIndex_];
  int index = av_index_search_timestamp(stream, timestamp, AVSEEK_FLAG_BACKWARD);
  for (; index >= 0 && keyFramesBack > 0; --keyFramesBack) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    if (entry == nullptr) {
      return -1;
    }
    const int earlier = av_index_search_timestamp(stream, entry->timestamp - 1, AVSEEK_FLAG_BACKWARD);
    if (earlier < 0) {
      break;  // the first key frame: nothing earlier to go to
    }
    index = earlier;
  }
  return index;
}

// Indexes time key frames by decoding order: with frames reordered for
// B-frames a key frame's index time is up to the decoder's reorder delay
// before its picture's time. Looking that much earlier finds a key frame
// whose picture is not after the time looked for.
double MediaDecoder::reorderSeconds() const {
  const double frameRate = info_.frameRate > 0.0f ? info_.frameRate : kFallbackFrameRate;
  return static_cast<double>(std::max(codec_->has_b_frames, 0)) / frameRate;
}

bool MediaDecoder::seekBefore(double seconds, int keyFramesBack) {
  if (untimedStream_) {
    return rewind();
  }
  seconds -= reorderSeconds();
  int64_t timestamp = streamTimestamp(seconds);
  if (keyFramesBack > 0) {
    const int entry = keyFrameEntry(timestamp, keyFramesBack);
    const AVIndexEntry* found =
        entry >= 0 ? avformat_index_get_entry(format_->streams[streamIndex_], entry) : nullptr;
    timestamp = found != nullptr ? found->timestamp : streamTimestamp(seconds - keyFramesBack);
  }
  int result = av_seek_frame(format_.get(), streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    // Some files refuse a backward seek before their first index entry.
    return rewind();
  }
  avcodec_flush_buffers(codec_.get());
  stopSkipping();
  draining_ = false;
  lastFrameSeconds_ = -1.0;
  atStart_ = false;
  return true;
}

bool MediaDecoder::keyFrameBefore(double seconds, double& keyFrameSeconds) const {
  if (untimedStream_ || !std::isfinite(seconds)) {
    return false;
  }
  const int index = keyFrameEntry(streamTimestamp(seconds - reorderSeconds()), 0);
  const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(format_->streams[streamIndex_], index) : nullptr;
  if (entry == nullptr) {
    return false;
  }
  keyFrameSeconds = static_cast<double>(entry->timestamp - startTimestamp_) * av_q2d(timeBase_) + reorderSeconds();
  return true;
}

bool MediaDecoder::rewind() {
  int result = -1;
  if (!untimedStream_) {
    result = avformat_seek_file(format_.get(), streamIndex_, INT64_MIN, startTimestamp_, startTimestamp_, 0);
  }
  if (result < 0) {
    // Raw streams have no times to seek by, but their first byte is their start.
    result = avformat_seek_file(format_.get(), -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
  }
  if (result < 0) {
    return false;
  }
  avcodec_flush_buffers(codec_.get());
  stopSkipping();
  draining_ = false;
  lastFrameSeconds_ = -1.0;
  atStart_ = true;
  return true;
}

double MediaDecoder::frameSeconds(const AVFrame& frame, bool& timed) {
  int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  if (untimedStream_) {
    timestamp = AV_NOPTS_VALUE;  // whatever a parser guessed, frames are counted
  }
  double seconds = 0.0;
  timed = true;
  if (timestamp != AV_NOPTS_VALUE) {
    if (!startKnown_) {
      // Time 0 is the first frame's time: the header's start is the first
      // packet's, which some muxers give one frame early (AVI with B-frames).
      startTimestamp_ = timestamp;
      startKnown_ = true;
    }
    seconds = static_cast<double>(timestamp - startTimestamp_) * av_q2d(timeBase_);
  } else if (lastFrameSeconds_ >= 0.0) {
    // No time stamp: the frame follows the previous one.
    double frameRate = info_.frameRate > 0.0f ? info_.frameRate : kFallbackFrameRate;
    seconds = lastFrameSeconds_ + 1.0 / frameRate;
  } else {
    // The first frame after the start is at 0; after a seek there is no
    // previous frame, and the time is unknown.
    timed = atStart_;
  }
  lastFrameSeconds_ = seconds;
  return seconds;
}

}  // namespace bm
