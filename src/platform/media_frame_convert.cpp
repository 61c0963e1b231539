#include "platform/media_frame_convert.h"

#include <algorithm>
#include <limits>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media_yuv_rows.h"
#include "platform/threads.h"

namespace bm {
namespace {

// Pixels for each thread that converts a frame. A conversion runs ahead of
// the frame's time, beside the decoding, so it only has to keep up with the
// decoder: a few threads do that, and each one more is another thread to
// wake every frame (720p converts on the calling thread alone, 1080p on it
// and one helper).
constexpr int64_t kPixelsPerBand = 1'000'000;
// The most threads (helpers plus the calling thread) one conversion uses.
constexpr int kMaxBands = 8;
// Rows a thread takes at a time: an even number, so rows that share their
// chroma samples stay together, and few enough that the caller's wait for
// a helper's last chunk is short.
constexpr int kRowsPerChunk = 32;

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

// The luma weights of red and blue of a matrix; BT.601 for any other.
struct LumaWeights {
  double red = 0.299;
  double blue = 0.114;
};

LumaWeights lumaWeights(AVColorSpace colourSpace) {
  switch (colourSpace) {
    case AVCOL_SPC_BT709: return {0.2126, 0.0722};
    case AVCOL_SPC_FCC: return {0.30, 0.11};
    case AVCOL_SPC_SMPTE240M: return {0.212, 0.087};
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return {0.2627, 0.0593};
    default: return {};
  }
}

// 8-bit planar Y'CbCr with its three planes in order: the formats converted
// here. Chroma is subsampled by 2^shift in each direction.
bool isPlanarYuv8(AVPixelFormat format, int& shiftX, int& shiftY) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || desc->nb_components != 3 ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_FLOAT |
                      AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0 ||
      (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
    return false;
  }
  for (int component = 0; component < 3; ++component) {
    const AVComponentDescriptor& comp = desc->comp[component];
    if (comp.plane != component || comp.depth != 8 || comp.step != 1 || comp.shift != 0 || comp.offset != 0) {
      return false;
    }
  }
  shiftX = desc->log2_chroma_w;
  shiftY = desc->log2_chroma_h;
  return shiftX <= 1 && shiftY <= 1;
}

}  // namespace

RgbaConverter::~RgbaConverter() {
  {
    std::lock_guard<std::mutex> lock(bandMutex_);
    quit_ = true;
  }
  roundStarted_.notify_all();
  for (std::thread& helper : helpers_) {
    helper.join();
  }
}

// A helper: waits for each round and takes chunks of it while any are left.
void RgbaConverter::helperMain(int index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(bandMutex_);
  for (;;) {
    roundStarted_.wait(lock, [&] { return quit_ || round_ != seen; });
    if (quit_) {
      return;
    }
    seen = round_;
    if (rowWork_ == nullptr || index >= wantedHelpers_) {
      continue;  // the caller finished this round alone, or it needs fewer helpers
    }
    const std::function<void(int, int)>* work = rowWork_;
    const int rowCount = rowCount_;
    ++busyHelpers_;
    lock.unlock();
    takeChunks(*work, rowCount);
    lock.lock();
    if (--busyHelpers_ == 0) {
      helpersIdle_.notify_one();
    }
  }
}

void RgbaConverter::takeChunks(const std::function<void(int, int)>& rows, int rowCount) {
  for (;;) {
    const int first = nextChunk_.fetch_add(1, std::memory_order_relaxed) * kRowsPerChunk;
    if (first >= rowCount) {
      return;
    }
    rows(first, std::min(rowCount, first + kRowsPerChunk));
  }
}

void RgbaConverter::runInChunks(int rowCount, int helperCount, const std::function<void(int, int)>& rows) {
  while (static_cast<int>(helpers_.size()) < std::min(helperCount, helperLimit_)) {
    const int index = static_cast<int>(helpers_.size());
    std::optional<std::thread> helper = tryStartThread([this, index] { helperMain(index); });
    if (!helper) {
      // No more threads to be had (a process limit): the frame is converted
      // by the helpers there are and the caller, and no more are asked for.
      helperLimit_ = index;
      break;
    }
    helpers_.push_back(std::move(*helper));
  }
  helperCount = std::min(helperCount, static_cast<int>(helpers_.size()));
  if (helperCount == 0) {
    rows(0, rowCount);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(bandMutex_);
    rowWork_ = &rows;
    rowCount_ = rowCount;
    wantedHelpers_ = helperCount;
    nextChunk_.store(0, std::memory_order_relaxed);
    ++round_;
  }
  roundStarted_.notify_all();
  takeChunks(rows, rowCount);
  std::unique_lock<std::mutex> lock(bandMutex_);
  rowWork_ = nullptr;
  helpersIdle_.wait(lock, [&] { return busyHelpers_ == 0; });
}

