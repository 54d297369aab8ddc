/*
 * Encodes a sequence of images as an H.264 movie through FFmpeg. The constructor sets up muxer,
 * encoder, output file and colour converter, and writes the container header. Each appended image
 * is painted on a reused canvas, converted to YUV and sent to the encoder, whose finished packets
 * go straight to the file. Finishing flushes the encoder and writes the trailer, and must follow
 * the last append. A shared state object owns the library handles, and its `failed` flag blocks
 * further use after an error.
 */
#include "export/MovieSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <QPainter>

#include <algorithm>
#include <mutex>

#include "core/Failure.h"
#include "platform/WholeFile.h"

namespace cardenor {

namespace {

std::string averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A failure's sentence with the libraries' reason after it, as a refused
// write of any other file says it: "… (No space left on device).".
std::string withReason(const char* sentence, int code)
{
    return sentenceWithReason(QString::fromUtf8(sentence), QString::fromStdString(averror(code))).toStdString();
}

// The libraries' own chatter (libx264's statistics) stays off the console;
// every failure reaches the caller as a sentence.
void quietLibraries()
{
    // The log level is global to the process, so it is set once, however many sinks are made.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// Owns the FFmpeg handles. When the MovieSink constructor throws, its destructor does not run, but
// this member's does, so a half-built sink still frees what it had opened.
struct MovieSink::State {
    int width = 0, height = 0, fps = 1;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    QImage canvas;
    bool failed = false;

    ~State() { release(); }

    // Can run repeatedly and on a partly built state: the free functions accept null and the
    // pointers are cleared. finish() and cancel() call it ahead of the destructor.
    void release()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            // The file is closed before the format context that holds its handle is freed.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        // The stream belongs to the format context and went with it, so only the pointer is
        // cleared.
        stream = nullptr;
    }

    // Writes every packet the encoder has ready: 0, or the libraries'
    // error code of a failure.
    int drain()
    {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input and EOF that it has been flushed; both are
            // normal ends of the loop. A single frame may yield no packet at all, since the
            // encoder can hold frames back.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
            if (got < 0) return got;
            packet->duration = 1;
            // The muxer may choose a finer time base than the encoder's. At 30 fps with a stream
            // base of 1/15360, time stamp 3 becomes 1536 and a duration of 1 becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrote = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (wrote < 0) return wrote;
        }
    }
};

MovieSink::MovieSink(const QString& path, MovieFileType type, int width, int height, int fps)
    : state_(std::make_unique<State>())
{
    quietLibraries();
    State& s = *state_;
    s.width = width;
    s.height = height;
    // A rate below 1 would make a zero time base.
    s.fps = std::max(fps, 1);
    const QByteArray file = path.toUtf8();
    const char* muxer = type == MovieFileType::quickTime ? "mov" : "mp4";
    const auto unavailable = [] { return Failure("H.264 encoding is unavailable for this frame size."); };
    const auto cannotStart = [] { return Failure("Cannot start the movie encoder."); };

    if (avformat_alloc_output_context2(&s.format, nullptr, muxer, file.constData()) < 0 || !s.format)
        throw cannotStart();
    // By name: by codec id a hardware encoder might be chosen.
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder || width < 2 || height < 2) throw unavailable();
    s.codec = avcodec_alloc_context3(encoder);
    if (!s.codec) throw cannotStart();
    s.codec->width = width;
    s.codec->height = height;
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which lets append() use the frame index directly as the time stamp.
    s.codec->time_base = AVRational{1, s.fps};
    s.codec->framerate = AVRational{s.fps, 1};
    s.codec->color_range = AVCOL_RANGE_MPEG;
    s.codec->color_primaries = AVCOL_PRI_BT709;
    s.codec->color_trc = AVCOL_TRC_BT709;
    s.codec->colorspace = AVCOL_SPC_BT709;
    // Such containers keep the codec parameters in their header instead of in the stream. The flag
    // has to be set before the encoder is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Odd sizes are refused here by the encoder.
    if (avcodec_open2(s.codec, encoder, nullptr) < 0) throw unavailable();

