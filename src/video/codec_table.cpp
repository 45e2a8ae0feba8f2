#include "video/codec_table.h"

namespace qc::detail {

namespace {

using enum TQualityControl;

// Pixel formats: the lossless codecs get an RGB layout they store exactly (bgr24 rows only
// change byte order or become planes); the lossy ones the layout their decoders expect.
// Default quantisers give a clean screen recording at a moderate size.
constexpr TCodecEntry kCodecs[] = {
    {"raw", "Full frames (uncompressed)", nullptr, "bgr24", true, qcNone, 0, false},
    {"mjpeg", "Motion JPEG", "mjpeg", "yuvj420p", false, qcQScale, 3, true},
    {"ffv1", "FFV1", "ffv1", "bgr0", true, qcNone, 0, false},
    {"utvideo", "Ut Video", "utvideo", "gbrp", true, qcNone, 0, false},
    {"zmbv", "Zip Motion Blocks Video", "zmbv", "bgr0", true, qcNone, 0, false},
    {"ffvhuff", "FFVHuff", "ffvhuff", "rgb24", true, qcNone, 0, false},
    {"huffyuv", "HuffYUV", "huffyuv", "rgb24", true, qcNone, 0, false},
    {"mpeg4", "MPEG-4 Part 2", "mpeg4", "yuv420p", false, qcQScale, 4, true},
    {"h264", "H.264 (x264)", "libx264", "yuv420p", false, qcCrf, 23, true},
    {"msvideo1", "Microsoft Video 1", "msvideo1", "rgb555le", false, qcNone, 0, false},
    {"cinepak", "Cinepak", "cinepak", "rgb24", false, qcNone, 0, false},
};

}  // namespace

std::span<const TCodecEntry> CodecTable() { return kCodecs; }

}  // namespace qc::detail