bool RgbaConverter::convert(const AVFrame& frame, uint32_t width, uint32_t height, uint8_t* destination,
                            size_t rowPitch) {
  if (frame.width <= 0 || frame.height <= 0 || width == 0 || height == 0 || destination == nullptr ||
      rowPitch < static_cast<size_t>(width) * 4) {
    return false;
  }
  const int outputWidth = static_cast<int>(width);
  const int outputHeight = static_cast<int>(height);
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = plainPixelFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
  int shiftX = 0;
  int shiftY = 0;
  if (frame.width != outputWidth || frame.height != outputHeight || !isPlanarYuv8(format, shiftX, shiftY)) {
    return convertWithScaler(frame, outputWidth, outputHeight, destination, rowPitch);
  }
  const LumaWeights weights = lumaWeights(frame.colorspace);
  const YuvToRgbFactors factors = yuvToRgbFactors(weights.red, weights.blue, fullRange);
  const std::function<void(int, int)> band = [&](int firstRow, int endRow) {
    for (int row = firstRow; row < endRow;) {
      const int chromaRow = row >> shiftY;
      YuvRows rows;
      // Two rows that share their chroma samples are converted together.
      rows.rowCount = shiftY == 1 && (row & 1) == 0 && row + 1 < endRow ? 2 : 1;
      for (int line = 0; line < rows.rowCount; ++line) {
        rows.luma[line] = frame.data[0] + static_cast<ptrdiff_t>(row + line) * frame.linesize[0];
        rows.rgba[line] = destination + static_cast<size_t>(row + line) * rowPitch;
      }
      rows.blueDiff = frame.data[1] + static_cast<ptrdiff_t>(chromaRow) * frame.linesize[1];
      rows.redDiff = frame.data[2] + static_cast<ptrdiff_t>(chromaRow) * frame.linesize[2];
      rows.width = outputWidth;
      rows.chromaShiftX = shiftX;
      convertYuvRows(rows, factors);
      row += rows.rowCount;
    }
  };
  // Asked once: the library reads the count from a system file at each call,
  // a few system calls for every frame.
  static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int64_t pixels = static_cast<int64_t>(outputWidth) * outputHeight;
  const int bands = static_cast<int>(std::min<int64_t>(pixels / kPixelsPerBand, kMaxBands));
  runInChunks(outputHeight, std::clamp(bands, 1, std::min(cores, kMaxBands)) - 1, band);
  return true;
}

// Formats the fixed-point path does not take (high bit depths, packed and
// semi-planar layouts) and pictures of another size: libswscale with full
// chroma interpolation and accurate rounding, which match the ffmpeg tool's
// accurate conversion.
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
  SwsContext* context = scaler.get();
  av_opt_set_int(context, "srcw", frame.width, 0);
  av_opt_set_int(context, "srch", frame.height, 0);
  av_opt_set_int(context, "src_format", sourceFormat, 0);
  av_opt_set_int(context, "dstw", width, 0);
  av_opt_set_int(context, "dsth", height, 0);
  av_opt_set_int(context, "dst_format", AV_PIX_FMT_RGBA, 0);
  av_opt_set_int(context, "sws_flags", SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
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

bool RgbaConverter::convertWithScaler(const AVFrame& frame, int outputWidth, int outputHeight,
                                      uint8_t* destination, size_t rowPitch) {
  SwsContext* scaler = scalerFor(frame, outputWidth, outputHeight);
  if (scaler == nullptr || rowPitch > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(rowPitch), 0, 0, 0};
  // The scaler reads the source as the format it was made for (the plain
  // twin of a full-range "J" format), which has the same planes.
  if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) != outputHeight) {
    return false;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) {
    for (int row = 0; row < outputHeight; ++row) {
      uint8_t* pixel = destination + static_cast<size_t>(row) * rowPitch;
      for (int x = 0; x < outputWidth; ++x) {
        pixel[4 * x + 3] = 255;
      }
    }
  }
  return true;
}

}  // namespace bm
