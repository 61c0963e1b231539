#include "platform/media_frame_convert.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
}

namespace bm {
namespace {

// Row alignment of converted frames; wide enough for any SIMD path of the scaler.
constexpr int kRgbaAlignment = 64;
// Rows each slice thread of the scaler gets at least; below that, starting
// the threads costs more than it saves (small clips convert on one thread).
constexpr int kRowsPerScaleThread = 128;
// The most slice threads one conversion uses.
constexpr int kMaxScaleThreads = 8;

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

}  // namespace

SwsContext* RgbaConverter::scalerFor(const AVFrame& frame, int width, int height) {
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat sourceFormat = plainPixelFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  const int colourSpace = frame.colorspace != AVCOL_SPC_UNSPECIFIED ? frame.colorspace : SWS_CS_DEFAULT;
  const ScalerKey key{frame.width, frame.height, sourceFormat, colourSpace, fullRange, width, height};
  if (scaler_ && key == scalerKey_) {
    return scaler_.get();
  }
  scaler_.reset();
  scalerKey_ = key;
  ScaleContextPtr scaler(sws_alloc_context());
  if (!scaler) {
    return nullptr;
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::clamp(height / kRowsPerScaleThread, 1, std::min(cores, kMaxScaleThreads));
  SwsContext* context = scaler.get();
  av_opt_set_int(context, "srcw", frame.width, 0);
  av_opt_set_int(context, "srch", frame.height, 0);
  av_opt_set_int(context, "src_format", sourceFormat, 0);
  av_opt_set_int(context, "dstw", width, 0);
  av_opt_set_int(context, "dsth", height, 0);
  av_opt_set_int(context, "dst_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(context, "threads", threads, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    return nullptr;
  }
  // The source's own matrix and range, full-range RGB out. Brightness 0,
  // contrast and saturation 1.0 in swscale's 16.16 fixed point.
  sws_setColorspaceDetails(context, sws_getCoefficients(colourSpace), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  scaler_ = std::move(scaler);
  return context;
}

bool RgbaConverter::convert(const AVFrame& frame, uint32_t width, uint32_t height, AVFrame& rgba) {
  if (frame.width <= 0 || frame.height <= 0 || width == 0 || height == 0) {
    return false;
  }
  const int outputWidth = static_cast<int>(width);
  const int outputHeight = static_cast<int>(height);
  if (rgba.buf[0] == nullptr || rgba.width != outputWidth || rgba.height != outputHeight) {
    av_frame_unref(&rgba);
    rgba.width = outputWidth;
    rgba.height = outputHeight;
    rgba.format = AV_PIX_FMT_RGBA;
    if (av_frame_get_buffer(&rgba, kRgbaAlignment) < 0) {
      return false;
    }
  }
  SwsContext* scaler = scalerFor(frame, outputWidth, outputHeight);
  if (scaler == nullptr) {
    return false;
  }
  // The scaler reads the source as the format it was made for (the plain
  // twin of a full-range "J" format): a new reference to the same planes.
  if (!source_) {
    source_ = makeFrame();
  }
  if (!source_ || av_frame_ref(source_.get(), &frame) < 0) {
    return false;
  }
  source_->format = scalerKey_.sourceFormat;
  const int result = sws_scale_frame(scaler, &rgba, source_.get());
  av_frame_unref(source_.get());
  return result >= 0;
}

bool RgbaConverter::copy(const AVFrame& rgba, uint8_t* destination, size_t rowPitch) {
  const size_t rowBytes = static_cast<size_t>(std::max(rgba.width, 0)) * 4;
  if (destination == nullptr || rgba.data[0] == nullptr || rowBytes == 0 || rowPitch < rowBytes) {
    return false;
  }
  const size_t height = static_cast<size_t>(std::max(rgba.height, 0));
  if (rowPitch == rowBytes && static_cast<size_t>(rgba.linesize[0]) == rowBytes) {
    std::memcpy(destination, rgba.data[0], rowBytes * height);
    return true;
  }
  for (size_t row = 0; row < height; ++row) {
    std::memcpy(destination + row * rowPitch, rgba.data[0] + row * rgba.linesize[0], rowBytes);
  }
  return true;
}

}  // namespace bm