    // Made after the encoder is opened, because opening fills in the header data that is copied to
    // the stream here.
    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0) throw cannotStart();
    s.stream->time_base = s.codec->time_base;
    if (const int opened = avio_open(&s.format->pb, file.constData(), AVIO_FLAG_WRITE); opened < 0)
        throw Failure("The movie file could not be created: “" + path.toStdString() + "” (" + averror(opened) +
                          ").");
    // The frames may carry burnt-in patient data: the exporting user's alone.
    if (::chmod(file.constData(), 0600) != 0) throw cannotStart();
    if (avformat_write_header(s.format, nullptr) < 0) throw cannotStart();

    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.frame || !s.packet) throw Failure("Cannot allocate the cine frame.");
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    s.frame->color_range = AVCOL_RANGE_MPEG;
    s.frame->color_primaries = AVCOL_PRI_BT709;
    s.frame->color_trc = AVCOL_TRC_BT709;
    s.frame->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(s.frame, 0) < 0) throw Failure("Cannot allocate the cine frame.");

    // Qt's RGB32 is B, G, R, A in memory on this little-endian platform.
    s.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (!s.scaler) throw Failure("Cannot draw the cine frame.");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited-range BT.709 out, as tagged above.
    sws_setColorspaceDetails(s.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    s.canvas = QImage(width, height, QImage::Format_RGB32);
    if (s.canvas.isNull()) throw Failure("Cannot allocate the cine frame.");
}

// Defined here because destroying the unique_ptr needs the complete State type.
MovieSink::~MovieSink() = default;

int MovieSink::width() const { return state_->width; }
int MovieSink::height() const { return state_->height; }
int MovieSink::fps() const { return state_->fps; }

// Indexes should rise from call to call, as they become the presentation times. Any throw after
// the first check leaves `failed` set, so later appends and finish() refuse to go on.
void MovieSink::append(const QImage& image, std::int64_t index)
{
    State& s = *state_;
    if (s.failed || !s.codec) throw Failure("Movie encoder stopped.");
    s.failed = true;  // until this frame is in
    // The canvas is reused, so clearing it keeps the previous image from showing where the new one
    // does not reach.
    s.canvas.fill(Qt::black);
    {
        QPainter painter(&s.canvas);
        if (!painter.isActive()) throw Failure("Cannot draw the cine frame.");
        // Lower-left corner, the image at its own size.
        painter.drawImage(QPoint(0, s.height - image.height()), image);
    }
    // The encoder may still refer to the buffers of the previous frame; this gives the frame new
    // ones in that case, so the conversion does not overwrite them.
    if (av_frame_make_writable(s.frame) < 0) throw Failure("Cannot allocate the cine frame.");
    const uint8_t* source[] = {s.canvas.constBits()};
    const int sourceStride[] = {int(s.canvas.bytesPerLine())};
    if (sws_scale(s.scaler, source, sourceStride, 0, s.height, s.frame->data, s.frame->linesize) != s.height)
        throw Failure("Cannot draw the cine frame.");
    s.frame->pts = index;
    if (avcodec_send_frame(s.codec, s.frame) < 0) throw Failure("Cannot append the encoded frame.");
    if (const int drained = s.drain(); drained < 0)
        throw Failure(withReason("Cannot append the encoded frame.", drained));
    s.failed = false;
}

void MovieSink::finish()
{
    State& s = *state_;
    const char* const unfinished = "Movie could not be finalized.";
    if (s.failed || !s.codec) throw Failure(unfinished);
    s.failed = true;
    // A null frame tells the encoder that no more input follows, so the drain below also collects
    // the frames it had held back.
    if (avcodec_send_frame(s.codec, nullptr) < 0) throw Failure(unfinished);
    if (const int drained = s.drain(); drained < 0) throw Failure(withReason(unfinished, drained));
    if (const int trailer = av_write_trailer(s.format); trailer < 0) throw Failure(withReason(unfinished, trailer));
    // Closed explicitly because buffered data may reach the disk only now, and release() would
    // ignore the error.
    if (const int closed = avio_closep(&s.format->pb); closed < 0) throw Failure(withReason(unfinished, closed));
    s.release();
    // The codec is null after the release, so another append() or finish() still throws.
    s.failed = false;
}

// Closes the file without flushing the encoder or writing a trailer, and leaves the file on disk.
// Later calls to append() and finish() throw.
void MovieSink::cancel()
{
    state_->release();
    state_->failed = true;
}

}  // namespace cardenor
