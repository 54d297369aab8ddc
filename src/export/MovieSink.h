#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace cardenor {

// The container of a movie: an MPEG-4 file or a QuickTime movie.
enum class MovieFileType { mpeg4, quickTime };

// The one H.264 movie writer of the workstation (FFmpeg's libx264 in an
// "mp4" or "mov" container). One sink per movie: construct, append frames
// 0, 1, 2 … in order, then finish. Frame i is shown at i / fps seconds and
// lasts 1 / fps. Every call throws Failure with its sentence. Not
// thread-safe, but may be used from any one thread at a time.
class MovieSink {
public:
    // Creates the file and starts the encoder at width × height (even and at
    // least 2); an fps below 1 counts as 1. Throws "H.264 encoding is
    // unavailable for this frame size." when the encoder refuses the size,
    // the file's own sentence when it cannot be created, else "Cannot start
    // the movie encoder.".
    MovieSink(const QString& path, MovieFileType type, int width, int height, int fps);
    // Frees the encoder; an unfinished movie gets no trailer (the caller
    // removes the file).
    ~MovieSink();
    MovieSink(const MovieSink&) = delete;
    MovieSink& operator=(const MovieSink&) = delete;

    int width() const;
    int height() const;
    int fps() const;

    // Draws the image at its own size from the lower-left corner over opaque
    // black (alpha ignored) and encodes it as frame `index`; a refused
    // write is "Cannot append the encoded frame (<reason>).".
    void append(const QImage& image, std::int64_t index);
    // Flushes the encoder and writes the trailer: "Movie could not be
    // finalized.", with the reason after it when the file was refused.
    void finish();
    // Gives up: frees everything without a trailer. Safe to call at any time.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace cardenor
